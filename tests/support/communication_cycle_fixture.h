// Driving passes of the communication cycle on the test thread (which is the
// UI thread): a fake tick, device ports on pseudo-terminals whose far side the
// test reads and answers, and a small main window that records what reaches it.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/messages.h"
#include "app/window_registry.h"
#include "core/communication_cycle.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/lamp_state.h"
#include "core/method_runner.h"
#include "core/motion_state.h"
#include "platform/port/port.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "sim/pty.h"
#include "windows/init_window.h"

namespace cycle_test {

inline std::uint32_t fakeNow = 0;
inline std::uint32_t fakeTick() {
    return fakeNow;
}

// What reached a window: WM_USER codes and WM_COMMAND ids.
struct Received {
    ui::Handle window;
    unsigned message;
    unsigned code;
    ui::LParam lParam;
};
inline std::vector<Received> received;

inline ui::LResult recordingProc(ui::Handle window, unsigned message, ui::WParam wParam,
                                 ui::LParam lParam) {
    if (message == ui::WM_USER || message == ui::WM_COMMAND)
        received.push_back({window, message, ui::lowWord(wParam), lParam});
    return 0;
}

inline int countReceived(ui::Handle window, unsigned message, unsigned code) {
    return static_cast<int>(std::count_if(received.begin(), received.end(), [&](const Received& r) {
        return r.window == window && r.message == message && r.code == code;
    }));
}

// The far side of a device port.
class FakeDevice {
  public:
    // Opens a pseudo-terminal and puts its slave into the channel.
    void attach(SerialChannel& channel) {
        ASSERT_TRUE(pty.open());
        handle = port::openExclusive(pty.slavePath().c_str());
        ASSERT_NE(handle, port::nullHandle);
        ASSERT_TRUE(port::applyLine(handle, 9600));
        channel.handle.store(handle);
        attachedTo = &channel;
    }
    void detach() {
        if (attachedTo != nullptr) attachedTo->handle.store(port::nullHandle);
        if (handle != port::nullHandle) port::close(handle);
        handle = port::nullHandle;
        attachedTo = nullptr;
        pty.close();
    }

    // The lines the program sent since the last call, without their carriage
    // returns. Waits briefly when `expectSome`, since the pseudo-terminal
    // hands bytes on asynchronously.
    std::vector<std::string> takeLines(bool expectSome = false) {
        pollfd fd{pty.master(), POLLIN, 0};
        poll(&fd, 1, expectSome ? 500 : 0);
        std::array<char, 512> buffer{};
        for (;;) {
            const ssize_t n = read(pty.master(), buffer.data(), buffer.size());
            if (n <= 0) break;
            partial.append(buffer.data(), static_cast<std::size_t>(n));
        }
        std::vector<std::string> lines;
        for (std::size_t end; (end = partial.find('\r')) != std::string::npos;) {
            lines.push_back(partial.substr(0, end));
            partial.erase(0, end + 1);
        }
        return lines;
    }

    // Sends bytes to the program and waits until its side can read them.
    void answer(const std::string& bytes) {
        ASSERT_EQ(write(pty.master(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
        pollfd fd{handle, POLLIN, 0};
        poll(&fd, 1, 1000);
    }

  private:
    sim::Pty pty;
    port::Handle handle = port::nullHandle;
    SerialChannel* attachedTo = nullptr;
    std::string partial;
};

inline void resetChannel(SerialChannel& channel) {
    clearQueue(channel);
    channel.ready.store(1);
    channel.replyCountdownMs.store(0);
}

inline void resetSharedState() {
    resetCommunicationCycle();
    resetChannel(core.pump);
    resetChannel(core.valve);
    core.motionState.pumpMoving.store(0);
    core.motionState.lastMoveForward.store(0);
    core.motionState.washing.store(0);
    core.waitCountdownMs.store(0);
    core.eventSignalled.store(0);
    core.methodMode.store(static_cast<int>(MethodMode::None));
    core.initRunning.store(0);
    core.initIndex.store(0);
    core.firstInitPending.store(1);
    core.lampState.store(static_cast<int>(LampState::Ready));
}

class CycleFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::initialise();
        resources::installDialogTemplates();
        resetSharedState();
        received.clear();
        fakeNow = 100000;
        mainWindow = ui::createMainWindow("dosel-test", "cycle test", {}, recordingProc,
                                          ui::Rect{0, 0, 640, 480});
        windowRegistry.mainWindow.store(mainWindow);
    }
    void TearDown() override {
        pumpDevice.detach();
        valveDevice.detach();
        ui::shutdown();
        ui::headless::reset();
        for (auto* entry :
             {&windowRegistry.mainWindow, &windowRegistry.testWindow, &windowRegistry.methodWindow,
              &windowRegistry.statusWindow, &windowRegistry.initWindow, &windowRegistry.runViewWindow})
            entry->store(ui::nullHandle);
        resetSharedState();
    }

    // A stand-in for a window of the program that records its messages.
    ui::Handle openRecordingWindow(std::atomic<ui::Handle>& entry) {
        const ui::Handle window = ui::createDialog("DIALOGINIT", mainWindow, recordingProc);
        entry.store(window);
        return window;
    }

    // One pass at the current fake tick, then the UI thread's share.
    void pass() {
        communicationPass(fakeTick);
        ui::headless::pumpMessages();
    }
    void passAfter(std::uint32_t ms) {
        fakeNow += ms;
        pass();
    }

    ui::Handle mainWindow = ui::nullHandle;
    FakeDevice pumpDevice;
    FakeDevice valveDevice;
};

} // namespace cycle_test
