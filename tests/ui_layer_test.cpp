// The window layer on its headless form: handles, queue, sent messages across
// threads, the controls' notifications and painting.
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/headless.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/view.h"
#include "platform/ui/ui.h"

namespace {

using namespace ui;
using K = ControlKind;

// After the id and the text come left, top, width and height in dialog units. The three radio
// buttons form one group, opened by groupStart on the first, and the tests address the controls by
// the ids given here.
constexpr std::array<ControlTemplate, 11> controls{{
    {K::Edit, 10, "", 5, 5, 40, 12, style::border},
    {K::Edit, 11, "", 5, 20, 40, 12, style::digitsOnly},
    {K::Edit, 12, "", 5, 35, 100, 40, style::multiLine},
    {K::DropDownList, 20, "", 60, 5, 40, 100, style::vScroll},
    {K::ListBox, 21, "", 60, 20, 80, 60, style::sorted | style::notify},
    {K::CheckBox, 30, "Tick", 5, 80, 40, 12},
    {K::RadioButton, 31, "One", 5, 95, 40, 10, style::groupStart},
    {K::RadioButton, 32, "Two", 5, 105, 40, 10},
    {K::RadioButton, 33, "Three", 5, 115, 40, 10},
    {K::PushButton, 40, "Go", 60, 95, 30, 12},
    {K::Text, -1, "label", 60, 110, 30, 10},
}};
constexpr DialogTemplate testDialog{"TESTDIALOG", "Probe", 10, 10, 200, 140, style::caption | style::systemMenu, controls};
// Holds a pointer to the template, not a copy. It can be constexpr because testDialog has static
// storage and so a constant address.
constexpr std::array<const DialogTemplate*, 1> templates{&testDialog};

// One WM_COMMAND as the dialog received it: the low word of wParam is the control's id and the
// high word its notification.
struct Seen {
    unsigned message;
    unsigned code; // low word of wParam
    unsigned notification;
};

std::vector<Seen> seen;
// Atomic, as are the flags the tests share with their sender threads, because this layer is
// exercised from more than one thread.
std::atomic<int> userMessages{0};
std::thread::id handledOn;
// Makes probeProc act as an owner that clears a full edit field; off unless a test asks for it.
bool cutOnMaxText = false;

// Window procedure of the test dialog. It records commands in the order they arrive and answers
// WM_USER with 40 plus the low word, so a sender of 2 gets 42 and can tell a handled message from
// the 0 that a closed window gives.
LResult probeProc(Handle window, unsigned message, WParam wParam, LParam) {
    switch (message) {
    case WM_COMMAND:
        seen.push_back({message, lowWord(wParam), highWord(wParam)});
        if (cutOnMaxText && highWord(wParam) == EN_MAXTEXT) {
            const Handle edit = dlgItem(window, static_cast<int>(lowWord(wParam)));
            // 0 to -1 selects the whole text, so the cut empties the field while the insertion
            // that ran into the limit is still under way.
            setSelection(edit, 0, -1);
            cut(edit);
        }
        return 0;
    case WM_USER:
        handledOn = std::this_thread::get_id();
        ++userMessages;
        return 40 + static_cast<LResult>(lowWord(wParam));
    case WM_PAINT:
        drawRectangle(window, Rect{1, 1, 11, 11}, Color{0, 255, 0});
        return 0;
    default: return 0;
    }
}

class UiLayer : public ::testing::Test {
protected:
    // The templates have to be installed before the dialog is created by name. `seen` is cleared
    // once more afterwards, so that anything raised during creation does not count in a test.
    void SetUp() override {
        initialise();
        installDialogTemplates(templates);
        seen.clear();
        userMessages = 0;
        cutOnMaxText = false;
        dialog = createDialog("TESTDIALOG", nullHandle, probeProc);
        ASSERT_NE(dialog, nullHandle);
        seen.clear();
    }
    // The shutdown test has already called shutdown() when it gets here, so a second call must do
    // no harm.
    void TearDown() override {
        shutdown();
        headless::reset();
    }
    Handle item(int id) const { return dlgItem(dialog, id); }
    // Gives one control's notifications in the order they arrived. Any command id will do, also
    // IDCANCEL, for which the template has no control.
    std::vector<unsigned> notificationsFrom(int id) const {
        std::vector<unsigned> codes;
        for (const Seen& s : seen)
            if (s.message == WM_COMMAND && s.code == static_cast<unsigned>(id)) codes.push_back(s.notification);
        return codes;
    }

