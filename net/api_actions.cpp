#include "net/api_actions.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/main_commands.h"
#include "app/messages.h"
#include "app/window_registry.h"
#include "method/method_commands.h"
#include "method/method_runner.h"
#include "method/method_window.h"
#include "platform/ui/box_capture.h"
#include "platform/ui/headless.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/view.h"
#include "pump/controller_init.h"
#include "pump/motion_state.h"
#include "serial/channel.h"
#include "windows/test_window.h"

namespace {

std::mutex errorLock;
std::string lastError;

// Refusals the windows make without a word: the interface names them.
constexpr const char* initialisingText = "The controller initialisation is running.";
constexpr const char* noMethodText = "No method is loaded (the Method window is closed).";
constexpr const char* methodOpenText = "A method is loaded: close the Method window first.";
constexpr const char* editingText = "The Method window is in Edit mode.";
constexpr const char* noValvePortText = "The valve port is not open.";

bool isOpen(const std::atomic<ui::Handle>& entry) { return entry.load() != ui::nullHandle; }

// Clicks and commands are handled at once; what they post (a window's
// follow-up messages) is served by the loop of whoever runs the program.
void settle() {
    if (ui::view() == nullptr) ui::headless::pumpMessages();
}

void click(ui::Handle window, int id) {
    ui::input::click(ui::dlgItem(window, id));
    settle();
}

void command(int id) {
    ui::sendMessage(windowRegistry.mainWindow.load(), ui::WM_COMMAND, static_cast<ui::WParam>(id), 0);
    settle();
}

std::string formatNumber(double value) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.9g", value);
    return text.data();
}

// The Test window as the Test command opens it, with its refusals.
ui::Handle testWindow() {
    if (!isOpen(windowRegistry.testWindow)) command(msg::cmdTest);
    return windowRegistry.testWindow.load();
}

// Units first, then the number, as the operator chooses them: each step may
// be refused by the window's limit check.
void chooseFlow(ui::Handle test, double flowUlPerMin) {
    ui::input::choose(ui::dlgItem(test, testFlowVolumeUnitList), static_cast<int>(VolumeUnit::Microliter));
    ui::input::choose(ui::dlgItem(test, testFlowTimeUnitList), static_cast<int>(TimeUnit::Minute));
    const ui::Handle field = ui::dlgItem(test, testFlowField);
    ui::input::focusOn(field);
    ui::input::editText(field, formatNumber(flowUlPerMin));
    // Leaving the field is what makes the window take the number.
    ui::input::focusOn(ui::dlgItem(test, testStopButton));
    settle();
}

void pumpCall(const ApiRequest& request, bool move, const ui::BoxCapture& boxes) {
    const ui::Handle test = testWindow();
    if (test == ui::nullHandle || !boxes.texts().empty()) return;
    chooseFlow(test, request.flowUlPerMin);
    if (!boxes.texts().empty()) return;
    const ui::Handle enable = ui::dlgItem(test, testFixedVolumeEnable);
    if (ui::isChecked(enable) != move) click(test, testFixedVolumeEnable);
    if (move) {
        ui::input::choose(ui::dlgItem(test, testFixedVolumeUnitList), static_cast<int>(VolumeUnit::Microliter));
        ui::input::editText(ui::dlgItem(test, testFixedVolumeField), formatNumber(request.volumeUl));
    }
    click(test, request.direction == PumpDirection::Aspirate ? testAspirateButton : testDispenseButton);
}

void methodClick(int id) {
    if (currentMethodMode() == MethodMode::Editing) return;
    click(windowRegistry.methodWindow.load(), id);
}

// The text of the refusal, or empty when the call went through.
std::string act(const ApiRequest& request) {
    const ui::BoxCapture boxes;
    std::string silent;
    const bool initialising = initRunning.load() != 0 || isOpen(windowRegistry.initWindow);
    const ui::Handle method = windowRegistry.methodWindow.load();
    switch (request.call) {
    case ApiCall::PumpRun:
    case ApiCall::PumpMove:
        if (isOpen(windowRegistry.methodWindow)) {
            command(msg::cmdTest); // its refusal names the Method window
        } else if (initialising) {
            silent = initialisingText;
        } else {
            pumpCall(request, request.call == ApiCall::PumpMove, boxes);
        }
        break;
    case ApiCall::PumpStop:
        if (isOpen(windowRegistry.testWindow)) click(windowRegistry.testWindow.load(), testStopButton);
        else if (method != ui::nullHandle) methodClick(methodctl::reset);
        else silent = "Neither the Test window nor the Method window is open.";
        break;
    case ApiCall::Valve:
        if (isOpen(windowRegistry.methodWindow)) command(msg::cmdTest);
        else if (initialising) silent = initialisingText;
        else if (valve.handle.load() == port::nullHandle) silent = noValvePortText;
        else if (testWindow() != ui::nullHandle)
            queueValveMove(request.valvePosition, request.valveDirection, request.valveKind);
        break;
    case ApiCall::LoadMethod:
        // Loading leaves manual control as the operator leaves it: the Test
        // window is closed first, unless it is driving the pump.
        if (isOpen(windowRegistry.testWindow) && motionState.pumpMoving.load() == 0) {
            ui::input::closeBox(windowRegistry.testWindow.load());
            settle();
        }
        if (!methodMayOpen()) {
            if (boxes.texts().empty()) silent = initialising ? initialisingText : methodOpenText;
        } else {
            openMethodTextCommand(request.methodText, request.methodName);
            settle();
        }
        break;
    case ApiCall::CloseMethod:
        if (method == ui::nullHandle) silent = noMethodText;
        else click(method, methodctl::close);
        if (silent.empty() && boxes.texts().empty() && isOpen(windowRegistry.methodWindow) &&
            currentMethodMode() == MethodMode::Editing)
            silent = editingText;
        break;
    case ApiCall::Run:
        if (method == ui::nullHandle) silent = noMethodText;
        else if (currentMethodMode() == MethodMode::Editing) silent = editingText;
        else {
            const bool repeat = request.repetitions != 1;
            repetitionLimit.store(request.repetitions > 1 ? request.repetitions : 0);
            if ((repeatBoxTicked.load() != 0) != repeat) click(method, methodctl::repeat);
            click(method, methodctl::run);
        }
        break;
    case ApiCall::Reset:
    case ApiCall::Event:
        if (method == ui::nullHandle) silent = noMethodText;
        else if (currentMethodMode() == MethodMode::Editing) silent = editingText;
        else methodClick(request.call == ApiCall::Reset ? methodctl::reset : methodctl::event);
        break;
    default: break;
    }
    if (!silent.empty()) return silent;
    std::string said;
    for (const std::string& text : boxes.texts()) said += (said.empty() ? "" : "\n") + text;
    return said;
}

struct CallContext {
    const ApiRequest* request;
    std::string refusal;
};

} // namespace

ApiReply performApiCall(const ApiRequest& request) {
    CallContext context{&request, {}};
    const bool done = ui::runOnUiThread(
        [](void* c) {
            auto* call = static_cast<CallContext*>(c);
            call->refusal = act(*call->request);
        },
        &context);
    if (!done) return apiError(503, api_code::closing, "the program is closing");
    if (!context.refusal.empty()) {
        noteApiError(context.refusal);
        return apiError(409, api_code::refused, context.refusal);
    }
    return {200, R"({"ok":true})"};
}

std::string lastApiError() {
    std::lock_guard guard(errorLock);
    return lastError;
}

void noteApiError(std::string text) {
    std::lock_guard guard(errorLock);
    lastError = std::move(text);
}
