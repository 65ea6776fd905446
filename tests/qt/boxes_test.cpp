// Message boxes and file dialogs of the Qt view, answered as an operator
// would: a timer finds the modal box and presses its button.
#include <atomic>
#include <fstream>
#include <thread>

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "qt/view_fixture.h"
#include "tests/support/scratch_directory.h"

namespace viewtest {
namespace {

class QtBoxesTest : public ViewFixture {
protected:
    // Typed into the name field (selectFile leaves a focused field alone
    // while the folder is still being read), then Open or Save.
    static void typeFileName(QFileDialog* dialogBox, const QString& path) {
        // This is the object name of the line edit in Qt's own file dialog, so the lookup depends
        // on the dialog not being the platform's native one.
        auto* name = dialogBox->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(path);
        // QFileDialog::accept is protected, while the QDialog one is public and virtual; the cast
        // reaches the same override that the Open or Save button runs.
        static_cast<QDialog*>(dialogBox)->accept();
    }

    // Calls `answer` with the modal box once one is up; gives up after a while,
    // so a box that never comes fails the test instead of hanging it.
    template <typename Box>
    void whenModal(std::function<void(Box*)> answer) {
        // Must be called before the box is opened, since the opening call blocks and the timer
        // then fires from the box's own event loop. As a child of the view, the timer cannot
        // outlive it.
        auto* timer = new QTimer(view.get());
        // Shared, because the count has to live on in the timer's callback after this function has
        // returned.
        auto tries = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, answer] {
            // A modal widget of another type counts as a miss, so a wait for a message box can run
            // while a file dialog is still up.
            if (auto* box = qobject_cast<Box*>(QApplication::activeModalWidget())) {
                // The timer is in the middle of its own signal, so it is deleted later and stopped
                // now. Stopping comes before the answer because the answer may run an event loop
                // itself, and another tick there would answer the box a second time.
                timer->deleteLater();
                timer->stop();
                answer(box);
            } else if (++*tries > 300) {
                timer->stop();
                QWidget* modal = QApplication::activeModalWidget();
                ADD_FAILURE() << "no modal " << Box::staticMetaObject.className() << " came up; "
                              << (modal ? modal->metaObject()->className() : "none") << " is up";
            }
        });
        timer->start(10);
    }
};

TEST_F(QtBoxesTest, ButtonsGiveTheirAnswers) {
    struct Case {
        ui::BoxButtons buttons;
        QMessageBox::StandardButton pressed;
        int answer;
    };
    const Case cases[] = {
        {ui::BoxButtons::Ok, QMessageBox::Ok, ui::IDOK},
        {ui::BoxButtons::YesNoCancel, QMessageBox::Yes, ui::IDYES},
        {ui::BoxButtons::YesNoCancel, QMessageBox::No, ui::IDNO},
        {ui::BoxButtons::YesNoCancel, QMessageBox::Cancel, ui::IDCANCEL},
    };
    for (const Case& c : cases) {
        QString text, title;
        QWidget* parent = nullptr;
        // Capturing locals by reference works because messageBox returns only after this callback
        // has pressed a button, so text, title and parent are filled in by the time they are
        // checked.
        whenModal<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            title = box->windowTitle();
            parent = box->parentWidget();
            box->button(c.pressed)->click();
        });
        EXPECT_EQ(ui::messageBox(dialog, "Save changes?", "?", c.buttons), c.answer);
        EXPECT_EQ(text, "Save changes?");
        EXPECT_EQ(title, "?");
        EXPECT_EQ(parent, dialogWidget());
    }
}

TEST_F(QtBoxesTest, EscapeAnswersCancelAndTheKeyRuleDoesNotSeeBoxKeys) {
    // Static so that the hook's lambda can count without capturing anything; reset below because
    // the value would survive a repeated run of the test.
    static int keys = 0;
    keys = 0;
    ui::setKeyDownHook([](int) { ++keys; });
    whenModal<QMessageBox>([](QMessageBox* box) { driving::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(ui::messageBox(ui::nullHandle, "Really?", "", ui::BoxButtons::YesNoCancel), ui::IDCANCEL);
    EXPECT_EQ(keys, 0);
    EXPECT_EQ(count(ui::IDCANCEL, 0), 0) << "Escape in a box cancels no window";
}

// Three threads take part. The asker blocks in messageBox, this thread runs the event loop in
// waitFor and so shows the box, and the timer's callback starts the sender while the box is up.
// The callback presses Yes only after the sent message has been answered, so a UI thread that
// stopped serving during a box would fail the inner wait.
TEST_F(QtBoxesTest, BoxFromAnotherThreadIsShownByTheUiThreadWhichKeepsServing) {
    // In both atomics -1 means that no answer has come yet; the waits poll for any other value.
    std::atomic<int> boxAnswer{-1};
    std::atomic<ui::LResult> sentResult{-1};
    // Declared outside the callback so that it can be joined at the end; destroying a thread that
    // is still joinable would terminate the process.
    std::thread sender;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->text(), "Fatal Communication Error");
        EXPECT_EQ(box->parentWidget(), widget(main)) << "owner unknown: the main window";
        // While the box is up, another thread's sent message is still handled.
        const ui::Handle target = dialog;
        sender = std::thread([&sentResult, target] { sentResult = ui::sendMessage(target, ui::WM_USER, userAnswer, 0); });
        // This has to be a wait that keeps events running: the callback is on the UI thread, and
        // joining the sender here would block the very thread that must handle its message.
        EXPECT_TRUE(driving::waitFor([&] { return sentResult.load() != -1; }));
        box->button(QMessageBox::Yes)->click();
    });
    std::thread asker([&boxAnswer] {
        boxAnswer = ui::messageBox(ui::nullHandle, "Fatal Communication Error", "", ui::BoxButtons::YesNoCancel);
    });
    const bool answered = driving::waitFor([&] { return boxAnswer.load() != -1; }, 5000);
    if (!answered) ui::shutdown(); // lets the waiting threads go
    asker.join();
    // The sender is started only if the box came up, and joining a thread that was never started
    // throws.
    if (sender.joinable()) sender.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(boxAnswer.load(), ui::IDYES);
    EXPECT_EQ(sentResult.load(), answerToUser);
}

