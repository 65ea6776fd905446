// The layer's windows through the Qt view: geometry, the notifications the
// operator's input raises (and the program's changes do not), Escape and the
// close box, painting, and screenshots.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "platform/qt/balloon.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/window_table.h"
#include "qt/view_fixture.h"

namespace viewtest {
namespace {

using driving::keyClick;
using driving::keyClicks;
using driving::mouseClick;

// Adds nothing to ViewFixture but the name the tests are grouped under. Googletest makes a fresh
// fixture object for each test, so no member carries over from one to the next.
class QtViewTest : public ViewFixture {};

// Gives the name that metaObject()->className() must report for a control's kind. The styles
// matter for one kind only: an edit is a QPlainTextEdit with multiLine and a QLineEdit without it.
const char* widgetClassFor(const ui::detail::WindowRecord& c) {
    switch (c.kind) {
    case K::Text: return "QLabel";
    case K::GroupBox: return "QGroupBox";
    case K::Edit: return (c.styles & multiLine) ? "QPlainTextEdit" : "QLineEdit";
    case K::PushButton: return "QPushButton";
    case K::CheckBox: return "QCheckBox";
    // className() reports the name with its namespaces, so a plain QRadioButton would fail the
    // comparison.
    case K::RadioButton: return "ui::qt::GroupedRadioButton";
    case K::DropDownList: return "QComboBox";
    case K::ListBox: return "QListWidget";
    case K::ProgressBar: return "QProgressBar";
    }
    // A kind that the switch does not list ends here; no widget class has an empty name, so the
    // comparison fails rather than passing it by.
    return "";
}

// Walks the dialog's child records and the templates in step, so child i must come from template
// i. After the loop, single controls are checked for what their styles and initial contents should
// have set.
TEST_F(QtViewTest, DialogOpensWithEveryControlAtItsTemplateGeometry) {
    QWidget* d = dialogWidget();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle(), "Qt view test");
    EXPECT_EQ(d->parentWidget(), widget(main)) << "owned by the main window";
    EXPECT_TRUE(d->windowFlags() & Qt::WindowCloseButtonHint);
    // The main window's client area starts below frame, caption and menu; the
    // dialog's below its own frame and caption.
    EXPECT_EQ(d->geometry(), QRect(3 + 15 + 3, 23 + 20 + 16 + 23, ui::dluToPixelsX(260), ui::dluToPixelsY(170)));

