// The Setup window: what it shows on opening, the validations of Apply, and
// the port lists and reopening rules on pseudo-terminals behind ports/COMn.
#include <string>
#include <vector>

#include "core/calibration.h"
#include "core/core.h"
#include "settings/number_text.h"
#include "support/fake_system.h"
#include "support/pty_ports.h"
#include "support/scratch_directory.h"
#include "support/window_fixture.h"
#include "windows/screen_state.h"
#include "windows/setup_window.h"

namespace {

using Boxes = std::vector<std::string>;

class SetupWindowTest : public WindowFixture {
  protected:
    // The handle is cleared after the base SetUp, so each test starts with no open pump port
    // whatever the base has put there.
    void SetUp() override {
        WindowFixture::SetUp();
        core.pump.handle = port::nullHandle;
    }
    // Remembers the window for item(), apply() and the list helpers, so it has to be called before
    // them and again after each close.
    ui::Handle openSetup() { return window = open("DIALOGSETUP", setupWindowProc, windowRegistry.setupWindow); }
    ui::Handle item(int id) const { return ui::dlgItem(window, id); }
    // Clicks Apply and then runs the message queue, so that messages posted by the click are
    // handled before the test looks at the result.
    void apply() {
        ui::input::click(item(setupApplyButton));
        ui::headless::pumpMessages();
    }
    // The texts of a list in display order, which is also the order of the positions used to
    // choose from it.
    std::vector<std::string> items(int list) const {
        std::vector<std::string> texts;
        for (int i = 0; i < ui::itemCount(item(list)); ++i) texts.push_back(ui::itemText(item(list), i));
        return texts;
    }
    std::string selected(int list) const { return ui::itemText(item(list), ui::curSel(item(list))); }

