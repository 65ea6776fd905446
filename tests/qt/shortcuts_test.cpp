// The desktop shortcuts beside the program's menu, pressed as the window
// system delivers keys (QTest on the QWindow, through Qt's shortcut map), while a dialog of the
// program is the active window: each reaches the main window procedure as its
// menu command; Ctrl+Q as the close box. The menu texts stay as they are.
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

#include "qt/view_fixture.h"
#include "resources/main_menu.h"

namespace {

using namespace viewtest;

class Shortcuts : public ::testing::Test {
  protected:
    void SetUp() override {
        state() = State{};
        ui::initialise();
        view = std::make_unique<ui::qt::QtView>();
        ui::setView(view.get());
        ui::installDialogTemplates(templates);
        main = ui::createMainWindow("dosel-shortcut-test", "Shortcut test", resources::mainMenu(), mainProc,
                                    ui::Rect{0, 0, 640, 480});
        ui::showWindow(main);
        dialog = ui::createDialog("QTVIEWTEST", main, dialogProc);
        driving::settle();
        QWidget* active = view->widgetFor(dialog);
        active->activateWindow();
        ASSERT_TRUE(driving::waitFor([active] { return QApplication::activeWindow() == active; }));
        state().received.clear();
    }
    void TearDown() override {
        ui::shutdown();
        ui::setView(nullptr);
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::headless::reset();
    }
    // Press and release, as the window system hands them to the active window.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(view->widgetFor(dialog)->windowHandle(), key, modifiers);
        driving::settle();
    }
    std::vector<std::pair<unsigned, unsigned>> mainReceived() const {
        std::vector<std::pair<unsigned, unsigned>> out;
        for (const Received& r : state().received)
            if (r.window == main) out.emplace_back(r.message, r.id);
        return out;
    }

    std::unique_ptr<ui::qt::QtView> view;
    ui::Handle main = ui::nullHandle;
    ui::Handle dialog = ui::nullHandle;
};

TEST_F(Shortcuts, EachReachesTheMainWindowAsItsMenuCommand) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        unsigned message;
        unsigned command;
    } const cases[] = {
        {Qt::Key_N, Qt::ControlModifier, ui::WM_COMMAND, 106},
        {Qt::Key_O, Qt::ControlModifier, ui::WM_COMMAND, 103},
        {Qt::Key_S, Qt::ControlModifier, ui::WM_COMMAND, 104},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, ui::WM_COMMAND, 105},
        {Qt::Key_F1, Qt::NoModifier, ui::WM_COMMAND, 109},
        {Qt::Key_Q, Qt::ControlModifier, ui::WM_CLOSE, 0},
    };
    for (const Case& c : cases) {
        state().received.clear();
        press(c.key, c.modifiers);
        EXPECT_EQ(mainReceived(), (std::vector<std::pair<unsigned, unsigned>>{{c.message, c.command}}))
            << QKeySequence(c.key | c.modifiers).toString().toStdString();
    }
}

// The original menu's items keep their texts and mnemonics, in their order,
// whatever items stand beside them.
TEST_F(Shortcuts, TheMenuTextsAndMnemonicsStay) {
    auto* frame = qobject_cast<QMainWindow*>(view->widgetFor(main));
    ASSERT_NE(frame, nullptr);
    const std::vector<std::pair<QString, QStringList>> original{
        {QStringLiteral("&Method"), {"&New", "&Open", "&Save", "Save &as..."}},
        {QStringLiteral("&Utility"), {"&Test", "&Setup", "&Initialize Pump", "&Terminal", "Status"}},
    };
    for (const auto& [menuText, items] : original) {
        QStringList shown;
        for (QAction* menu : frame->menuBar()->actions())
            if (menu->text() == menuText)
                for (QAction* item : menu->menu()->actions()) shown << item->text();
        qsizetype at = 0;
        for (const QString& item : items) {
            at = shown.indexOf(item, at);
            EXPECT_GE(at, 0) << menuText.toStdString() << " > " << item.toStdString() << " in "
                             << shown.join(", ").toStdString();
        }
    }
}

} // namespace