    const ui::detail::WindowRecord* record = ui::detail::find(dialog);
    // An ASSERT, because the loop uses the template's index on the children and must not run past
    // their end.
    ASSERT_EQ(record->children.size(), everyKind.size());
    for (std::size_t i = 0; i < everyKind.size(); ++i) {
        const ui::ControlTemplate& t = everyKind[i];
        const ui::detail::WindowRecord* c = ui::detail::find(record->children[i]);
        QWidget* w = widget(c->handle);
        SCOPED_TRACE(std::string(t.text) + " / " + std::string(t.accessibleName));
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), widgetClassFor(*c));
        EXPECT_EQ(w->parentWidget(), d);
        EXPECT_TRUE(w->isVisible());
        // The height is the difference of two converted edges, not the converted cy. Where the
        // conversion rounds, the two can differ by a pixel, and controls that touch in the
        // template would then no longer meet. The width below is worked out the same way.
        int height = ui::dluToPixelsY(t.y + t.cy) - ui::dluToPixelsY(t.y);
        if (t.kind == K::DropDownList) height = ui::dluToPixelsY(13); // closed; the template's is dropped
        if (t.kind == K::ListBox) {
            // Whole rows only, as a native list box.
            const auto* list = static_cast<QListWidget*>(w);
            // The frame is drawn at the top and at the bottom, so it counts twice.
            const int frame = 2 * list->frameWidth();
            // What is left inside the frame must divide evenly into rows. With rows of 16 pixels
            // and a frame of 1, a height of 50 passes (48 is three rows) and 52 does not.
            EXPECT_EQ((w->height() - frame) % list->sizeHintForRow(0), 0);
            // Rounding to whole rows may cost less than one row. With the same rows and a template
            // height of 60, the list must be taller than 44, so 50 passes and 34 does not.
            EXPECT_GT(w->height(), height - list->sizeHintForRow(0));
            // The list's height is settled by the two checks above; taking it over leaves its
            // position and width for the comparison below.
            height = w->height();
        }
        EXPECT_EQ(w->geometry(), QRect(ui::dluToPixelsX(t.x), ui::dluToPixelsY(t.y),
                                       ui::dluToPixelsX(t.x + t.cx) - ui::dluToPixelsX(t.x), height));
        if (!t.accessibleName.empty()) {
            EXPECT_EQ(w->accessibleName().toStdString(), t.accessibleName);
        }
    }

    EXPECT_EQ(control<QLineEdit>(idFlowRate)->text(), "10");
    // The mask drops the vertical alignment bits, which are not at issue here.
    EXPECT_EQ(control<QLineEdit>(idFlowRate)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(control<QLabel>(301)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(control<QLabel>(302)->text(), "Right & left");
    EXPECT_EQ(control<QPushButton>(idDispense)->accessibleName(), "Dispense");
    // Qt makes a push button in a QDialog auto-default, and Enter typed in an edit would then
    // press it. Both flags must be off for Enter to press nothing.
    EXPECT_FALSE(control<QPushButton>(idDispense)->autoDefault());
    EXPECT_FALSE(control<QPushButton>(idDispense)->isDefault());
    // Qt's own exclusivity would join all the radio buttons of one parent into a single group,
    // whatever groups the dialog has.
    EXPECT_FALSE(control<QRadioButton>(idIn)->autoExclusive());
    EXPECT_TRUE(control<QRadioButton>(idIn)->isChecked());
    EXPECT_FALSE(control<QComboBox>(idUnit)->isEditable());
    EXPECT_EQ(control<QComboBox>(idUnit)->currentText(), "uL");
    EXPECT_TRUE(control<QPlainTextEdit>(idLog)->isReadOnly());
    QListWidget* steps = control<QListWidget>(idSteps);
    ASSERT_EQ(steps->count(), 3);
    EXPECT_EQ(steps->item(0)->text(), "a-step");
    // QFontInfo tells which font is really in use, where QFont would only repeat what was asked
    // for.
    EXPECT_TRUE(QFontInfo(steps->font()).fixedPitch());
    EXPECT_FALSE(QFontInfo(control<QLineEdit>(idFlowRate)->font()).fixedPitch());
}

TEST_F(QtViewTest, DialogWithoutSystemMenuHasNoCloseBox) {
    const ui::Handle busy = ui::createDialog("QTVIEWBUSY", main, dialogProc);
    ASSERT_NE(widget(busy), nullptr);
    EXPECT_FALSE(widget(busy)->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(widget(busy)->windowFlags() & Qt::WindowTitleHint);
}

// The refused key and the digit after it stay out ("102", never "1025"), and
// the balloon says why at the field.
TEST_F(QtViewTest, OperatorTypingRaisesEnChangeAndKeepsToDigitsVisibly) {
    QLineEdit* rate = control<QLineEdit>(idFlowRate);
    // The field starts as "10". The 2 makes it "102" and raises the one EN_CHANGE; the x is
    // refused and brings up the balloon; the 5 is a digit but is dropped too, because it follows a
    // refused key.
    keyClicks(rate, "2x5");
    EXPECT_EQ(ui::windowText(item(idFlowRate)), "102");
    EXPECT_EQ(rate->text(), "102");
    EXPECT_EQ(count(idFlowRate, ui::EN_CHANGE), 1);
    const QLabel* balloon = ui::qt::balloonAt(rate);
    ASSERT_NE(balloon, nullptr);
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(balloon->text(), "You can only type a number here\nPress Backspace to type on");
    // Backspace works as usual, taking the 2 away again, and also puts the balloon away.
    keyClick(rate, Qt::Key_Backspace);
    EXPECT_EQ(rate->text(), "10");
    // The pointer from before is used again, so the balloon has to be hidden here, not deleted at
    // once.
    EXPECT_FALSE(balloon->isVisible());
}

// A change made by the program travels to the widget, whose own change signal must not come back
// as a second notification. Settling before the count gives a late echo time to show up.
TEST_F(QtViewTest, ProgramTextChangesRaiseOneEnChangeAndNoEcho) {
    ui::setWindowText(item(idFlowRate), "42");
    driving::settle();
    EXPECT_EQ(control<QLineEdit>(idFlowRate)->text(), "42");
    EXPECT_EQ(count(idFlowRate, ui::EN_CHANGE), 1);

    // Leaves nothing selected, so each replaceSelection inserts text instead of overwriting some.
    // Two calls therefore give two lines and two EN_CHANGE.
    ui::setSelection(item(idLog), -1, -1);
    ui::replaceSelection(item(idLog), "line 1\r\n");
    ui::replaceSelection(item(idLog), "line 2\r\n");
    driving::settle();
    // The layer's text ends its lines with \r\n, the widget's with \n alone.
    EXPECT_EQ(control<QPlainTextEdit>(idLog)->toPlainText(), "line 1\nline 2\n");
    EXPECT_EQ(count(idLog, ui::EN_CHANGE), 2);
}

TEST_F(QtViewTest, FocusLeavingAnEditRaisesKillFocus) {
    // Qt gives keyboard focus only to a widget in the active window, so without this the click
    // below could not bring hasFocus() about.
    ASSERT_TRUE(driving::activate(dialogWidget()));
    QLineEdit* rate = control<QLineEdit>(idFlowRate);
    mouseClick(rate);
    ASSERT_TRUE(driving::waitFor([&] { return rate->hasFocus(); }));
    EXPECT_EQ(ui::focus(), item(idFlowRate));
    // Gaining the focus must not count, so that the 1 further down belongs to the Tab key alone.
    EXPECT_EQ(count(idFlowRate, ui::EN_KILLFOCUS), 0);

    keyClick(rate, Qt::Key_Tab);
    ASSERT_TRUE(driving::waitFor([&] { return !rate->hasFocus(); }));
    EXPECT_NE(ui::focus(), item(idFlowRate));
    EXPECT_EQ(count(idFlowRate, ui::EN_KILLFOCUS), 1);
    // The text did not change: Qt's editingFinished would have said nothing here.
    EXPECT_EQ(count(idFlowRate, ui::EN_CHANGE), 0);

    // The program's focus moves show on screen.
    ui::setFocus(item(idFlowRate));
    EXPECT_TRUE(driving::waitFor([&] { return rate->hasFocus(); }));
}

TEST_F(QtViewTest, ListChoicesRaiseSelChangeButSetCurSelDoesNot) {
    QComboBox* unit = control<QComboBox>(idUnit);
    // The list stands at entry 0, "uL", so Down chooses entry 1, as an operator's choice.
    keyClick(unit, Qt::Key_Down);
    EXPECT_EQ(count(idUnit, ui::CBN_SELCHANGE), 1);
    EXPECT_EQ(ui::curSel(item(idUnit)), 1);
    ui::setCurSel(item(idUnit), 2);
    driving::settle();
    EXPECT_EQ(unit->currentIndex(), 2);
    // Still 1: the move to entry 2 reached the widget without being reported as a choice.
    EXPECT_EQ(count(idUnit, ui::CBN_SELCHANGE), 1);

    QListWidget* steps = control<QListWidget>(idSteps);
    // An item view takes its mouse events on the viewport, and visualItemRect() is in viewport
    // coordinates; a click sent to the list itself would miss the item.
    mouseClick(steps->viewport(), steps->visualItemRect(steps->item(2)).center());
    ASSERT_TRUE(driving::waitFor([&] { return count(idSteps, ui::LBN_SELCHANGE) == 1; }));
    EXPECT_EQ(ui::curSel(item(idSteps)), 2);
    ui::setCurSel(item(idSteps), 0);
    driving::settle();
    EXPECT_EQ(steps->currentRow(), 0);
    EXPECT_EQ(count(idSteps, ui::LBN_SELCHANGE), 1);
}

TEST_F(QtViewTest, ClicksRaiseBnClickedAndProgramChecksDoNot) {
    QCheckBox* fixed = control<QCheckBox>(idFixedVolume);
    mouseClick(fixed);
    EXPECT_EQ(count(idFixedVolume, ui::BN_CLICKED), 1);
    EXPECT_TRUE(ui::isChecked(item(idFixedVolume)));
    EXPECT_TRUE(fixed->isChecked());
    // No settling follows: the widget must show the program's change as soon as the call returns.
    ui::setCheck(item(idFixedVolume), false);
    EXPECT_FALSE(fixed->isChecked());
    EXPECT_EQ(count(idFixedVolume, ui::BN_CLICKED), 1);

    QRadioButton* in = control<QRadioButton>(idIn);
    QRadioButton* out = control<QRadioButton>(idOut);
    // idIn is the one set at the start, so this click has to clear it in the layer's state as well
    // as on the widget.
    mouseClick(out);
    EXPECT_EQ(count(idOut, ui::BN_CLICKED), 1);
    EXPECT_TRUE(ui::isChecked(item(idOut)));
    EXPECT_FALSE(ui::isChecked(item(idIn)));
    EXPECT_TRUE(out->isChecked());
    EXPECT_FALSE(in->isChecked());
    // A radio button that is on stays on when clicked again.
    mouseClick(out);
    // The state does not change, but the click is still reported, which makes two.
    EXPECT_EQ(count(idOut, ui::BN_CLICKED), 2);
    EXPECT_TRUE(out->isChecked());

    mouseClick(control<QPushButton>(idDispense));
    EXPECT_EQ(count(idDispense, ui::BN_CLICKED), 1);
}

TEST_F(QtViewTest, EscapeAndCloseBoxCancelAndTheWindowStays) {
    keyClick(control<QLineEdit>(idFlowRate), Qt::Key_Escape);
    // Both ways of cancelling arrive as a command with the id IDCANCEL and notification code 0.
    // The dialog procedure decides what follows; as long as it destroys nothing, the close box
    // must leave the widget on screen.
    EXPECT_EQ(count(ui::IDCANCEL, 0), 1);
    dialogWidget()->close();
    driving::settle();
    EXPECT_EQ(count(ui::IDCANCEL, 0), 2);
    EXPECT_TRUE(ui::isWindow(dialog));
    EXPECT_TRUE(dialogWidget()->isVisible());

    // A procedure that destroys itself takes the widget with it.
    state().destroyOnCancel = true;
    // QPointer turns null when its widget is deleted, so it can be compared afterwards where a
    // plain pointer would dangle.
    QPointer<QWidget> gone = dialogWidget();
    gone->close();
    // A widget given to deleteLater() waits for the event loop, which does not run here; this
    // carries out the waiting deletions now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(ui::isWindow(dialog));
    EXPECT_EQ(gone, nullptr);
}

TEST_F(QtViewTest, MenuItemsAndTheMainCloseBoxReachTheMainProcedure) {
    auto* frame = qobject_cast<QMainWindow*>(widget(main));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->windowTitle(), "Qt view test main");
    QList<QAction*> menus = frame->menuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->text(), "&Method");
    // The second entry of the menu, which carries command id 103.
    menus[0]->menu()->actions().at(1)->trigger();
    frame->close();
    driving::settle();
    // Exactly two messages, in the order they were caused; an ASSERT because both are indexed
    // below.
    ASSERT_EQ(state().received.size(), 2u);
    EXPECT_EQ(state().received[0].message, ui::WM_COMMAND);
    EXPECT_EQ(state().received[0].id, 103u);
    EXPECT_EQ(state().received[1].message, ui::WM_CLOSE);
    EXPECT_TRUE(frame->isVisible()) << "the procedure did not destroy it";
}

