// Every window of the program on the Qt view under the offscreen platform:
// each opens from its template, its texts fit their controls, every control
// has a name a screen reader can say, and a screenshot of each is written.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <optional>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/messages.h"
#include "app/window_registry.h"
#include "core/core.h"
#include "platform/qt/qt_view.h"
#include "platform/ui/headless.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/view.h"
#include "qt/driving.h"
#include "qt/qt_program.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "support/scratch_directory.h"
#include "windows/screen_state.h"
#include "windows/settings_summary.h"

namespace {

// Takes a copy because remove() edits in place. The mnemonic mark is not drawn as a character, so
// "&Setup" is measured as "Setup".
QString plain(QString text) { return text.remove(QLatin1Char('&')); }

// The width a control's text needs; a check box or radio button also needs
// room for its mark and the spacing beside it.
int neededWidth(const QWidget* widget, const QString& text) {
    if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget))
        return widget->sizeHint().width();
    // This is the width of a single line, so a caller with line breaks in its text must split it
    // first, as inspect() does for labels.
    return widget->fontMetrics().horizontalAdvance(plain(text));
}

// Gives each test a newly started program. A test opens a window with command(), reads its handle
// from windowRegistry and passes it to inspect().
class ProgramWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // core is global and outlives each program, so the port indices are reset before the
        // program is constructed; that is also why program is an optional filled here and not a
        // plain member.
        core.pump.portIndex = -1;
        core.valve.portIndex = -1;
        program.emplace();
        view = program->view.get();
        main = program->main;
        ASSERT_NE(main, ui::nullHandle);
        driving::settle();
    }
    // Ends the program before the fixture's members are destroyed; view and main must not be used
    // after this.
    void TearDown() override { program.reset(); }

    // Sends the command straight to the main window, without going through a menu, and settles so
    // that the caller can read the new window's handle next.
    void command(int id) {
        ui::sendMessage(main, ui::WM_COMMAND, static_cast<ui::WParam>(id), 0);
        driving::settle();
    }

    static void save(QWidget* widget, const char* name) {
        const QString folder = QStringLiteral(DOSEL_SCREENSHOT_DIR);
        // A failure here leaves only save(), not the calling test. mkpath() also succeeds when the
        // folder already exists.
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(widget->grab().save(folder + QStringLiteral("/%1.png").arg(QLatin1String(name))));
    }

    // Checks the dialog's texts and names and saves its picture, with the
    // settings summary that the communication cycle sends within a second.
    void inspect(ui::Handle window, const char* name) {
        QWidget* widget = view->widgetFor(window);
        ASSERT_NE(widget, nullptr) << name;
        // The summary is rebuilt before the window is told to show it, and the window settles
        // before measuring, so the labels hold their final texts.
        rebuildSettingsSummary();
        msg::sendUser(window, msg::showSummary);
        driving::settle();
        for (const QLabel* label : widget->findChildren<QLabel*>()) {
            // Each line is measured on its own: lines of 80 and 60 pixels fit a label 100 wide,
            // although together they would not.
            if (!label->isVisible() || label->text().isEmpty()) continue;
            for (const QString& line : label->text().split(QLatin1Char('\n')))
                EXPECT_LE(neededWidth(label, line), label->width()) << name << ": \"" << line.toStdString() << "\"";
        }
        // Check boxes and radio buttons are found here as well, and neededWidth() measures them by
        // their size hint.
        for (const QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || button->text().isEmpty()) continue;
            EXPECT_LE(neededWidth(button, button->text()), button->width())
                << name << ": \"" << button->text().toStdString() << "\"";
        }
        for (const QWidget* control : widget->findChildren<QWidget*>()) {
            // A focus policy of zero (Qt::NoFocus) means the control cannot take the keyboard
            // focus, so no name is demanded of it.
            if (!control->isVisible() || !control->focusPolicy()) continue;
            EXPECT_FALSE(control->accessibleName().isEmpty())
                << name << ": a " << control->metaObject()->className() << " without a name";
        }
        // The checks above do not stop the function when they fail, so the picture is written for
        // a faulty layout too.
        save(widget, name);
    }

    ScratchDirectory scratch;
    std::optional<QtProgram> program;
    ui::qt::QtView* view = nullptr;
    ui::Handle main = ui::nullHandle;
};

TEST_F(ProgramWindows, OperatorWindows) {
    ASSERT_NE(windowRegistry.testWindow.load(), ui::nullHandle) << "the Test window opens at start";
    inspect(windowRegistry.testWindow.load(), "test");
    command(msg::cmdSetup);
    inspect(windowRegistry.setupWindow.load(), "setup");
    command(msg::cmdTerminal);
    inspect(windowRegistry.terminalWindow.load(), "terminal");
    command(msg::cmdIoLog);
    inspect(windowRegistry.ioLogWindow.load(), "serial_io_log");
    command(msg::cmdStatus);
    inspect(windowRegistry.statusWindow.load(), "status");
    command(msg::cmdCalibrate);
    inspect(windowRegistry.calibrateWindow.load(), "calibrate");
    command(msg::cmdRunView);
    inspect(windowRegistry.runViewWindow.load(), "run_view");
    command(msg::cmdAbout);
    inspect(windowRegistry.infoWindow.load(), "about");
    // The timeout is reported to the main window directly, so the error window can be shown
    // without a device.
    ui::sendMessage(main, ui::WM_USER, msg::deviceTimeout, 1);
    driving::settle();
    inspect(windowRegistry.errorWindow.load(), "error");
    EXPECT_TRUE(view->widgetFor(ui::dlgItem(windowRegistry.errorWindow.load(), 5000))
                    ->accessibleName()
                    .startsWith(QStringLiteral("Pump communication Timeout Error")))
        << "a screen reader says the text shown, not the template's";
    // Only the picture is taken here; the main window does not go through the checks of inspect().
    save(view->widgetFor(main), "main_window");
}

TEST_F(ProgramWindows, MethodWindowInBothHeights) {
    ui::input::closeBox(windowRegistry.testWindow.load());
    command(msg::cmdNewMethod);
    const ui::Handle method = windowRegistry.methodWindow.load();
    ASSERT_NE(method, ui::nullHandle);
    driving::settle();
    ui::input::click(ui::dlgItem(method, 4101)); // Aspirate
    ui::input::editText(ui::dlgItem(method, 4106), "10");
    ui::input::editText(ui::dlgItem(method, 4107), "100");
    ui::input::click(ui::dlgItem(method, 4111)); // Dn
    driving::settle();
    ui::input::click(ui::dlgItem(method, 4104)); // Multi-Pos.
    ui::input::editText(ui::dlgItem(method, 4108), "5");
    driving::settle();
    // The editing layout has to be inspected before End Edit is clicked, because that click
    // changes the window to its short height.
    inspect(method, "method_edit");
    ui::input::click(ui::dlgItem(method, 4100)); // End Edit
    driving::settle();
    // Compared with the height the program itself keeps in screen, not with a fixed number.
    EXPECT_EQ(ui::windowRect(method).height(), screen.methodWindowShortHeight);
    inspect(method, "method");
}

} // namespace
