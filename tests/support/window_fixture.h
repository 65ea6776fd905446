// The operator windows on the headless layer: the templates installed, the
// pump channel on a stand-in handle (a pipe) so that the lines for the pump
// can be read back from its ring and, for a stop written ahead of it, the pipe, a scratch start directory for the files the
// windows save, and the shared state put back afterwards.
#pragma once

#include <array>
#include <atomic>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/messages.h"
#include "app/window_registry.h"
#include "core/calibration.h"
#include "core/core.h"
#include "core/lamp_state.h"
#include "core/motion.h"
#include "core/motion_state.h"
#include "platform/process/start_directory.h"
#include "platform/ui/headless.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/ui.h"
#include "pump/pump_settings.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "serial/port_access.h"
#include "support/scratch_directory.h"

class WindowFixture : public ::testing::Test {
  protected:
    // Before the members of a derived fixture, which may name a start directory of their own.
    WindowFixture() {
        savedStartDirectory = startDirectory;
        captureStartDirectory();
    }
    ~WindowFixture() override { startDirectory = savedStartDirectory; }

    void SetUp() override {
        ui::initialise();
        resources::installDialogTemplates();
        ASSERT_EQ(pipe(fds), 0);
        resetSharedState();
        core.pump.handle = fds[1];
    }

    void TearDown() override {
        ui::shutdown();
        ui::headless::reset();
        for (SerialChannel* channel : {&core.pump, &core.valve}) {
            const port::Handle held = swapHandle(*channel, port::nullHandle);
            if (held != fds[1]) closePort(held);
        }
        close(fds[0]);
        close(fds[1]);
        resetSharedState();
    }

    // Creates the window as the main window does and handles what it posted.
    ui::Handle open(const char* templateName, ui::WindowProc proc, std::atomic<ui::Handle>& entry) {
        entry = ui::createDialog(templateName, windowRegistry.mainWindow.load(), proc);
        ui::headless::pumpMessages();
        return entry.load();
    }

    // Lines for the pump since the last call, in the order they reach it:
    // those written straight to the port (a stop), then the ring's.
    std::vector<std::string> takeLines() {
        std::vector<std::string> lines;
        for (pollfd waiting{fds[0], POLLIN, 0}; poll(&waiting, 1, 0) == 1;) {
            std::array<char, 512> bytes{};
            const ssize_t got = read(fds[0], bytes.data(), bytes.size());
            if (got <= 0) break;
            written.append(bytes.data(), static_cast<std::size_t>(got));
        }
        for (std::size_t end; (end = written.find('\r')) != std::string::npos; written.erase(0, end + 1))
            lines.push_back(written.substr(0, end));
        for (int i = core.pump.queueTail; i != core.pump.queueHead; i = (i + 1) % sendQueueSlots)
            lines.emplace_back(core.pump.sendQueue[static_cast<std::size_t>(i)].data());
        core.pump.queueTail = core.pump.queueHead.load();
        return lines;
    }

    // Texts of the boxes shown since the last call.
    static std::vector<std::string> takeBoxes() {
        std::vector<std::string> texts;
        for (const ui::headless::ShownBox& box : ui::headless::shownBoxes()) texts.push_back(box.text);
        ui::headless::clearShownBoxes();
        return texts;
    }

    static std::string text(ui::Handle window, int id) { return ui::windowText(ui::dlgItem(window, id)); }

    int fds[2] = {-1, -1};
    // What the pipe held past its last whole line.
    std::string written;
    ScratchDirectory scratch;
    std::array<char, startDirectorySize> savedStartDirectory{};

  private:
    static void resetSharedState() {
        for (auto* entry : {&windowRegistry.testWindow, &windowRegistry.setupWindow, &windowRegistry.ioLogWindow,
                            &windowRegistry.errorWindow, &windowRegistry.infoWindow,
                            &windowRegistry.terminalWindow, &windowRegistry.statusWindow,
                            &windowRegistry.calibrateWindow, &windowRegistry.runViewWindow})
            *entry = ui::nullHandle;
        for (SerialChannel* channel : {&core.pump, &core.valve}) {
            channel->portIndex = -1;
            channel->queueHead = 0;
            channel->queueTail = 0;
            channel->lineLen = 0;
            channel->ready = 1;
        }
        resetTerminalRing();
        core.motionState.pumpMoving = 0;
        core.motionState.lastMoveForward = 0;
        core.motionState.washing = 0;
        core.pumpSettings.pumpSize = 1;
        core.pumpSettings.gearbox = 0;
        core.pumpSettings.useMeasuredUlPerRev = 0;
        for (std::size_t i = 0; i < defaultMeasuredUlPerRev.size(); ++i)
            core.pumpSettings.measuredUlPerRev[i] = defaultMeasuredUlPerRev[i];
        core.pumpSettings.backlashEnabled = 0;
        core.pumpSettings.backlashUl = 1.0;
        recalibrate(0);
        core.currentFlowUlPerSec = 1.0;
        core.lampState = static_cast<int>(LampState::Ready);
    }
};