// Lives at namespace scope so that the hook needs no capture and refers to nothing on the test's
// stack.
std::vector<int> keysSeen;

TEST_F(QtViewTest, EveryKeyPressReachesTheKeyRuleOnce) {
    keysSeen.clear();
    ui::setKeyDownHook([](int key) { keysSeen.push_back(key); });
    // Enter is ignored by the edit and travels on to the dialog: still one key.
    keyClick(control<QLineEdit>(idFlowRate), Qt::Key_Return);
    // The rule is given the key, not the character: typing "a" reports 'A'. It also hears of a
    // letter that the digits-only field refuses.
    keyClick(control<QLineEdit>(idFlowRate), Qt::Key_A, "a");
    EXPECT_EQ(keysSeen, (std::vector<int>{ui::VK_RETURN, 'A'}));
    EXPECT_EQ(count(idDispense, ui::BN_CLICKED), 0) << "Enter pressed no button";
}

// grab() paints the widget and its children on the spot, so a picture includes any repaint still
// pending.
QImage picture(QWidget* w) { return w->grab().toImage(); }

TEST_F(QtViewTest, LampsArePaintedAboveTheBackgroundAndKeptWhenNotRedrawn) {
    QImage shown = picture(dialogWidget());
    // This point lies inside the first lamp, and (50, 242) inside the second.
    EXPECT_EQ(shown.pixelColor(20, 242), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(firstLamp.left, firstLamp.top), QColor(0, 0, 0)) << "outline";
    // Right and bottom are exclusive: the last outline pixel is one short of them, and the pixel
    // at the corner itself is already background.
    EXPECT_EQ(shown.pixelColor(firstLamp.right - 1, firstLamp.bottom - 1), QColor(0, 0, 0));
    EXPECT_NE(shown.pixelColor(firstLamp.right, firstLamp.bottom), QColor(0, 0, 0));
    EXPECT_EQ(shown.pixelColor(50, 242), QColor(0, 0, 255));

    state().firstLampColour = {0, 255, 0};
    // From here on the procedure leaves the second lamp out, so blue at (50, 242) can only come
    // from the picture kept from before. Only the first lamp's rectangle is invalidated, without
    // erasing.
    state().drawSecondLamp = false;
    ui::invalidateRect(dialog, &firstLamp, false);
    shown = picture(dialogWidget());
    EXPECT_EQ(shown.pixelColor(20, 242), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(50, 242), QColor(0, 0, 255)) << "what was not redrawn keeps its picture";
}

