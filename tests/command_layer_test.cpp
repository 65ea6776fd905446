// The command layer's refusals, one table: the state that gives each, its
// text and code; the same state reached through the screen (the operator's
// click on the headless layer) and through the network interface (HTTP on
// loopback) gives the same text, and nothing changes.
#include <future>
#include <ostream>
#include <nlohmann/json.hpp>

#include "command/commands.h"
#include "core/core.h"
#include "net/api_server.h"
#include "support/e2e_program.h"
#include "support/loopback_post.h"
#include "windows/calibrate_window.h"
#include "windows/test_window.h"

namespace {

using e2e::ProgramFixture;

const std::string methodRows = "Aspirate|10.0000|600|0|false\r\nMulti Valve|3|CW|0|false\r\n";
const std::string methodText = std::string(methodFileHeader) + "\r\n" + methodRows;

class CommandLayer;

struct Case {
    const char* name;
    void (*state)(CommandLayer&);
    cmd::Result (*command)();
    // The operator's way to the same refusal; nullptr where the screen has none.
    void (*screen)(CommandLayer&);
    const char* path; // the network call
    const char* body;
    std::string_view code;
    const char* text;
    // Why, on a line of its own below the text on the screen and over the network.
    const char* reason = nullptr;
    // Over the network, where the text names a window a caller cannot reach: the call that does it.
    const char* network = nullptr;
    std::string told() const { return reason != nullptr ? std::string(text) + "\n" + reason : std::string(text); }
};
// Test logs name a case, not its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class CommandLayer : public ProgramFixture, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        startProgram();
        std::string why;
        ASSERT_TRUE(startApiServer("127.0.0.1:0", scratch.dir().string(), why, listening)) << why;
    }
    void TearDown() override {
        stopApiServer();
        ProgramFixture::TearDown();
    }

    // A call over HTTP on its own connection, served by this thread (the UI
    // thread) meanwhile: the status and the decoded body.
    std::pair<int, nlohmann::json> post(const char* path, const char* body) {
        const std::string address = listening;
        auto answer = std::async(std::launch::async, [address, path, body] { return exchange(address, path, body); });
        waitFor([&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
        return answer.get();
    }

    static std::pair<int, nlohmann::json> exchange(const std::string& address, const char* path, const char* body) {
        const auto [status, answer] = postOnLoopback(address, path, body);
        if (status == 0) return {0, {}};
        return {status, nlohmann::json::parse(answer, nullptr, false)};
    }

  public:
    using ProgramFixture::click;
    using ProgramFixture::command;

    void loadMethod() {
        ASSERT_TRUE(cmd::loadMethodText(methodText, "run.pmf").done());
        ui::headless::pumpMessages();
    }
    // Valve rows only: they end without the controller's reports.
    void runToItsEnd() {
        ASSERT_TRUE(cmd::loadMethodText(std::string(methodFileHeader) + "\r\nMulti Valve|3|CW|0|false\r\n", "v.pmf").done());
        // The window's opening, as every caller's next call finds it.
        ui::headless::pumpMessages();
        ASSERT_TRUE(cmd::runMethod(1).done());
        ASSERT_TRUE(waitFor([] { return core.methodFinished.load() != 0; }, 10000));
    }
    void moveSlowly() {
        ASSERT_TRUE(cmd::movePump(1.0, 1000.0, PumpDirection::Dispense).done());
        ASSERT_TRUE(waitFor([] { return core.motionState.pumpMoving.load() != 0; }, 2000));
    }
    void editMethod() {
        loadMethod();
        click(windowRegistry.methodWindow.load(), methodctl::edit);
        click(windowRegistry.methodWindow.load(), methodctl::endEdit);
    }
    void flowInTestWindow(const char* text) {
        const ui::Handle test = windowRegistry.testWindow.load();
        ui::input::focusOn(ui::dlgItem(test, testFlowField));
        ui::input::editText(ui::dlgItem(test, testFlowField), text);
        ui::input::focusOn(ui::dlgItem(test, testStopButton));
        ui::headless::pumpMessages();
    }
    void openWithDialog(const std::string& text) {
        const std::string path = (scratch.dir() / "chosen.pmf").string();
        ScratchDirectory::writeFile(path, text);
        ui::headless::setFileDialogResponder(
            [path](bool, std::string_view) { return ui::FileDialogResult{true, path, "chosen.pmf"}; });
        command(msg::cmdOpenMethod);
    }

    std::string listening;
};

const Case cases[] = {
    {"MethodWindowOpen", [](CommandLayer& t) { t.loadMethod(); },
     [] { return cmd::runPump(10.0, PumpDirection::Dispense); },
     [](CommandLayer& t) { t.command(msg::cmdTest); }, "/api/pump/run", R"({"flow_ul_per_min":600})",
     cmd::code::methodWindowOpen, "Please close the Method window.", nullptr,
     "A method is loaded: close it first (POST /api/method/close)"},
    {"FlowAboveTheLimit", nullptr, [] { return cmd::runPump(20000.0 / 60.0, PumpDirection::Dispense); },
     [](CommandLayer& t) { t.flowInTestWindow("20000"); }, "/api/pump/run", R"({"flow_ul_per_min":20000})",
     cmd::code::flowAboveLimit, "Maximum flow rate is 166.667000 ul./sec."},
    {"FlowBelowTheLimit", nullptr, [] { return cmd::movePump(0.0, 10.0, PumpDirection::Aspirate); },
     [](CommandLayer& t) { t.flowInTestWindow("0"); }, "/api/pump/move",
     R"({"flow_ul_per_min":0,"volume_ul":10,"direction":"aspirate"})", cmd::code::flowBelowLimit,
     "Minimum flow rate is 0.000083 ul./sec."},
    {"TestWindowDrivesThePump", [](CommandLayer& t) { t.moveSlowly(); },
     [] { return cmd::loadMethodText(methodText, "run.pmf"); },
     [](CommandLayer& t) { t.openWithDialog(methodText); }, "/api/method", nullptr, cmd::code::testWindowOpen,
     "Please close the Test window.", nullptr, "The pump moves under manual control: stop it first (POST /api/pump/stop)"},
    {"CalibrateWindowOpen",
     [](CommandLayer& t) {
         closeTestWindow();
         t.command(msg::cmdCalibrate);
     },
     [] { return cmd::loadMethodText(methodText, "run.pmf"); },
     [](CommandLayer& t) { t.openWithDialog(methodText); }, "/api/method", nullptr,
     cmd::code::calibrateWindowOpen, "Please close the Calibrate window."},
    {"FileRefused", [](CommandLayer&) { closeTestWindow(); },
     [] { return cmd::loadMethodText(std::string(methodFileHeader) + "\r\nAspirate|1|2|3\r\n", "run.pmf"); },
     [](CommandLayer& t) { t.openWithDialog(std::string(methodFileHeader) + "\r\nAspirate|1|2|3\r\n"); },
     "/api/method", R"({"name":"run.pmf","text":";...PX pump method file...Do not edit!...\r\nAspirate|1|2|3\r\n"})",
     cmd::code::fileRefused, "There was a problem with this file", "line 2: a step needs five fields separated by \"|\""},
    {"MethodRunning",
     [](CommandLayer& t) {
         t.loadMethod();
         ASSERT_TRUE(cmd::runMethod(1).done());
     },
     [] { return cmd::closeMethod(cmd::Unsaved::Discard); },
     [](CommandLayer& t) { t.click(windowRegistry.methodWindow.load(), methodctl::close); }, "/api/method/close",
     R"({"unsaved":"discard"})", cmd::code::methodRunning, "Please reset the running method first"},
    {"UnsavedChanges", [](CommandLayer& t) { t.editMethod(); }, [] { return cmd::closeMethod(cmd::Unsaved::Ask); },
     [](CommandLayer& t) {
         // The question, answered Cancel: nothing changes.
         ui::headless::setBoxResponder([](const ui::headless::ShownBox&) { return ui::IDCANCEL; });
         t.click(windowRegistry.methodWindow.load(), methodctl::close);
     },
     "/api/method/close", "{}", cmd::code::unsavedChanges, "Do you want to save this method before closing?"},
    {"FinishedRun", [](CommandLayer& t) { t.runToItsEnd(); }, [] { return cmd::runMethod(1); },
     [](CommandLayer& t) { t.click(windowRegistry.methodWindow.load(), methodctl::run); }, "/api/method/run", "{}",
     cmd::code::methodFinished, "The method has finished: press Reset."},
    {"NoMethod", nullptr, [] { return cmd::resetMethod(); }, nullptr, "/api/method/reset", "{}", cmd::code::noMethod,
     "No method is loaded (the Method window is closed).", nullptr, "No method is loaded: load one first (POST /api/method)"},
    {"CalibrationWhileMoving",
     [](CommandLayer& t) {
         t.moveSlowly();
         t.command(msg::cmdCalibrate);
     },
     [] { return cmd::calibrationMove(600.0, 100, PumpDirection::Dispense); },
     [](CommandLayer& t) { t.click(windowRegistry.calibrateWindow.load(), calDispenseButton); }, nullptr, nullptr,
     cmd::code::pumpMoving, "The pump is still moving.\nIf it stands still, initialise the pump: then it reports its stops."},
};

TEST_P(CommandLayer, TheSameRefusalAndTextThroughEveryCaller) {
    const Case& c = GetParam();
    if (c.state != nullptr) c.state(*this);
    ui::headless::pumpMessages();
    ui::headless::clearShownBoxes();
    const cmd::Result direct = c.command();
    ui::headless::pumpMessages();
    // What the refusal left, which the screen and the network keep.
    const bool methodWas = isOpen(windowRegistry.methodWindow);
    const int modeWas = core.methodMode.load();
    EXPECT_TRUE(direct.refused());
    EXPECT_EQ(direct.code, c.code);
    EXPECT_EQ(direct.text, c.text);
    EXPECT_EQ(direct.reason, c.reason != nullptr ? c.reason : "");
    EXPECT_TRUE(ui::headless::shownBoxes().empty()) << "a command shows no box itself";

    if (c.screen != nullptr) {
        c.screen(*this);
        ui::headless::pumpMessages();
        std::string shown;
        for (const ui::headless::ShownBox& box : ui::headless::shownBoxes()) shown = box.text;
        if (const ui::Handle calibrate = windowRegistry.calibrateWindow.load(); shown.empty() && calibrate != ui::nullHandle)
            shown = ui::windowText(ui::dlgItem(calibrate, calStatusText));
        // A refusal the screen makes without a word shows nothing there.
        EXPECT_EQ(shown, direct.boxed() || windowRegistry.calibrateWindow.load() != ui::nullHandle ? c.told() : "");
    }
    if (c.path != nullptr) {
        const std::string body = c.body != nullptr ? c.body : nlohmann::json{{"name", "run.pmf"}, {"text", methodText}}.dump();
        const auto [status, answer] = post(c.path, c.body != nullptr ? c.body : body.c_str());
        EXPECT_EQ(status, 409);
        EXPECT_EQ(answer.value("error", ""), c.network != nullptr ? c.network : c.told());
    }
    EXPECT_EQ(isOpen(windowRegistry.methodWindow), methodWas);
    EXPECT_EQ(core.methodMode.load(), modeWas);
}

// A close with unsaved changes does what the call says, and says what it did.
TEST_F(CommandLayer, CloseWithUnsavedChangesTakesTheChoiceItIsGiven) {
    editMethod();
    ui::headless::clearShownBoxes();
    const auto [status, answer] = post("/api/method/close", R"({"unsaved":"discard"})");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(answer.value("done", ""), "The method was closed; its unsaved changes were discarded.");
    EXPECT_FALSE(isOpen(windowRegistry.methodWindow));
    EXPECT_TRUE(ui::headless::shownBoxes().empty()) << "no question was answered for the caller";
    // Saving needs a file of the method's own: a method sent as text has none.
    editMethod();
    EXPECT_EQ(post("/api/method/close", R"({"unsaved":"save"})").second.value("error", ""),
              "The method has no file of its own: save it with Save as first.");
    EXPECT_TRUE(isOpen(windowRegistry.methodWindow));
}

INSTANTIATE_TEST_SUITE_P(Refusals, CommandLayer, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& each) { return std::string(each.param.name); });

} // namespace