TEST_F(QtBoxesTest, FileDialogsGivePathAndTitleAndSaveAsksBeforeOverwriting) {
    ScratchDirectory scratch;
    const QString existing = QDir::current().filePath(QStringLiteral("wash.pmf"));
    // The file has to exist before the save dialog is accepted, otherwise there would be nothing
    // to confirm.
    std::ofstream(existing.toStdString()) << "x";

    whenModal<QFileDialog>([&](QFileDialog* dialogBox) {
        EXPECT_EQ(dialogBox->nameFilters(), QStringList{QStringLiteral("Method files (*.pmf)")});
        typeFileName(dialogBox, existing);
    });
    ui::FileDialogResult opened = ui::openFileDialog(main, "*.pmf");
    EXPECT_TRUE(opened.accepted);
    EXPECT_EQ(opened.path, existing.toStdString());
    EXPECT_EQ(opened.title, "wash.pmf");

    bool asked = false;
    whenModal<QFileDialog>([&](QFileDialog* dialogBox) {
        // The wait for the confirmation is set up before the name is accepted, because accept does
        // not return until the overwrite question has been answered.
        whenModal<QMessageBox>([&](QMessageBox* confirm) {
            asked = true;
            confirm->button(QMessageBox::Yes)->click();
        });
        typeFileName(dialogBox, existing);
    });
    ui::FileDialogResult saved = ui::saveFileDialog(main, "*.pmf");
    EXPECT_TRUE(asked);
    EXPECT_TRUE(saved.accepted);
    EXPECT_EQ(saved.title, "wash.pmf");

    whenModal<QFileDialog>([](QFileDialog* dialogBox) { dialogBox->reject(); });
    EXPECT_FALSE(ui::saveFileDialog(main, "*.pmf").accepted);
}

// Each pattern is a filter of its own, a name typed without an extension gets
// the chosen filter's, and the next dialog starts in the folder used last
// (the first one in the operator's documents, not in the start directory).
TEST_F(QtBoxesTest, DataFiltersAreTwoAndTheDialogStartsInTheFolderUsedLast) {
    ScratchDirectory scratch;
    const QString home = QDir::home().filePath(QStringLiteral("Documents"));
    // Not every home has a Documents folder; without one the home directory itself is expected.
    const QString first = QFileInfo(home).isDir() ? home : QDir::homePath();
    // Saving into the current directory makes it the folder used last, which the second dialog
    // below must start in.
    const QString typed = QDir::current().filePath(QStringLiteral("trace"));
    whenModal<QFileDialog>([&](QFileDialog* dialogBox) {
        EXPECT_EQ(dialogBox->nameFilters(),
                  (QStringList{QStringLiteral("CSV (*.csv)"), QStringLiteral("Workbook (*.xlsx)")}));
        EXPECT_EQ(dialogBox->directory().absolutePath(), QDir(first).absolutePath());
        dialogBox->selectNameFilter(QStringLiteral("Workbook (*.xlsx)"));
        // selectNameFilter changes the filter without emitting filterSelected, which an operator's
        // choice in the list would emit, so the signal is sent by hand.
        emit dialogBox->filterSelected(QStringLiteral("Workbook (*.xlsx)"));
        typeFileName(dialogBox, typed);
    });
    const ui::FileDialogResult saved = ui::saveFileDialog(main, "*.csv;*.xlsx");
    EXPECT_TRUE(saved.accepted);
    // With the workbook filter chosen, the typed name trace comes back as trace.xlsx, although CSV
    // is the first filter.
    EXPECT_EQ(saved.path, (typed + QStringLiteral(".xlsx")).toStdString());

    whenModal<QFileDialog>([&](QFileDialog* dialogBox) {
        EXPECT_EQ(dialogBox->directory().absolutePath(), QDir::current().absolutePath());
        dialogBox->reject();
    });
    EXPECT_FALSE(ui::saveFileDialog(main, "*.csv;*.xlsx").accepted);
}

TEST_F(QtBoxesTest, CutGoesToTheClipboard) {
    ui::setWindowText(item(idFlowRate), "123456");
    // The end of the selection is exclusive: 0 to 3 cuts 123 and leaves 456.
    ui::setSelection(item(idFlowRate), 0, 3);
    ui::cut(item(idFlowRate));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "123");
    EXPECT_EQ(ui::windowText(item(idFlowRate)), "456");
}

} // namespace
} // namespace viewtest