    Handle dialog = nullHandle;
};

// Posting to the closed dialog fails and sending gives 0 instead of 41. Only the message to the
// new window is handled, which leaves the count at 1.
TEST_F(UiLayer, HandlesAreNeverReusedAndMessagesToClosedWindowsAreLost) {
    destroyWindow(dialog);
    const Handle again = createDialog("TESTDIALOG", nullHandle, probeProc);
    EXPECT_NE(again, dialog);
    EXPECT_FALSE(postMessage(dialog, WM_USER, 1, 0));
    EXPECT_EQ(sendMessage(dialog, WM_USER, 1, 0), 0);
    EXPECT_TRUE(postMessage(again, WM_USER, 1, 0));
    headless::pumpMessages();
    EXPECT_EQ(userMessages.load(), 1);
    EXPECT_EQ(createDialog("NOSUCHTEMPLATE", nullHandle, probeProc), nullHandle);
}

// Posting only queues: the count stays 0 until pumpMessages() runs, whose result is the number of
// messages it handled.
TEST_F(UiLayer, PostedMessagesAreHandledInOrderOnThePump) {
    for (unsigned code : {3u, 1u, 2u}) postMessage(dialog, WM_USER, code, 0);
    EXPECT_EQ(userMessages.load(), 0);
    EXPECT_EQ(headless::pumpMessages(), 3);
    EXPECT_EQ(userMessages.load(), 3);
}

// The responder runs while messageBox() is still open on the UI thread, and from there a second
// thread sends. The answer 42 shows that probeProc ran, and handledOn that it ran on the UI thread
// and not on the sender's.
TEST_F(UiLayer, SendFromAnotherThreadWaitsForTheUiThreadAlsoInsideAMessageBox) {
    std::atomic<LResult> answer{0};
    std::atomic<bool> finished{false};
    headless::setBoxResponder([&](const headless::ShownBox&) {
        // A modal box keeps serving sent messages, as a nested loop does.
        std::thread sender([&] {
            answer = sendMessage(dialog, WM_USER, 2, 0);
            finished = true;
            // Called after the flag is set, so that the waiting pumpUntil() looks at its condition
            // again.
            wakeWaitingUiThread();
        });
        // Pumping comes before the join. Joining at once would block the very thread that has to
        // answer the send, and neither would go on.
        EXPECT_TRUE(headless::pumpUntil([&] { return finished.load(); }, 5000));
        sender.join();
        return IDOK;
    });
    messageBox(dialog, "busy", "fyi");
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST_F(UiLayer, BoxAskedForOnAnotherThreadIsShownByTheUiThread) {
    std::thread::id shownOn;
    headless::setBoxResponder([&](const headless::ShownBox&) {
        shownOn = std::this_thread::get_id();
        return IDYES;
    });
    // 0 means no answer yet; the wait below relies on IDYES being another value.
    std::atomic<int> result{0};
    std::thread asker([&] {
        result = messageBox(nullHandle, "Fatal Communication Error", "", BoxButtons::YesNoCancel);
        wakeWaitingUiThread();
    });
    ASSERT_TRUE(headless::pumpUntil([&] { return result.load() != 0; }, 5000));
    asker.join();
    EXPECT_EQ(result.load(), IDYES);
    EXPECT_EQ(shownOn, std::this_thread::get_id());
    ASSERT_EQ(headless::shownBoxes().size(), 1u);
    EXPECT_EQ(headless::shownBoxes()[0].text, "Fatal Communication Error");
    EXPECT_EQ(headless::shownBoxes()[0].caption, "");
}

// Nothing pumps here, so the send stays unanswered until shutdown() releases it. The count of 0
// shows that it was let go without being handled.
TEST_F(UiLayer, SendsFromOtherThreadsAreReleasedAtShutdown) {
    std::atomic<bool> finished{false};
    std::thread sender([&] {
        sendMessage(dialog, WM_USER, 1, 0);
        finished = true;
    });
    // Gives the sender time to be waiting inside sendMessage() before the layer is shut down.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shutdown(); // answers whatever waits, so no thread stays blocked on a gone UI
    sender.join();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(userMessages.load(), 0);
}

// The program's text raises only EN_CHANGE. Typing first brings the focus, hence EN_SETFOCUS
// before the second EN_CHANGE, and moving to the other field adds EN_KILLFOCUS.
TEST_F(UiLayer, EditRaisesChangeForProgramAndOperatorAndKillFocusOnLeaving) {
    setWindowText(item(10), "12");
    input::type(item(10), "3");
    EXPECT_EQ(windowText(item(10)), "123");
    input::focusOn(item(11));
    EXPECT_EQ(notificationsFrom(10), (std::vector<unsigned>{EN_CHANGE, EN_SETFOCUS, EN_CHANGE, EN_KILLFOCUS}));
    EXPECT_EQ(notificationsFrom(11), (std::vector<unsigned>{EN_SETFOCUS}));
}

// A digits-only field never makes a number of its own out of what was typed:
// the character it refuses, and what is typed after it, stay out, and the
// balloon says so until a deletion, the focus leaving or the program's text.
TEST_F(UiLayer, ADigitsOnlyFieldRefusesVisiblyAndNeverJoinsDigitsAcrossARefusal) {
    const Handle field = item(11);
    // The full text of the balloon; its two parts are divided by a line break.
    constexpr std::string_view balloon = "You can only type a number here\nPress Backspace to type on";
    struct Case {
        const char* name;
        const char* typed; // key by key, after the field's start text
        const char* left;
        bool balloonUp;
    };
    const Case cases[] = {
        {"decimal comma", "600,5", "600", true},
        {"decimal point", "2.5", "2", true},
        {"a letter", "1x2", "1", true},
        {"a minus first", "-4", "", true},
        {"digits only", "42", "42", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The program's text also takes down the balloon of the case before, so each case starts
        // with a field that accepts digits.
        setWindowText(field, "");
        input::type(field, c.typed);
        // For "600,5" the comma is refused and the 5 after it dropped, which leaves 600 and not
        // 6005.
        EXPECT_EQ(windowText(field), c.left);
        EXPECT_EQ(balloonText(field), c.balloonUp ? balloon : "");
    }

    // A paste that holds another character is refused whole.
    setWindowText(field, "7");
    // Setting the 7 raised a change of its own, which must not count below.
    seen.clear();
    input::editText(field, "71,5");
    EXPECT_EQ(windowText(field), "7");
    EXPECT_TRUE(notificationsFrom(11).empty()) << "nothing changed, so nothing is raised";

    // A deletion takes the balloon away, and the field takes digits again.
    setWindowText(field, "");
    input::type(field, "60,5");
    // The field holds 60 by now, so 6 is the text after one character was deleted.
    input::editText(field, "6");
    EXPECT_EQ(balloonText(field), "");
    input::type(field, "5");
    EXPECT_EQ(windowText(field), "65");

    // So does leaving the field; the program's own text is never refused.
    input::type(field, ".");
    // The balloon has to be up first, or finding it gone after the focus moves would prove
    // nothing.
    ASSERT_EQ(balloonText(field), balloon);
    input::focusOn(item(10));
    EXPECT_EQ(balloonText(field), "");
    input::type(field, "1");
    EXPECT_EQ(windowText(field), "651");
    input::type(field, "x");
    setWindowText(field, "-4");
    EXPECT_EQ(windowText(field), "-4");
    EXPECT_EQ(balloonText(field), "");
}

// The limit of 3 cuts the operator's text to "abc" and raises EN_MAXTEXT before any other
// notification. The program may go past the limit, and a read-only field ignores the operator
// altogether.
TEST_F(UiLayer, TheTextLimitAppliesToTheOperatorOnly) {
    setTextLimit(item(10), 3);
    input::editText(item(10), "abcdef");
    EXPECT_EQ(windowText(item(10)), "abc");
    EXPECT_EQ(notificationsFrom(10).front(), EN_MAXTEXT);
    setWindowText(item(10), "longer than the limit");
    EXPECT_EQ(windowText(item(10)), "longer than the limit");
    setReadOnly(item(10), true);
    input::editText(item(10), "x");
    EXPECT_EQ(windowText(item(10)), "longer than the limit");
}

// The second text would make 12 characters where 10 fit. EN_MAXTEXT reaches the owner before
// anything is cut off, it moves the old text to the clipboard, and the new text then fits whole.
TEST_F(UiLayer, ReplaceSelectionAtTheLimitLetsTheOwnerMakeRoomAndLosesNothing) {
    const Handle log = item(12);
    setTextLimit(log, 10);
    cutOnMaxText = true;
    replaceSelection(log, "123456");
    replaceSelection(log, "abcdef");
    EXPECT_EQ(clipboardText(), "123456");
    EXPECT_EQ(windowText(log), "abcdef");
    cutOnMaxText = false;
    replaceSelection(log, "ghijkl");
    EXPECT_EQ(windowText(log), "abcdefghij") << "what does not fit is cut off";
    const char* insertion = "X";
    setWindowText(log, "ab");
    // An empty selection is just a caret, here between a and b, so nothing is replaced.
    setSelection(log, 1, 1);
    // The message carries the text as a pointer, which has to stay valid until sendMessage()
    // returns.
    sendMessage(log, EM_REPLACESEL, 0, reinterpret_cast<LParam>(insertion));
    EXPECT_EQ(windowText(log), "aXb") << "inserted at the caret";
}

TEST_F(UiLayer, SelectionNotificationsComeFromTheOperatorOnly) {
    for (const char* unit : {"Nanoliter", "Microliter", "Milliliter"}) addString(item(20), unit);
    setCurSel(item(20), 1);
    EXPECT_TRUE(notificationsFrom(20).empty());
    input::choose(item(20), 2);
    EXPECT_EQ(curSel(item(20)), 2);
    EXPECT_EQ(notificationsFrom(20), (std::vector<unsigned>{CBN_SELCHANGE}));
    // There are three rows, so row 7 does not exist; the selection is cleared and not left at 2.
    setCurSel(item(20), 7);
    EXPECT_EQ(curSel(item(20)), -1);
}

// Leading spaces sort before digits, so " 3 c" comes ahead of "10 j". The selection belongs to the
// line and not to the row: " 3 c" moves from row 1 to row 2 when " 2 b" goes in above it, and
// deleting it leaves nothing selected.
TEST_F(UiLayer, SortedListBoxInsertsInOrderAndKeepsTheSelection) {
    const Handle list = item(21);
    for (const char* line : {" 3 c", "10 j", " 1 a"}) addString(list, line);
    setCurSel(list, 1);
    EXPECT_EQ(addString(list, " 2 b"), 1);
    EXPECT_EQ(curSel(list), 2);
    std::vector<std::string> lines;
    for (int i = 0; i < itemCount(list); ++i) lines.push_back(itemText(list, i));
    EXPECT_EQ(lines, (std::vector<std::string>{" 1 a", " 2 b", " 3 c", "10 j"}));
    deleteString(list, 2);
    EXPECT_EQ(curSel(list), -1);
}

// The check box turns over at each click, while clicking a radio button clears the others of its
// group. Both happen without any help from probeProc, which only records the clicks.
TEST_F(UiLayer, AutomaticButtons) {
    input::click(item(30));
    EXPECT_TRUE(isChecked(item(30)));
    input::click(item(30));
    EXPECT_FALSE(isChecked(item(30)));
    input::click(item(31));
    input::click(item(33));
    EXPECT_FALSE(isChecked(item(31)));
    EXPECT_TRUE(isChecked(item(33)));
    setCheck(item(32), true); // the program's own mark raises nothing
    EXPECT_EQ(notificationsFrom(32).size(), 0u);
    EXPECT_EQ(notificationsFrom(30), (std::vector<unsigned>{BN_CLICKED, BN_CLICKED}));
    // A disabled button ignores the click, so not even BN_CLICKED reaches the dialog.
    enableWindow(item(40), false);
    input::click(item(40));
    EXPECT_TRUE(notificationsFrom(40).empty());
}

// Both ways of closing arrive as an IDCANCEL command, hence two. The dialog stays open because
// probeProc only records the command; closing is up to the window's own procedure.
TEST_F(UiLayer, EscapeAndTheCloseBoxBecomeCancelAndTheWindowStays) {
    input::focusOn(item(10));
    input::keyDown(VK_ESCAPE);
    input::closeBox(dialog);
    EXPECT_EQ(notificationsFrom(IDCANCEL).size(), 2u);
    EXPECT_TRUE(isWindow(dialog));
}

TEST_F(UiLayer, KeyHookSeesEveryKeyFirst) {
    // Static, so that the hook can reach it without a capture.
    static int lastKey = 0;
    setKeyDownHook([](int key) { lastKey = key; });
    input::keyDown(VK_RETURN);
    EXPECT_EQ(lastKey, VK_RETURN);
    // Taken out again so that the hook does not outlive this test.
    setKeyDownHook(nullptr);
}

// Two invalidations before pumping lead to one WM_PAINT, which leaves one rectangle in the
// backing. Drawing counts only while WM_PAINT is being handled, so the later call adds nothing.
TEST_F(UiLayer, PaintingKeepsWhatARepaintDoesNotDraw) {
    invalidateRect(dialog, nullptr, false);
    invalidateRect(dialog, nullptr, false);
    headless::pumpMessages();
    EXPECT_EQ(headless::paintCount(dialog), 1) << "invalidations merge into one paint";
    const auto painted = headless::backing(dialog);
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].rect, (Rect{1, 1, 11, 11}));
    EXPECT_EQ(painted[0].fill, (Color{0, 255, 0}));
    drawRectangle(dialog, Rect{2, 2, 4, 4}, Color{}); // outside WM_PAINT: nothing
    EXPECT_EQ(headless::backing(dialog).size(), 1u);
}

TEST_F(UiLayer, GeometryFollowsDialogUnits) {
    const Rect outer = windowRect(dialog);
    // The template gives the inner width of 200 units; the frame adds 6 pixels.
    EXPECT_EQ(outer.width(), dluToPixelsX(200) + 6);
    const Rect edit = windowRect(item(10));
    // Relative to the dialog, not the screen: the dialog's own position of 10, 10 does not enter.
    // Right and bottom are 5 + 40 and 5 + 12 units, converted as edges.
    EXPECT_EQ(edit, (Rect{dluToPixelsX(5), dluToPixelsY(5), dluToPixelsX(45), dluToPixelsY(17)}));
    moveWindow(dialog, Rect{outer.left, outer.top, outer.right, outer.top + 300});
    EXPECT_EQ(windowRect(dialog).height(), 300);
}

} // namespace
