// A fake system tree for the port descriptions: dev/ with device stand-ins and
// serial/by-id links, sys/ with the tty class and USB devices, made the
// system root for the life of the object.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/port/device_info.h"

namespace fake_system {

struct UsbAdapter {
    const char* tty;          // "ttyUSB0"
    const char* usbDevice;    // "1-2": the folder with idVendor
    const char* maker;        // nullptr: the attribute is missing
    const char* product;
    const char* serial;
    const char* byId;         // nullptr: no by-id link
};

class Tree {
  public:
    Tree() {
        std::array<char, 64> name{};
        std::snprintf(name.data(), name.size(), "/tmp/dosel-sys-XXXXXX");
        if (mkdtemp(name.data()) != nullptr) root = std::filesystem::canonical(name.data());
        std::filesystem::create_directories(root / "dev/serial/by-id");
        std::filesystem::create_directories(root / "sys/class/tty");
        port::setSystemRoot(root.c_str());
    }
    ~Tree() {
        port::setSystemRoot("");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // A device without USB strings (a built-in port).
    void addPlain(const std::string& tty) const {
        write(root / "dev" / tty, "");
        std::filesystem::create_directories(root / "sys/devices/platform/serial8250/tty" / tty);
        std::filesystem::create_directories(root / "sys/class/tty" / tty);
        std::filesystem::create_directory_symlink(root / "sys/devices/platform/serial8250",
                                                  root / "sys/class/tty" / tty / "device");
    }

    void addUsb(const UsbAdapter& a) const {
        write(root / "dev" / a.tty, "");
        const auto usb = root / "sys/devices/pci0000:00/0000:00:14.0/usb1" / a.usbDevice;
        const auto interface = usb / (std::string(a.usbDevice) + ":1.0") / a.tty;
        std::filesystem::create_directories(interface / "tty" / a.tty);
        write(usb / "idVendor", "0403\n");
        if (a.maker != nullptr) write(usb / "manufacturer", std::string(a.maker) + "\n");
        if (a.product != nullptr) write(usb / "product", std::string(a.product) + "\n");
        if (a.serial != nullptr) write(usb / "serial", std::string(a.serial) + "\n");
        std::filesystem::create_directories(root / "sys/class/tty" / a.tty);
        std::filesystem::create_directory_symlink(interface, root / "sys/class/tty" / a.tty / "device");
        if (a.byId != nullptr)
            std::filesystem::create_symlink(std::string("../../") + a.tty, root / "dev/serial/by-id" / a.byId);
    }

    // Unplugged: the device, its by-id link and its sysfs entries are gone.
    void remove(const UsbAdapter& a) const {
        std::filesystem::remove(root / "dev" / a.tty);
        if (a.byId != nullptr) std::filesystem::remove(byId(a.byId));
        std::filesystem::remove_all(root / "sys/class/tty" / a.tty);
        std::filesystem::remove_all(root / "sys/devices/pci0000:00/0000:00:14.0/usb1" / a.usbDevice);
    }

    std::filesystem::path byId(const std::string& name) const { return root / "dev/serial/by-id" / name; }
    const std::filesystem::path& dir() const { return root; }

  private:
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    std::filesystem::path root;
};

} // namespace fake_system
