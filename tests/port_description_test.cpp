// The Setup list's port texts from what sysfs and /dev/serial/by-id tell, on a
// fake system tree: USB adapters with and without their strings, a built-in
// port, a port linked by its by-id name, and one whose adapter is gone.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/port/device_path.h"
#include "platform/port/simulated_device.h"
#include "sim/pump_controller.h"
#include "sim/valve_actuator.h"
#include "support/fake_system.h"
#include "support/pty_ports.h"

namespace {

struct ScratchWriter {
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
};

std::string displayed(int index) {
    std::array<char, port::displayNameSize> name{};
    port::displayName(index, name);
    return name.data();
}

TEST(PortDescription, NamesTheDeviceAndWhatItIs) {
    fake_system::Tree tree;
    pty_test::PortsDirectory ports;
    tree.addPlain("ttyS0");
    tree.addUsb({"ttyUSB0", "1-2", "FTDI", "FT232R USB UART", "A50285BI", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"});
    // No serial number: the attribute is missing.
    tree.addUsb({"ttyUSB1", "1-3", "Silicon Labs", "CP2102 USB to UART Bridge Controller", nullptr, nullptr});
    // The product already names the maker.
    tree.addUsb({"ttyACM0", "1-4", "Arduino", "Arduino Uno", "75630313536351A0C1E1", nullptr});
    // Nothing but the product.
    tree.addUsb({"ttyACM1", "1-5", nullptr, "USB Serial", nullptr, nullptr});
    ports.link(3, tree.byId("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    ports.link(4, tree.byId("usb-Gone_Adapter_0001-if00-port0"));

    struct Case {
        int index;
        const char* text;
    } const cases[] = {
        {0, "COM1 (ttyS0)"},
        {8, "COM9 (ttyUSB0, FTDI FT232R USB UART, A50285BI, usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0)"},
        {9, "COM10 (ttyUSB1, Silicon Labs CP2102 USB to UART Bridge Controller)"},
        {24, "COM25 (ttyACM0, Arduino Uno, 75630313536351A0C1E1)"},
        {25, "COM26 (ttyACM1, USB Serial)"},
        // Linked by its by-id name: the same adapter as COM9.
        {2, "COM3 (ttyUSB0, FTDI FT232R USB UART, A50285BI, usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0)"},
        // The by-id name of an adapter that is not plugged in.
        {3, "COM4 (usb-Gone_Adapter_0001-if00-port0)"},
        // A default name without a device still says what it would be.
        {10, "COM11 (ttyUSB2)"},
        {44, "COM45"},
    };
    for (const Case& c : cases) EXPECT_EQ(displayed(c.index), c.text) << c.index;
}

TEST(PortDescription, APseudoTerminalIsNamedBelowDev) {
    pty_test::PortsDirectory ports;
    sim::Pty pty;
    ASSERT_TRUE(pty.open());
    ports.link(49, pty.slavePath());
    EXPECT_EQ(displayed(48), "COM49 (" + pty.slavePath().substr(5) + ")");
}

// The simulator's marker beside its link says what the port is, while the
// simulator runs and the link leads to its pseudo-terminal; a name alone
// (a pts like any other) never does.
TEST(PortDescription, TheSimulatorsDevicesAreNamedAsSuchWhileTheyServe) {
    pty_test::PortsDirectory ports;
    sim::PumpController pumpDevice;
    sim::ValveActuator valveDevice;
    ASSERT_TRUE(pumpDevice.start());
    ASSERT_TRUE(valveDevice.start());
    ASSERT_TRUE(pumpDevice.linkAt(ports.entryPath(49).string()));
    ASSERT_TRUE(valveDevice.linkAt(ports.entryPath(50).string()));
    EXPECT_EQ(displayed(48), "COM49 (simulated pump, " + pumpDevice.slavePath().substr(5) + ")");
    EXPECT_EQ(displayed(49), "COM50 (simulated valve, " + valveDevice.slavePath().substr(5) + ")");

    // The valve's marker beside a link to another pseudo-terminal: not the simulator's.
    sim::Pty other;
    ASSERT_TRUE(other.open());
    ports.link(48, other.slavePath());
    std::filesystem::copy_file(ports.dir() / "ports" / ".COM50.simulator", ports.dir() / "ports" / ".COM48.simulator");
    EXPECT_EQ(displayed(47), "COM48 (" + other.slavePath().substr(5) + ")");

    // A marker left by a simulator that is gone (killed before it could clean up).
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    port::DeviceText text{};
    port::simulatorMarkerText("simulated pump", gone, other.slavePath().c_str(), text);
    ScratchWriter::write(ports.dir() / "ports" / ".COM48.simulator", text.data());
    EXPECT_EQ(displayed(47), "COM48 (" + other.slavePath().substr(5) + ")");

    // Stopped, the simulator takes its link and marker away.
    pumpDevice.stop();
    EXPECT_FALSE(std::filesystem::exists(ports.dir() / "ports" / ".COM49.simulator"));
    EXPECT_EQ(displayed(48), "COM49");
}

} // namespace
