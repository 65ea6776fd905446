// Ending the program while the pump runs, against the simulated controller:
// the stop line reaches it before the port closes, whether the operator
// closes the main window or the termination signal does.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e_program.h"

namespace {

using namespace e2e;

class ShutDown : public ProgramFixture {};

TEST_F(ShutDown, ARunningPumpIsStoppedBeforeThePortCloses) {
    for (const bool terminated : {false, true}) {
        SCOPED_TRACE(terminated ? "termination signal" : "main window closed");
        startProgram();
        const ui::Handle test = windowRegistry.testWindow.load();
        ASSERT_NE(test, ui::nullHandle);
        controller.clearRecord();
        click(test, testDispenseButton); // a continuous run
        ASSERT_TRUE(waitFor([this] { return controller.moving(); }, 3000));

        if (terminated) {
            // What the termination signal's watcher thread posts.
            std::thread([this] { msg::postUser(main, msg::terminateProgram); }).join();
            ui::headless::pumpMessages();
        } else {
            closeProgram();
        }
        EXPECT_FALSE(running());
        ASSERT_TRUE(waitFor([this] { return !controller.moving(); }, 3000)) << "the pump outlived the program";
        const std::vector<std::string> lines = texts(controller.receivedLines());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().rfind("SL=", 0), 0u);
        EXPECT_EQ(lines.back(), "SL=0");
    }
}

} // namespace
