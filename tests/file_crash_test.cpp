// The program killed with SIGKILL while it replaces setup.txt and a method
// file and adds to calibrations.csv, over and over: each file is always whole,
// the old version or the new one, never cut.
#include <array>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/core.h"
#include "core/settings_file.h"
#include "method/method_file.h"
#include "platform/process/start_directory.h"
#include "support/e2e_file_versions.h"
#include "support/killed_child.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

class FileCrash : public ::testing::Test {
  protected:
    void SetUp() override {
        saved = startDirectory;
        // What each version reads like, written by this process.
        for (int v = 0; v < 2; ++v) {
            const fs::path dir = scratch.dir() / ("version" + std::to_string(v));
            fs::create_directory(dir);
            fs::current_path(dir);
            captureStartDirectory();
            const int rows = file_versions::apply(v);
            writeSettingsFile();
            ASSERT_EQ(writeMethodFile(core.methodTable, file_versions::methodFileName, rows), 1);
            settings[v] = ScratchDirectory::readFile(dir / "setup.txt");
            method[v] = ScratchDirectory::readFile(dir / file_versions::methodFileName);
        }
        fs::current_path(scratch.dir());
        ASSERT_NE(settings[0], settings[1]);
        ASSERT_NE(method[0], method[1]);
        crashDir = scratch.dir() / "crash";
        fs::create_directory(crashDir);
        fs::copy(scratch.dir() / "version0", crashDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        startDirectory = saved;
        file_versions::apply(0);
        core.pump.portIndex = -1;
        core.valve.portIndex = -1;
        core.pumpSettings.pumpSize = 1;
        core.pumpSettings.useMeasuredUlPerRev = 0;
        core.pumpSettings.backlashEnabled = 0;
        core.pumpSettings.backlashUl = 1.0;
        core.methodTable.rows = {};
        core.methodTable.stepCount = 0;
    }

    // Starts the writer, lets it write for up to `maxMicroseconds` once its
    // loop runs and kills it. False when it did not start.
    // The header and whole records only, up to the writer's limit.
    static bool wholeCalibrations(const std::string& text) {
        const std::string header = std::string(calibrationRecordHeader) + "\r\n";
        const std::string record = calibrationRecordLine(file_versions::calibration()) + "\r\n";
        if (text.rfind(header, 0) != 0) return false;
        const std::size_t rest = text.size() - header.size();
        if (rest % record.size() != 0 || rest / record.size() > file_versions::calibrationsPerFile)
            return false;
        for (std::size_t at = header.size(); at < text.size(); at += record.size())
            if (text.compare(at, record.size(), record) != 0) return false;
        return true;
    }

    bool runAndKill(int maxMicroseconds, std::mt19937& random) {
        return ::runAndKill(DOSEL_CRASH_WRITER, crashDir.c_str(), maxMicroseconds, random);
    }

    ScratchDirectory scratch;
    std::array<char, startDirectorySize> saved{};
    std::array<std::string, 2> settings;
    std::array<std::string, 2> method;
    fs::path crashDir;
};

TEST_F(FileCrash, KilledWhileWritingLeavesEachFileWholeOldOrNew) {
    constexpr int kills = 100;
    std::mt19937 random(3);
    std::array<int, 2> settingsSeen{};
    std::array<int, 2> methodSeen{};
    int midWrite = 0;
    for (int i = 0; i < kills; ++i) {
        ASSERT_TRUE(runAndKill(5000, random)) << "kill " << i;
        const std::string s = ScratchDirectory::readFile(crashDir / "setup.txt");
        const std::string m = ScratchDirectory::readFile(crashDir / file_versions::methodFileName);
        ASSERT_TRUE(s == settings[0] || s == settings[1]) << "kill " << i << ": setup.txt of " << s.size() << " bytes";
        ASSERT_TRUE(m == method[0] || m == method[1]) << "kill " << i << ": method file of " << m.size() << " bytes";
        const std::string c = ScratchDirectory::readFile(crashDir / calibrationFileName);
        ASSERT_TRUE(wholeCalibrations(c)) << "kill " << i << ": calibrations.csv of " << c.size() << " bytes";
        ++settingsSeen[s == settings[0] ? 0 : 1];
        ++methodSeen[m == method[0] ? 0 : 1];
        // A temporary file left behind means the kill came in the middle of a write.
        bool leftBehind = false;
        for (const auto& entry : fs::directory_iterator(crashDir)) {
            const auto name = entry.path().filename();
            if (name == "setup.txt" || name == file_versions::methodFileName || name == calibrationFileName) continue;
            leftBehind = true;
            fs::remove(entry.path());
        }
        midWrite += leftBehind;
    }
    RecordProperty("kills", kills);
    RecordProperty("killed_mid_write", midWrite);
    RecordProperty("settings_old_new", std::to_string(settingsSeen[0]) + "/" + std::to_string(settingsSeen[1]));
    RecordProperty("method_old_new", std::to_string(methodSeen[0]) + "/" + std::to_string(methodSeen[1]));
    EXPECT_GT(midWrite, 0) << "no kill came while a file was being written";
    // The program reads what it finds in full.
    const bool methodIsOld = ScratchDirectory::readFile(crashDir / file_versions::methodFileName) == method[0];
    EXPECT_EQ(readMethodFile(core.methodTable, (crashDir / file_versions::methodFileName).c_str()), methodIsOld ? methodRowCount : 3);
}

} // namespace
