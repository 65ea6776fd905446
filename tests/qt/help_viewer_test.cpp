// Help on the Qt view with the desktop's opener replaced by scripts on PATH:
// one that succeeds gets the manual's path and no box; when it is missing or
// ends with a failure, the program shows the manual in a window of its own,
// and only a file it cannot show either brings the missing-viewer box, which
// then names the manual's path.
#include <QAbstractButton>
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
        pump.portIndex = -1;
        valve.portIndex = -1;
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

} // namespace
