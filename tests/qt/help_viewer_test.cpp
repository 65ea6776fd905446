// Help on the Qt view with the desktop's opener replaced by scripts on PATH:
// one that succeeds gets the manual's path and no box; when it is missing or
// ends with a failure, the program shows the manual in a window of its own,
// and only a file it cannot show either brings the missing-viewer box, which
// then names the manual's path.
#include <QAbstractButton>
#include <QFile>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QPdfBookmarkModel>
#include <QPdfPageNavigator>
#include <QTreeView>
#include <QMessageBox>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QProcess>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/help_command.h"
#include "app/main_window.h"
#include "app/messages.h"
#include "core/core.h"
#include "platform/qt/qt_view.h"
#include "platform/ui/headless.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/view.h"
#include "qt/driving.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "support/scratch_directory.h"

namespace {

struct SeenBox {
    QString caption;
    QString text;
};

class HelpViewer : public ::testing::Test {
protected:
    void SetUp() override {
        savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        std::filesystem::create_directories(scratch.dir() / "help");
        ScratchDirectory::writeFile(scratch.dir() / "help" / "pxhelp.pdf", "%PDF-1.4\n");
        std::filesystem::create_directories(scratch.dir() / "bin");
        ui::initialise();
        view = std::make_unique<ui::qt::QtView>();
        ui::setView(view.get());
        resources::installDialogTemplates();
        core.pump.portIndex = -1;
        core.valve.portIndex = -1;
        main = createMainWindow();
        ASSERT_NE(main, ui::nullHandle);
        driving::settle();
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        if (ui::isWindow(main)) ui::input::closeBox(main);
        driving::settle();
        ui::shutdown();
        ui::setView(nullptr);
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::headless::reset();
    }

    // PATH holds only the scratch bin folder; with `exitCode` it holds an
    // xdg-open there that writes its arguments to opened.txt and exits so.
    void installOpener(int exitCode) const {
        const std::filesystem::path opener = scratch.dir() / "bin" / "xdg-open";
        ScratchDirectory::writeFile(opener, "#!/bin/sh\necho \"$@\" > \"" + (scratch.dir() / "opened.txt").string() +
                                                "\"\nexit " + std::to_string(exitCode) + "\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    }
    // An xdg-mime there that answers the query for the manual's application
    // with `application` (empty: the desktop knows none).
    void installMimeQuery(const std::string& application) const {
        const std::filesystem::path query = scratch.dir() / "bin" / "xdg-mime";
        ScratchDirectory::writeFile(query, "#!/bin/sh\n[ \"$*\" = \"query default application/pdf\" ] || exit 2\necho " +
                                               application + "\n");
        std::filesystem::permissions(query, std::filesystem::perms::owner_all);
    }
    void useOnlyScratchBin() const { setenv("PATH", (scratch.dir() / "bin").c_str(), 1); }

    // Help, then every box that comes up is noted and answered until the
    // opener is done and nothing is left to run.
    std::vector<SeenBox> help() {
        std::vector<SeenBox> seen;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, &answerer, [&seen] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.push_back({box->windowTitle(), box->text()});
                box->button(QMessageBox::Ok)->click();
            }
        });
        answerer.start(10);
        ui::sendMessage(main, ui::WM_COMMAND, static_cast<ui::WParam>(msg::cmdHelp), 0);
        EXPECT_TRUE(driving::waitFor([this] { return view->findChildren<QProcess*>().isEmpty(); }, 10000));
        driving::settle();
        return seen;
    }

    ScratchDirectory scratch;
    std::string savedPath;
    std::unique_ptr<ui::qt::QtView> view;
    ui::Handle main = ui::nullHandle;
};

TEST_F(HelpViewer, AFailingOrMissingOpenerIsReportedAndAWorkingOneGetsTheManual) {
    struct Case {
        const char* what;
        bool installed;
        int exitCode;
    };
    // The stand-in manual is no PDF that can be shown.
    const QString expected =
        QStringLiteral("You must have Adobe Reader to view help.\nYou can download Adobe Reader at %1.\nThe manual: %2")
            .arg(QLatin1String(pdfReaderDownloadAddress), QString::fromStdString((scratch.dir() / "help" / "pxhelp.pdf").string()));
    installMimeQuery("viewer.desktop");
    for (const Case c : {Case{"no viewer for the document", true, 3}, Case{"no opener at all", false, 0}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(scratch.dir() / "bin" / "xdg-open");
        if (c.installed) installOpener(c.exitCode);
        useOnlyScratchBin();
        const std::vector<SeenBox> seen = help();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, QStringLiteral("Help file requires pdf reader."));
        EXPECT_EQ(seen[0].text, expected);
    }

    installOpener(0);
    useOnlyScratchBin();
    EXPECT_TRUE(help().empty());
    EXPECT_EQ(ScratchDirectory::readFile(scratch.dir() / "opened.txt"),
              (scratch.dir() / "help" / "pxhelp.pdf").string() + "\n");
}

