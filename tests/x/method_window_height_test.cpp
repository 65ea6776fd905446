// The Method window's two heights are outer heights on screen, with the frame
// the window manager put around it: the tall one is one and a half times the
// short one as the operator sees them.
#include "app/messages.h"
#include "windows/method_window.h"
#include "windows/screen_state.h"
#include "x/program_fixture.h"

namespace programtest {
namespace {

constexpr int templateHeightDlu = 214;

TEST_F(ProgramOnDesktop, MethodWindowHeightsIncludeTheWindowManagersFrame) {
    const ui::Handle test = windowRegistry.testWindow.load();
    EXPECT_TRUE(driving::waitFor([&] { return ui::windowRect(test) == onScreen(widget(test)); }))
        << "the Test window's outer rectangle is its frame on screen";
    ui::input::closeBox(test);
    command(msg::cmdNewMethod); // straight into Edit mode: tall
    const ui::Handle method = windowRegistry.methodWindow.load();
    ASSERT_NE(method, ui::nullHandle);
    QWidget* window = widget(method);
    ASSERT_TRUE(desktop::framed(window));
    const int frame = window->frameGeometry().height() - window->height();
    ASSERT_GT(frame, 0);

    EXPECT_EQ(screen.methodWindowShortHeight, ui::dluToPixelsY(templateHeightDlu) + frame);
    EXPECT_EQ(screen.methodWindowTallHeight, screen.methodWindowShortHeight * 3 / 2);
    EXPECT_TRUE(driving::waitFor([&] { return window->frameGeometry().height() == screen.methodWindowTallHeight; }))
        << window->frameGeometry().height();
    EXPECT_EQ(ui::windowRect(method), onScreen(window));

    ui::input::click(ui::dlgItem(method, 4100)); // End Edit
    EXPECT_TRUE(driving::waitFor([&] { return window->frameGeometry().height() == screen.methodWindowShortHeight; }))
        << window->frameGeometry().height();
    EXPECT_EQ(window->height(), ui::dluToPixelsY(templateHeightDlu)) << "the template's height inside the frame";
    EXPECT_EQ(ui::windowRect(method), onScreen(window));
}

} // namespace
} // namespace programtest