    ui::Handle window = ui::nullHandle;
};

// The window takes its contents from the core as it opens, so the settings are put there first.
// With the measured value off, the field is read-only and shows the nominal 100.0000; with it on,
// the field can be edited and shows the stored 100.5500.
TEST_F(SetupWindowTest, OpeningShowsTheSettings) {
    core.pumpSettings.gearbox = 2;
    core.pumpSettings.backlashEnabled = 1;
    core.pumpSettings.backlashUl = 2.5;
    openSetup();
    EXPECT_EQ(items(setupGearboxList), (std::vector<std::string>{"RX-GBA1", "RX-GBA2", "RX-GBA3", "RX-GBA4"}));
    EXPECT_EQ(items(setupPumpSizeList), (std::vector<std::string>{"4", "100", "628", "750"}));
    EXPECT_EQ(ui::curSel(item(setupGearboxList)), 2);
    EXPECT_EQ(ui::curSel(item(setupPumpSizeList)), 1);
    EXPECT_FALSE(ui::isChecked(item(setupUseMeasured)));
    EXPECT_TRUE(ui::isReadOnly(item(setupUlPerRevField)));
    EXPECT_EQ(text(window, setupUlPerRevField), "100.0000");
    EXPECT_TRUE(ui::isChecked(item(setupBacklashEnable)));
    EXPECT_EQ(text(window, setupBacklashField), "2.500000");
    EXPECT_EQ(selected(setupPumpPortList), "none");
    EXPECT_EQ(selected(setupValvePortList), "none");

    // Opening shows the backlash with six decimals; this message makes the window write it again
    // with eight, the precision the settings file uses.
    msg::postUser(window, msg::showBacklash);
    ui::headless::pumpMessages();
    EXPECT_EQ(text(window, setupBacklashField), "2.50000000");
    // The window is closed before the next setting changes, because the second half checks what a
    // newly opened one shows.
    ui::input::click(item(ui::IDCANCEL));

    core.pumpSettings.useMeasuredUlPerRev = 1;
    openSetup();
    EXPECT_TRUE(ui::isChecked(item(setupUseMeasured)));
    EXPECT_FALSE(ui::isReadOnly(item(setupUlPerRevField)));
    EXPECT_EQ(text(window, setupUlPerRevField), "100.5500");
}

TEST_F(SetupWindowTest, SizeAndMeasuredChoiceShowValuesButStoreNothing) {
    openSetup();
    ui::input::choose(item(setupPumpSizeList), 2);
    EXPECT_EQ(text(window, setupUlPerRevField), "628.0000");
    ui::input::click(item(setupUseMeasured));
    EXPECT_EQ(text(window, setupUlPerRevField), "628.4360");
    EXPECT_FALSE(ui::isReadOnly(item(setupUlPerRevField)));
    ui::input::choose(item(setupPumpSizeList), 3);
    EXPECT_EQ(text(window, setupUlPerRevField), "750.0460");
    ui::input::click(item(setupUseMeasured));
    EXPECT_EQ(text(window, setupUlPerRevField), "750.0000");
    EXPECT_TRUE(ui::isReadOnly(item(setupUlPerRevField)));

    ui::input::click(item(ui::IDCANCEL));
    EXPECT_EQ(core.pumpSettings.pumpSize.load(), 1);
    EXPECT_EQ(core.pumpSettings.useMeasuredUlPerRev.load(), 0);
    // Closing must also clear the registry entry, not just destroy the window.
    EXPECT_EQ(windowRegistry.setupWindow.load(), ui::nullHandle);
    EXPECT_FALSE(ui::isWindow(window));
}

// A refused value leaves the stored one alone and puts it back in the field, while the size and
// the tick are stored all the same.
TEST_F(SetupWindowTest, ApplyValidatesTheMeasuredDisplacement) {
    struct Case {
        int size;
        const char* typed;
        float stored;
        const char* box;
        const char* caption;
    };
    // The numbers sit around 5% from the nominal size: for 100, both 95 and 105 are taken and
    // 105.01 is not; for 4, 4.2 is taken but 3.8 is refused. Text with a comma or a minus sign
    // gets the "Invalid" box, whereas an empty field counts as out of range.
    const Case cases[] = {
        {0, "4.2", 4.2f, "", ""},
        {0, "3.8", 4.009f, "uL/rev. value is out of range", "Error"},
        {1, "95", 95.0f, "", ""},
        {1, "105", 105.0f, "", ""},
        {1, "105.01", 100.55f, "uL/rev. value is out of range", "Error"},
        {0, "4,1", 4.009f, "Invalid ul/revolution value", "fyi"},
        {0, "-4", 4.009f, "Invalid ul/revolution value", "fyi"},
        {0, "", 4.009f, "uL/rev. value is out of range", "Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Accepted rows change the core, so the default is put back; a refused row can then expect
        // exactly that value.
        core.pumpSettings.measuredUlPerRev[static_cast<std::size_t>(c.size)] =
            defaultMeasuredUlPerRev[static_cast<std::size_t>(c.size)];
        // Starts unticked, so that the click below turns the measured value on rather than off.
        core.pumpSettings.useMeasuredUlPerRev = 0;
        openSetup();
        // The order matters: choosing a size or clicking the tick rewrites the field, so the text
        // is typed last.
        ui::input::choose(item(setupPumpSizeList), c.size);
        ui::input::click(item(setupUseMeasured));
        ui::input::editText(item(setupUlPerRevField), c.typed);
        apply();
        EXPECT_EQ(core.pumpSettings.pumpSize.load(), c.size);
        EXPECT_EQ(core.pumpSettings.useMeasuredUlPerRev.load(), 1);
        EXPECT_EQ(core.pumpSettings.measuredUlPerRev[static_cast<std::size_t>(c.size)].load(), c.stored);
        // Accepted or refused, the field ends up showing the stored value with four decimals, so
        // "4.2" becomes "4.2000".
        std::array<char, 32> shown{};
        formatFixed(shown, c.stored, 4);
        EXPECT_EQ(text(window, setupUlPerRevField), shown.data());
        const auto boxes = ui::headless::shownBoxes();
        // This has to be an ASSERT, since boxes[0] is read next.
        ASSERT_EQ(boxes.size(), *c.box ? 1u : 0u);
        if (*c.box) {
            EXPECT_EQ(boxes[0].text, c.box);
            EXPECT_EQ(boxes[0].caption, c.caption);
        }
        // The rest is applied all the same: the calibration uses the measured value.
        const double appliedStepsPerUl = calibration().stepsPerUl;
        // Calculating again from the stored settings must give the same steps, which shows that
        // Apply had already brought the calibration up to date.
        recalibrate(1);
        EXPECT_EQ(appliedStepsPerUl, calibration().stepsPerUl);
        // Shown boxes pile up across rows, so they are cleared to let the next row count only its
        // own.
        ui::headless::clearShownBoxes();
        ui::input::click(item(ui::IDCANCEL));
    }
}

// An accepted text stays in the field as typed, while a refused one is replaced by the stored
// value with eight decimals. The enable tick is stored in both cases.
TEST_F(SetupWindowTest, ApplyValidatesTheBacklash) {
    struct Case {
        const char* typed;
        double stored;
        const char* fieldAfter;
        bool refused;
    };
    // Empty text counts as 0, and "1.2.3" is read up to its second point, giving 1.2. A trailing
    // blank or a minus sign is refused.
    const Case cases[] = {
        {"", 0.0, "", false},
        {"1.2.3", 1.2, "1.2.3", false},
        {"0.5", 0.5, "0.5", false},
        {"0.5 ", 1.0, "1.00000000", true},
        {"-2", 1.0, "1.00000000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // 1.0 is what a refused row must find unchanged, and the switch starts off so that the
        // click turns it on.
        core.pumpSettings.backlashUl = 1.0;
        core.pumpSettings.backlashEnabled = 0;
        openSetup();
        ui::input::click(item(setupBacklashEnable));
        ui::input::editText(item(setupBacklashField), c.typed);
        apply();
        EXPECT_EQ(core.pumpSettings.backlashEnabled.load(), 1);
        EXPECT_EQ(core.pumpSettings.backlashUl.load(), c.stored);
        EXPECT_EQ(text(window, setupBacklashField), c.fieldAfter);
        const auto boxes = ui::headless::shownBoxes();
        EXPECT_EQ(boxes.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(boxes[0].text, "Invalid backlash value");
            EXPECT_EQ(boxes[0].caption, "fyi");
        }
        ui::headless::clearShownBoxes();
        ui::input::click(item(ui::IDCANCEL));
    }
}

TEST_F(SetupWindowTest, ApplyStoresTheChoicesAndRecalibrates) {
    openSetup();
    ui::input::choose(item(setupPumpSizeList), 2);
    ui::input::choose(item(setupGearboxList), 1);
    ui::input::editText(item(setupUlPerRevField), "garbage"); // ignored: measured value not in use
    apply();
    EXPECT_TRUE(ui::headless::shownBoxes().empty());
    EXPECT_EQ(core.pumpSettings.pumpSize.load(), 2);
    EXPECT_EQ(core.pumpSettings.gearbox.load(), 1);
    // The test never recalibrates itself, so this figure for the new size and gearbox must come
    // from Apply.
    EXPECT_EQ(calibration().maxFlowUlPerSec, 583.334);
    // Apply leaves the window open; only Cancel closes it in these tests.
    EXPECT_TRUE(ui::isWindow(window));
}

// Two pseudo-terminals behind COM45 and COM46.
class SetupPortsTest : public SetupWindowTest {
  protected:
    void SetUp() override {
        SetupWindowTest::SetUp();
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs without
        // its terminals.
        ASSERT_TRUE(first.open());
        ASSERT_TRUE(second.open());
        // link() takes the number in the COM name, while the core counts from 0: COM45 is index
        // 44.
        ports.link(45, first.slavePath());
        ports.link(46, second.slavePath());
    }
    // The list position of port `index` (0-based), -1 when not listed.
    int positionOf(const PortChoice& choice, int index) const {
        // Row 0 of the list is "none", so entry k of the choice stands at position k + 1.
        for (int k = 0; k < choice.count; ++k)
            if (choice.index[static_cast<std::size_t>(k)] == index) return k + 1;
        return -1;
    }
    // Needs an open window, whose lists match the choices in screen. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    void choosePort(int list, int index) {
        const int position = positionOf(list == setupPumpPortList ? screen.pumpPortChoice : screen.valvePortChoice, index);
        ASSERT_GT(position, 0);
        ui::input::choose(item(list), position);
    }

    pty_test::PortsDirectory ports;
    sim::Pty first, second;
};

TEST_F(SetupPortsTest, ListsNameTheAvailablePortsWithTheirDevices) {
    openSetup();
    for (int list : {setupPumpPortList, setupValvePortList}) {
        const PortChoice& choice = list == setupPumpPortList ? screen.pumpPortChoice : screen.valvePortChoice;
        // One row more than there are ports, for "none".
        ASSERT_EQ(ui::itemCount(item(list)), choice.count + 1);
        EXPECT_EQ(ui::itemText(item(list), 0), "none");
        const int at = positionOf(choice, 44);
        ASSERT_GT(at, 0);
        // substr(5) drops "/dev/", so a device /dev/pts/3 is listed as "COM45 (pts/3)".
        EXPECT_EQ(ui::itemText(item(list), at), "COM45 (" + first.slavePath().substr(5) + ")");
        // COM46 must come directly after COM45, as the list follows the port numbers.
        EXPECT_EQ(positionOf(choice, 45), at + 1);
        // rfind() with position 0 finds the text only at the very start, so this checks that each
        // row begins with its own COM number.
        for (int k = 0; k < choice.count; ++k)
            EXPECT_EQ(ui::itemText(item(list), k + 1).rfind("COM" + std::to_string(choice.index[static_cast<std::size_t>(k)] + 1), 0), 0u);
    }
    EXPECT_EQ(ui::curSel(item(setupPumpPortList)), 0);
}

TEST_F(SetupPortsTest, ApplyReopensOnlyPortsWhoseChoiceChanged) {
    openSetup();
    choosePort(setupPumpPortList, 44);
    choosePort(setupValvePortList, 45);
    apply();
    ASSERT_EQ(core.pump.portIndex.load(), 44);
    ASSERT_EQ(core.valve.portIndex.load(), 45);
    // Kept to compare with later, since the port index alone would not reveal that the port had
    // been closed and opened again.
    const port::Handle pumpHandle = core.pump.handle.load();
    ASSERT_NE(pumpHandle, port::nullHandle);
    ASSERT_NE(core.valve.handle.load(), port::nullHandle);

    apply(); // the same choice: not reopened
    EXPECT_EQ(core.pump.handle.load(), pumpHandle);

    // A reopened window finds both held ports and selects them.
    ui::input::click(item(ui::IDCANCEL));
    openSetup();
    EXPECT_EQ(selected(setupPumpPortList).rfind("COM45", 0), 0u);
    EXPECT_EQ(selected(setupValvePortList).rfind("COM46", 0), 0u);

    // The valve's port for the pump: the pump loses its port, the valve keeps its own.
    const port::Handle valveHandle = core.valve.handle.load();
    choosePort(setupPumpPortList, 45);
    apply();
    EXPECT_EQ(core.pump.portIndex.load(), -1);
    EXPECT_EQ(core.pump.handle.load(), port::nullHandle);
    EXPECT_EQ(core.valve.portIndex.load(), 45);
    EXPECT_EQ(core.valve.handle.load(), valveHandle);
    EXPECT_TRUE(ui::headless::shownBoxes().empty());

    // "none" closes the valve's port; applying again changes nothing.
    ui::input::choose(item(setupValvePortList), 0);
    // The pump's last pick was COM46, which the valve is about to release, so it is set to "none"
    // too and cannot take that port.
    ui::input::choose(item(setupPumpPortList), 0);
    apply();
    EXPECT_EQ(core.valve.portIndex.load(), -1);
    EXPECT_EQ(core.valve.handle.load(), port::nullHandle);
    apply();
    EXPECT_EQ(core.valve.portIndex.load(), -1);
    EXPECT_EQ(core.pump.portIndex.load(), -1);

    ui::input::click(item(ui::IDCANCEL));
    openSetup();
    EXPECT_EQ(selected(setupPumpPortList), "none");
    EXPECT_EQ(selected(setupValvePortList), "none");
}

} // namespace

// With nothing to offer but "none", the line below the buttons says why; with
// a port to offer it is empty. On a fake system without devices of its own.
TEST_F(SetupWindowTest, ALineSaysWhyTheListsHoldOnlyNone) {
    // The fake system and the ports directory must stand before the window opens, because the
    // lists and the line are checked as they are on opening.
    fake_system::Tree tree;
    pty_test::PortsDirectory ports;
    // Looks the line up through the current window on each call, so it still works after the
    // window is reopened.
    const auto note = [this] { return ui::windowText(item(setupPortNote)); };

    openSetup();
    EXPECT_EQ(ui::itemCount(item(setupPumpPortList)), 1);
    EXPECT_EQ(note(), "No serial device found: plug in an adapter or link one in ports/.");
    ui::input::click(item(ui::IDCANCEL));

    // An ordinary file behind COM3 exists but is no terminal, so the list leaves it out and the
    // line gives its name and the reason.
    ScratchDirectory::writeFile(ports.dir() / "plain", "x");
    ports.link(3, (ports.dir() / "plain").string());
    openSetup();
    EXPECT_EQ(ui::itemCount(item(setupValvePortList)), 1);
    EXPECT_EQ(note(), "No port can be opened: plain: not a terminal");
    ui::input::click(item(ui::IDCANCEL));

    sim::Pty pty;
    ASSERT_TRUE(pty.open());
    ports.link(4, pty.slavePath());
    openSetup();
    // "none" and COM4. The plain file is still linked, but one usable port is enough to leave the
    // line empty.
    EXPECT_EQ(ui::itemCount(item(setupPumpPortList)), 2);
    EXPECT_EQ(note(), "");
}