TEST_F(HelpViewer, WithoutAViewerTheManualOpensInsideTheProgram) {
    {
        QPdfWriter manual(QString::fromStdString((scratch.dir() / "help" / "pxhelp.pdf").string()));
        QPainter page(&manual);
        page.drawText(100, 100, QStringLiteral("Quick start"));
        manual.newPage();
        page.drawText(100, 100, QStringLiteral("Contents"));
    }
    struct Case {
        const char* what;
        const char* application; // the desktop's answer; nullptr: no xdg-mime
        bool opener;
    } const cases[] = {
        {"an opener that finds no viewer", "viewer.desktop", true},
        {"no opener", "viewer.desktop", false},
        // Shown at once: the opener, which would look for seconds, is not asked.
        {"no application known for PDF", "", true},
        {"no xdg-mime", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* tool : {"xdg-open", "xdg-mime"}) std::filesystem::remove(scratch.dir() / "bin" / tool);
        std::filesystem::remove(scratch.dir() / "opened.txt");
        if (c.opener) installOpener(3);
        if (c.application != nullptr) installMimeQuery(c.application);
        useOnlyScratchBin();
        EXPECT_TRUE(help().empty()) << "no box";
        EXPECT_EQ(std::filesystem::exists(scratch.dir() / "opened.txt"), c.opener && c.application != nullptr &&
                                                                          *c.application != '\0');
        QWidget* viewer = nullptr;
        ASSERT_TRUE(driving::waitFor([&viewer] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QStringLiteral("manualViewer") && top->isVisible()) viewer = top;
            return viewer != nullptr;
        }));
        EXPECT_EQ(viewer->windowTitle(), QStringLiteral("DOSEL manual"));
        const auto* pages = viewer->findChild<QPdfView*>();
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->document()->pageCount(), 2);
        viewer->close();
        driving::settle();
    }
}

// The PDF the build writes: an outline item for every section, each on the
// page where that section's heading stands.
TEST(BuiltManual, ItsOutlineNamesEachSectionOnItsPage) {
    QPdfDocument manual;
    ASSERT_EQ(manual.load(QStringLiteral(DOSEL_BUILT_MANUAL)), QPdfDocument::Error::None);
    QPdfBookmarkModel outline;
    outline.setDocument(&manual);
    ASSERT_GT(outline.rowCount({}), 10);
    QFile source(QStringLiteral(DOSEL_MANUAL_SOURCE));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString markdown = QString::fromUtf8(source.readAll());
    for (int row = 0; row < outline.rowCount({}); ++row) {
        const QModelIndex item = outline.index(row, 0);
        const QString title = item.data(static_cast<int>(QPdfBookmarkModel::Role::Title)).toString();
        const int page = item.data(static_cast<int>(QPdfBookmarkModel::Role::Page)).toInt();
        SCOPED_TRACE(title.toStdString());
        EXPECT_TRUE(markdown.contains(QStringLiteral("\n## ") + title + QStringLiteral("\n")));
        EXPECT_TRUE(manual.getAllText(page).text().startsWith(title)) << manual.getAllText(page).text().left(80).toStdString();
    }
}

// The program's own viewer: the sections beside the pages, and Find.
TEST_F(HelpViewer, TheViewerFindsTextAndGoesToASection) {
    std::filesystem::copy_file(DOSEL_BUILT_MANUAL, scratch.dir() / "help" / "pxhelp.pdf",
                               std::filesystem::copy_options::overwrite_existing);
    installMimeQuery("");
    useOnlyScratchBin();
    EXPECT_TRUE(help().empty()) << "no box";
    QWidget* viewer = nullptr;
    ASSERT_TRUE(driving::waitFor([&viewer] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("manualViewer") && top->isVisible()) viewer = top;
        return viewer != nullptr;
    }));
    auto* pages = viewer->findChild<QPdfView*>();
    ASSERT_NE(pages, nullptr);
    const auto pageText = [pages] { return pages->document()->getAllText(pages->pageNavigator()->currentPage()).text(); };

    // Typed into Find: the first place the text stands, then Enter for the next.
    auto* find = viewer->findChild<QLineEdit*>(QStringLiteral("manualFind"));
    auto* found = viewer->findChild<QLabel*>(QStringLiteral("manualFound"));
    ASSERT_NE(find, nullptr);
    ASSERT_NE(found, nullptr);
    find->setText(QStringLiteral("decimal comma"));
    // The pages are searched one after the other: the count grows as they are.
    ASSERT_TRUE(driving::waitFor([found] {
        return found->text().startsWith(QStringLiteral("1 of ")) && found->text() != QStringLiteral("1 of 1");
    })) << found->text().toStdString();
    EXPECT_TRUE(pageText().contains(QStringLiteral("decimal comma"))) << pages->pageNavigator()->currentPage();
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_TRUE(found->text().startsWith(QStringLiteral("2 of "))) << found->text().toStdString();
    EXPECT_TRUE(pageText().contains(QStringLiteral("decimal comma")));
    find->setText(QStringLiteral("no such words anywhere"));
    EXPECT_TRUE(driving::waitFor([found] { return found->text() == QStringLiteral("not found"); }))
        << found->text().toStdString();

    // A section chosen beside the pages shows its first page.
    auto* sections = viewer->findChild<QTreeView*>(QStringLiteral("manualSections"));
    ASSERT_NE(sections, nullptr);
    const QModelIndex records = sections->model()->match(sections->model()->index(0, 0), Qt::DisplayRole,
                                                         QStringLiteral("9. Run records"), 1, Qt::MatchExactly)
                                    .value(0);
    ASSERT_TRUE(records.isValid());
    emit sections->activated(records);
    EXPECT_TRUE(pageText().startsWith(QStringLiteral("9. Run records"))) << pageText().left(80).toStdString();
    viewer->close();
    driving::settle();
}

} // namespace
