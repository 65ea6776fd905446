// Ports the program cannot have, against the whole program: held by another
// program, not readable for this user, not a terminal at all. Start-up says
// "Cannot open ...", Setup offers "none", and the program runs on; once the
// port is free it can be chosen and works.
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "platform/port/port.h"
#include "support/e2e_program.h"
#include "windows/setup_window.h"

namespace {

using namespace e2e;

class PortRefusal : public ProgramFixture {
  protected:
    // This test program as the system names it (/proc/self/comm).
    static std::string ownName() {
        std::string name = ScratchDirectory::readFile("/proc/self/comm");
        return name.substr(0, name.find('\n'));
    }
    static std::vector<std::string> entries(ui::Handle list) {
        std::vector<std::string> names;
        for (int i = 0; i < ui::itemCount(list); ++i) names.push_back(ui::itemText(list, i));
        return names;
    }
    ui::Handle openSetup() {
        command(msg::cmdSetup);
        ui::headless::pumpMessages();
        return windowRegistry.setupWindow.load();
    }
    // The box's own line, then the device and the reason.
    void expectBothRefusedAtStart(const std::string& pumpWhy, const std::string& valveWhy) {
        startProgram();
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Cannot open pump serial port.\n" + pumpWhy,
                                                        "Cannot open valve serial port.\n" + valveWhy}));
        EXPECT_EQ(core.pump.portIndex.load(), -1);
        EXPECT_EQ(core.valve.portIndex.load(), -1);
        EXPECT_TRUE(isOpen(windowRegistry.testWindow)) << "the program runs on";

        const ui::Handle setup = openSetup();
        ASSERT_NE(setup, ui::nullHandle);
        for (int list : {setupPumpPortList, setupValvePortList}) {
            const ui::Handle box = ui::dlgItem(setup, list);
            EXPECT_EQ(ui::itemText(box, ui::curSel(box)), "none");
            for (const std::string& name : entries(box)) {
                EXPECT_NE(name.rfind("COM49", 0), 0u) << name;
                EXPECT_NE(name.rfind("COM50", 0), 0u) << name;
            }
        }
        ui::input::closeBox(setup);
        ui::headless::pumpMessages();
        EXPECT_TRUE(running());
    }
};

TEST_F(PortRefusal, HeldByAnotherProgramOrNotATerminalThenFreedAndChosen) {
    // Another program holds the pump's device as this one would; the valve's
    // name leads to a plain file.
    const port::Handle other = port::openExclusive(controller.slavePath().c_str());
    ASSERT_NE(other, port::nullHandle);
    std::filesystem::remove(portEntry(50));
    ScratchDirectory::writeFile(scratch.dir() / "not-a-tty", "plain file\n");
    std::filesystem::create_symlink(scratch.dir() / "not-a-tty", portEntry(50));

    const std::string pts = controller.slavePath().substr(5); // "pts/N"
    expectBothRefusedAtStart(pts + ": held by another program: " + ownName() + " (pid " + std::to_string(getpid()) + ")",
                             "not-a-tty: not a terminal");
    EXPECT_EQ(ScratchDirectory::readFile(scratch.dir() / "not-a-tty"), "plain file\n") << "nothing written to it";
    int stillExclusive = 0;
    ASSERT_EQ(ioctl(other, TIOCGEXCL, &stillExclusive), 0);
    EXPECT_EQ(stillExclusive, 1) << "a refused open took the other program's exclusive use away";

    // The other program lets go: the next Setup offers the port, and it works.
    port::close(other);
    const ui::Handle setup = openSetup();
    const ui::Handle list = ui::dlgItem(setup, setupPumpPortList);
    const std::vector<std::string> names = entries(list);
    int com49 = -1;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].rfind("COM49 ", 0) == 0) com49 = static_cast<int>(i);
    ASSERT_GT(com49, 0);
    ui::input::choose(list, com49);
    click(setup, setupApplyButton);
    EXPECT_EQ(core.pump.portIndex.load(), 48);
    controller.clearRecord();
    typeLine("VM=700");
    EXPECT_TRUE(waitFor([this] { return terminalShows("VM=700\r\n"); }, 2000));
    EXPECT_EQ(texts(controller.receivedLines()), (std::vector<std::string>{"VM=700"}));
}

TEST_F(PortRefusal, WithoutPermission) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens any device whatever its mode";
    for (const sim::Device* device : {static_cast<const sim::Device*>(&controller), static_cast<const sim::Device*>(&actuator)})
        ASSERT_EQ(chmod(device->slavePath().c_str(), 0), 0);
    expectBothRefusedAtStart(controller.slavePath().substr(5) + ": permission denied",
                             actuator.slavePath().substr(5) + ": permission denied");
}

} // namespace
