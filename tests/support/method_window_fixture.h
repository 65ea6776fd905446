// The Method window on the headless layer, with a main window that records
// what reaches it and stand-in device ports: socket pairs, whose far ends a
// test that runs passes of the communication cycle reads and answers. Without
// passes nothing is sent, and the test reads the queued lines back from the
// send rings.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/messages.h"
#include "app/window_registry.h"
#include "app/window_screen.h"
#include "core/calibration.h"
#include "core/core.h"
#include "core/lamp_state.h"
#include "core/method_runner.h"
#include "core/motion_state.h"
#include "method/method_file.h"
#include "method/method_table.h"
#include "platform/port/port.h"
#include "platform/ui/headless.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/ui.h"
#include "pump/pump_settings.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "windows/method_window.h"
#include "windows/screen_state.h"

namespace method_test {

// Drives the Method window against the shared core, screen and windowRegistry objects, which
// outlive a single test, so SetUp gives them known values and TearDown clears the handles, queues
// and method state again. A test fills the method table, opens the window, clicks its controls,
// then reads the effects from the messages recorded for the main window, the table and the
// channels' send rings. openWindow has to come before item and click, which look controls up in
// the handle it stores.
struct Received {
    unsigned message;
    unsigned code;
};
// Grows for the whole test, since counting does not empty it; SetUp clears it for the next one.
inline std::vector<Received> mainReceived;

// Keeps the low word of wParam, which for WM_COMMAND is the control or menu id. Other messages are
// answered with 0 and not recorded.
inline ui::LResult recordingMainProc(ui::Handle, unsigned message, ui::WParam wParam, ui::LParam) {
    if (message == ui::WM_USER || message == ui::WM_COMMAND) mainReceived.push_back({message, ui::lowWord(wParam)});
    return 0;
}

// Counts exact pairs, so a test can tell a message sent twice from one sent once.
inline int mainGot(unsigned message, unsigned code) {
    int n = 0;
    for (const Received& r : mainReceived) n += r.message == message && r.code == code;
    return n;
}

// r counts from 0. stepCount is left as it is, so filling a row does not by itself change the
// number of steps.
inline void setRow(int r, std::string_view action, std::string_view amount, std::string_view rate,
                   std::string_view wait, std::string_view event) {
    MethodRow& row = core.methodTable.rows[static_cast<std::size_t>(r)];
    setField(row.action, action);
    setField(row.amount, amount);
    setField(row.rate, rate);
    setField(row.wait, wait);
    setField(row.event, event);
}

// Joins the five cells in the order setRow takes them, for example "Dispense|2.5|60|0|false", so
// one comparison covers the row; five empty cells give "||||".
inline std::string rowText(int r) {
    const MethodRow& row = core.methodTable.rows[static_cast<std::size_t>(r)];
    return std::string(fieldText(row.action)) + "|" + std::string(fieldText(row.amount)) + "|" +
           std::string(fieldText(row.rate)) + "|" + std::string(fieldText(row.wait)) + "|" +
           std::string(fieldText(row.event));
}

inline void setTitle(std::string_view title) {
    // copy writes no terminator, so the NUL fill both ends the new title and removes the tail of a
    // longer earlier one. The title must be shorter than the array for a NUL to remain.
    core.methodFileTitle.fill('\0');
    title.copy(core.methodFileTitle.data(), title.size());
}

// Runs in both SetUp and TearDown, so neither an earlier test nor this one leaves a running method
// or a modified table behind. Port handles, queues and recorded messages are not touched here.
inline void resetMethodState() {
    core.methodTable.rows = {};
    core.methodTable.stepCount.store(0);
    core.methodFilePath.fill('\0');
    core.methodFileTitle.fill('\0');
    core.methodMode.store(static_cast<int>(MethodMode::None));
    core.currentStep.store(-1);
    core.eventSignalled.store(0);
    core.waitCountdownMs.store(0);
    core.repetitionsBegun.store(0);
    core.repetitionLimit.store(0);
    core.methodFinished.store(0);
    core.methodModified.store(0);
    screen.closeAfterSave.store(0);
    core.repeatBoxTicked.store(0);
    core.motionState.pumpMoving.store(0);
    core.motionState.lastMoveForward.store(0);
    core.motionState.washing.store(0);
    core.lampState.store(0);
}

class MethodWindowFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::initialise();
        resources::installDialogTemplates();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pumpFds.data()), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, valveFds.data()), 0);
        core.pump.handle.store(pumpFds[1]);
        core.valve.handle.store(valveFds[1]);
        clearQueue(core.pump);
        clearQueue(core.valve);
        core.pumpSettings.pumpSize.store(1);
        core.pumpSettings.gearbox.store(0);
        core.pumpSettings.backlashEnabled.store(0);
        // Comes after the pump size, gearbox and backlash are stored, so that those settings are
        // in place when it runs.
        recalibrate(0);
        resetMethodState();
        // Emptied before the main window is created, so whatever its procedure records during
        // creation belongs to this test.
        mainReceived.clear();
        installWindowScreen();
        mainWindow = ui::createMainWindow("dosel-test", "method test", {}, mainProc(), ui::Rect{0, 0, 800, 600});
        windowRegistry.mainWindow.store(mainWindow);
    }
    void TearDown() override {
        // The windows go first, while the ports they may use are still open; the channels then
        // lose their handles before the descriptors are closed, so core never holds a closed one.
        ui::shutdown();
        ui::headless::reset();
        windowRegistry.mainWindow.store(ui::nullHandle);
        windowRegistry.methodWindow.store(ui::nullHandle);
        clearQueue(core.pump);
        clearQueue(core.valve);
        core.pump.handle.store(port::nullHandle);
        core.valve.handle.store(port::nullHandle);
        for (int fd : {pumpFds[0], pumpFds[1], valveFds[0], valveFds[1]}) close(fd);
        resetMethodState();
    }

    // The stand-in main window's procedure.
    virtual ui::WindowProc mainProc() const { return recordingMainProc; }

    // Opens the window as the main window does and lets its opening run.
    ui::Handle openWindow() {
        window = ui::createDialog("DIALOGMETHOD", mainWindow, methodWindowProc);
        // Registered before the messages are pumped, so the window's posted opening work already
        // finds its entry.
        windowRegistry.methodWindow.store(window);
        ui::headless::pumpMessages();
        return window;
    }
    ui::Handle item(int id) const { return ui::dlgItem(window, id); }
    void click(int id) {
        ui::input::click(item(id));
        ui::headless::pumpMessages();
    }

    // Lines queued on the channel since the last call.
    static std::vector<std::string> takeLines(SerialChannel& channel) {
        std::vector<std::string> lines;
        // Walks from tail to head and wraps at the end of the ring: with 8 slots, tail 6 and head
        // 1 it reads slots 6, 7 and 0. Equal indices mean an empty ring.
        for (int i = channel.queueTail; i != channel.queueHead; i = (i + 1) % sendQueueSlots)
            lines.emplace_back(channel.sendQueue[static_cast<std::size_t>(i)].data());
        // Marks the lines as taken, so the next call returns just the newer ones.
        channel.queueTail = channel.queueHead.load();
        return lines;
    }

    ui::Handle mainWindow = ui::nullHandle;
    ui::Handle window = ui::nullHandle;
    // [0] the device's end, [1] the program's port.
    std::array<int, 2> pumpFds{-1, -1};
    // Starts at -1 because googletest runs TearDown even after a fatal failure in SetUp, and
    // closing -1 merely fails.
    std::array<int, 2> valveFds{-1, -1};
};

} // namespace method_test
