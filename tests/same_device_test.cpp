// After a hang-up only the same device is opened again by itself, on a fake
// system tree: a USB adapter by its serial number wherever it comes back, a
// ports/ link when it is made anew, and a bare device name never; another
// adapter that gets the old name is never taken for the one that left.
#include <gtest/gtest.h>

#include <string>

#include "platform/port/same_device.h"
#include "support/fake_system.h"
#include "support/pty_ports.h"

namespace {

using port::Comeback;

constexpr int com9 = 8; // /dev/ttyUSB0 by default
constexpr fake_system::UsbAdapter pumpAdapter{"ttyUSB0", "1-2", "FTDI", "FT232R USB UART", "A50285BI",
                                              "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
// The same adapter plugged into another socket: the kernel names it ttyUSB1.
constexpr fake_system::UsbAdapter pumpAdapterElsewhere{"ttyUSB1", "1-3", "FTDI", "FT232R USB UART", "A50285BI",
                                                       "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
// Another adapter that gets the freed name ttyUSB0.
constexpr fake_system::UsbAdapter stranger{"ttyUSB0", "1-4", "FTDI", "FT232R USB UART", "B7770001",
                                           "usb-FTDI_FT232R_USB_UART_B7770001-if00-port0"};
constexpr fake_system::UsbAdapter noSerial{"ttyUSB0", "1-5", "Silicon Labs", "CP2102", nullptr, nullptr};

struct Found {
    Comeback comeback;
    std::string path;
};

Found find(int index, const port::OpenedDevice& noted) {
    port::DevicePath path{};
    const Comeback comeback = port::findSameDevice(index, noted, path);
    return {comeback, comeback == Comeback::Back ? std::string(path.data()) : std::string()};
}

port::OpenedDevice noted(int index) {
    port::DevicePath path{};
    EXPECT_TRUE(port::devicePath(index, path));
    port::OpenedDevice device{};
    port::noteOpenedDevice(index, path.data(), device);
    return device;
}

TEST(SameDevice, AUsbAdapterIsFoundByItsSerialNumberAndNeverAnotherInItsPlace) {
    fake_system::Tree tree;
    pty_test::PortsDirectory ports;
    for (const bool linkedById : {false, true}) {
        SCOPED_TRACE(linkedById ? "COM9 linked to the by-id name" : "COM9 by its default name");
        if (linkedById) ports.link(9, tree.byId(pumpAdapter.byId));
        tree.addUsb(pumpAdapter);
        const port::OpenedDevice opened = noted(com9);
        EXPECT_TRUE(port::recognisable(opened));

        tree.remove(pumpAdapter);
        EXPECT_EQ(find(com9, opened).comeback, Comeback::NotYet);
        tree.addUsb(stranger);
        EXPECT_EQ(find(com9, opened).comeback, Comeback::NotYet) << "another adapter under the old name";
        tree.remove(stranger);
        tree.addUsb(pumpAdapterElsewhere);
        const Found back = find(com9, opened);
        EXPECT_EQ(back.comeback, Comeback::Back);
        EXPECT_EQ(back.path, tree.byId(pumpAdapter.byId).string()) << "re-resolved by its by-id name";
        tree.remove(pumpAdapterElsewhere);

        // Without udev's by-id links, behind the port's own name.
        fake_system::UsbAdapter withoutById = pumpAdapter;
        withoutById.byId = nullptr;
        if (!linkedById) {
            tree.addUsb(withoutById);
            const port::OpenedDevice openedWithoutById = noted(com9);
            tree.remove(withoutById);
            tree.addUsb(stranger);
            EXPECT_EQ(find(com9, openedWithoutById).comeback, Comeback::NotYet);
            tree.remove(stranger);
            tree.addUsb(withoutById);
            EXPECT_EQ(find(com9, openedWithoutById).comeback, Comeback::Back);
            tree.remove(withoutById);
        }
    }
}

TEST(SameDevice, ABareNameIsNeverOpenedAgainByItselfAndALinkOnlyWhenMadeAnew) {
    fake_system::Tree tree;
    pty_test::PortsDirectory ports;
    // A built-in port and an adapter without a serial number: nothing tells
    // them from whatever gets their names next.
    tree.addPlain("ttyS0");
    tree.addUsb(noSerial);
    for (const int index : {0, com9}) {
        const port::OpenedDevice opened = noted(index);
        EXPECT_FALSE(port::recognisable(opened)) << index;
        EXPECT_EQ(find(index, opened).comeback, Comeback::Never) << index;
    }

    // COM49 linked to a device without an identity (a pseudo-terminal).
    tree.addPlain("ttyS1");
    ports.link(49, (tree.dir() / "dev/ttyS1").string());
    const port::OpenedDevice opened = noted(48);
    EXPECT_TRUE(port::recognisable(opened));
    EXPECT_EQ(find(48, opened).comeback, Comeback::NotYet) << "the old link may lead to another device now";
    ports.link(49, (tree.dir() / "dev/ttyS1").string());
    const Found anew = find(48, opened);
    EXPECT_EQ(anew.comeback, Comeback::Back) << "made anew, to the same target";
    EXPECT_EQ(anew.path, ports.entryPath(49).string());
}

} // namespace