TEST_F(QtViewTest, ProgramChangesAreMirrored) {
    ui::enableWindow(item(idDispense), false);
    ui::setReadOnly(item(idFlowRate), true);
    ui::stepProgress(item(idProgress));
    ui::addString(item(idSteps), "aa-step");
    ui::setWindowText(item(idFixedVolume), "Fixed");
    ui::setWindowText(dialog, "Renamed");
    // The window rectangle includes the frame and caption. Moving only its bottom edge by 100
    // leaves those as they are, so the whole 100 goes to the client height checked below.
    const ui::Rect outer = ui::windowRect(dialog);
    ui::moveWindow(dialog, ui::Rect{outer.left, outer.top, outer.right, outer.bottom + 100});
    driving::settle();
    EXPECT_FALSE(control<QPushButton>(idDispense)->isEnabled());
    EXPECT_TRUE(control<QLineEdit>(idFlowRate)->isReadOnly());
    EXPECT_EQ(control<QProgressBar>(idProgress)->value(), 2);
    // The list already held three steps; index 1, not 3, shows that the new one was sorted in
    // behind "a-step" and not appended.
    EXPECT_EQ(control<QListWidget>(idSteps)->item(1)->text(), "aa-step");
    EXPECT_EQ(control<QCheckBox>(idFixedVolume)->text(), "Fixed");
    EXPECT_EQ(dialogWidget()->windowTitle(), "Renamed");
    EXPECT_EQ(dialogWidget()->height(), ui::dluToPixelsY(170) + 100);

    // The operator can no longer use what the program turned off.
    mouseClick(control<QPushButton>(idDispense));
    keyClicks(control<QLineEdit>(idFlowRate), "9");
    EXPECT_EQ(count(idDispense, ui::BN_CLICKED), 0);
    EXPECT_EQ(ui::windowText(item(idFlowRate)), "10");

    // A control made while the dialog is already open must get a visible widget too. ui::Rect
    // holds edges and QRect a size: 300 - 100 gives the width 200, and 252 - 232 the height 20.
    const ui::Handle bar = ui::createProgressBar(dialog, ui::Rect{100, 232, 300, 252});
    ASSERT_NE(widget(bar), nullptr);
    EXPECT_EQ(widget(bar)->geometry(), QRect(100, 232, 200, 20));
    EXPECT_TRUE(widget(bar)->isVisible());
}

TEST_F(QtViewTest, ScreenshotsOfTheTestDialogs) {
    const QString folder = QStringLiteral(DOSEL_SCREENSHOT_DIR);
    // mkpath() also succeeds when the folder is already there, so repeated runs pass.
    ASSERT_TRUE(QDir().mkpath(folder));
    ui::setWindowText(item(idLog), "line 1\r\nline 2\r\n");
    ui::setCurSel(item(idSteps), 1);
    ui::stepProgress(item(idProgress));
    const ui::Handle busy = ui::createDialog("QTVIEWBUSY", main, dialogProc);
    driving::settle();
    EXPECT_TRUE(picture(dialogWidget()).save(folder + QStringLiteral("/qt_view_test_dialog.png")));
    EXPECT_TRUE(picture(widget(busy)).save(folder + QStringLiteral("/qt_view_busy_dialog.png")));
    EXPECT_TRUE(picture(widget(main)).save(folder + QStringLiteral("/qt_view_main_window.png")));
}

} // namespace
} // namespace viewtest
