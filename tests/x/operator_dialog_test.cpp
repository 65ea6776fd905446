// A program's call while the operator has a dialog up, on a real desktop:
// the call is refused at once with a text that says so, status reads and Stop
// are served, and nothing runs inside the dialog's nested loop, so the
// operator's Open still opens the one Method window.
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <future>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/messages.h"
#include "core/core.h"
#include "method/method_file.h"
#include "net/api_server.h"
#include "x/program_fixture.h"

namespace programtest {
namespace {

using Answer = std::pair<int, nlohmann::json>;

std::future<Answer> request(const std::string& address, const char* method, const char* path, std::string body) {
    return std::async(std::launch::async, [address, method, path, body] {
        httplib::Client client("http://" + address);
        const auto result = std::string_view(method) == "GET" ? client.Get(path)
                                                               : client.Post(path, body, "application/json");
        return result ? Answer{result->status, nlohmann::json::parse(result->body, nullptr, false)} : Answer{0, {}};
    });
}

bool ready(const std::future<Answer>& answer) {
    return answer.valid() && answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A desktop of its own: keys and windows that other tests leave to the window
// manager must not reach the operator's dialog.
using OperatorDialog = ProgramOnDesktop;

TEST_F(OperatorDialog, CallsWhileTheOpenDialogIsUpAreRefusedAndStopGoesThrough) {
    ui::input::closeBox(windowRegistry.testWindow.load());
    driving::settle();
    const std::string text = std::string(methodFileHeader) + "\r\nMulti Valve|3|CW|0|false\r\n";
    const std::string chosen = (scratch.dir() / "chosen.pmf").string();
    ScratchDirectory::writeFile(chosen, text);
    std::string why;
    std::string address;
    ASSERT_TRUE(startApiServer("127.0.0.1:0", scratch.dir().string(), why, address)) << why;

    std::future<Answer> load;
    std::future<Answer> status;
    std::future<Answer> stop;
    bool operatorDone = false;
    // Runs inside the dialog's nested loop, as the operator's hands would.
    QTimer operatorHands;
    QObject::connect(&operatorHands, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        if (!load.valid()) {
            load = request(address, "POST", "/api/method",
                           nlohmann::json{{"name", "net.pmf"}, {"text", text}}.dump());
            status = request(address, "GET", "/api/status", {});
            stop = request(address, "POST", "/api/pump/stop", "{}");
        }
        if (!ready(load) || !ready(status) || !ready(stop) || operatorDone) return;
        operatorDone = true;
        // Typed into the name field, as selectFile leaves it alone while the
        // folder is still being read.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(chosen));
        static_cast<QDialog*>(dialog)->accept();
    });
    operatorHands.start(20);
    msg::postCommand(main, msg::cmdOpenMethod);
    ASSERT_TRUE(driving::waitFor([&] { return operatorDone && windowRegistry.methodWindow.load() != ui::nullHandle; },
                                 20000))
        << "dialog seen: " << load.valid() << ", answered: " << ready(load) << ready(status) << ready(stop)
        << ", accepted: " << operatorDone;
    operatorHands.stop();

    const Answer loaded = load.get();
    EXPECT_EQ(loaded.first, 409);
    EXPECT_EQ(loaded.second.value("error", ""),
              "The operator has a dialog open: the Open dialog. Try again when it is closed.");
    EXPECT_EQ(status.get().first, 200);
    EXPECT_EQ(stop.get().first, 200);
    // The operator's file, in the one Method window.
    EXPECT_STREQ(core.methodFileTitle.data(), "chosen.pmf");
    int methodWindows = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        methodWindows += window->isVisible() && window->windowTitle() == QStringLiteral("chosen.pmf");
    EXPECT_EQ(methodWindows, 1);
    stopApiServer();
}

} // namespace
} // namespace programtest
