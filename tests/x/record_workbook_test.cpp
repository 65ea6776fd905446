// "Save record as workbook..." on a real desktop: the operator picks a record
// in the runs folder and a name for the workbook in Qt's own dialogs, and
// LibreOffice in a German locale reads the workbook back with its numbers as
// numbers (3,177 s, not 3177) and its time of day as a date and time.
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <regex>

#include "app/messages.h"
#include "platform/process/start_directory.h"
#include "support/libreoffice.h"
#include "support/sample_run_record.h"
#include "x/program_fixture.h"

namespace programtest {
namespace {

namespace fs = std::filesystem;

using RecordWorkbook = ProgramOnDesktop;

TEST_F(RecordWorkbook, ARecordChosenOnScreenOpensInAGermanSpreadsheetWithItsNumbers) {
    if (const std::string why = libreoffice::missing(); !why.empty()) GTEST_SKIP() << why;
    const fs::path start = scratch.dir();
    // The program's start directory for this test only.
    struct Restore {
        std::array<char, startDirectorySize> before = startDirectory;
        ~Restore() { startDirectory = before; }
    } restore;
    startDirectory.fill('\0');
    start.string().copy(startDirectory.data(), startDirectory.size() - 1);
    fs::create_directory(start / "runs");
    const fs::path record = start / "runs" / "2026-12-24T101500_flush.csv";
    ScratchDirectory::writeFile(record, sampleRunRecordText());
    const fs::path workbook = start / "flush.xlsx";

    // The operator's hands in the two dialogs: the record, then the workbook's name.
    std::vector<std::string> folders;
    std::string boxText;
    QTimer operatorHands;
    QObject::connect(&operatorHands, &QTimer::timeout, [&] {
        // A box instead: read, and answered, so the test goes on to say what it said.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxText = box->text().toStdString();
            box->accept();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog->property("answered").toBool()) return;
        dialog->setProperty("answered", true);
        const bool saving = dialog->acceptMode() == QFileDialog::AcceptSave;
        folders.push_back(dialog->directory().absolutePath().toStdString());
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString((saving ? workbook : record).string()));
        static_cast<QDialog*>(dialog)->accept();
    });
    operatorHands.start(20);
    msg::postCommand(main, msg::cmdSaveRecordWorkbook);
    ASSERT_TRUE(driving::waitFor([&] { return (folders.size() == 2 && fs::exists(workbook)) || !boxText.empty(); },
                                 20000))
        << folders.size() << " dialogs answered";
    ASSERT_EQ(boxText, "");
    operatorHands.stop();
    // The records' folder is where the choice begins.
    EXPECT_EQ(folders[0], (start / "runs").string());

    const std::string csv = libreoffice::germanCsv(workbook, start);
    ASSERT_FALSE(csv.empty()) << "no csv from LibreOffice";
    // Seconds and volumes as numbers with a decimal comma; the time of day a date, not text.
    EXPECT_NE(csv.find(";3,177;\"motion ended\";"), std::string::npos) << csv;
    EXPECT_NE(csv.find(";2,5;"), std::string::npos) << csv;
    EXPECT_TRUE(std::regex_search(csv, std::regex("\n(\\d{2}\\.\\d{2}\\.\\d{4}|\\d{4}-\\d{2}-\\d{2})[ T]\\d{2}:\\d{2}:\\d{2}")))
        << csv;
}

} // namespace
} // namespace programtest
