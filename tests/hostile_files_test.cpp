// setup.txt and method files written by someone else: binary data, a huge
// file, a long line, fields of 10,000 characters, 10,000 rows, a FIFO or a
// device in place of a file, files planted beside the one being saved. Each
// is refused or read within the readers' limits, nothing crashes or hangs,
// and saving replaces its own file and nothing else.
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "core/settings_file.h"
#include "method/method_file.h"
#include "method/method_table.h"
#include "platform/process/start_directory.h"
#include "pump/pump_settings.h"
#include "serial/channel.h"
#include "support/scratch_directory.h"
#include "support/time_limit.h"

namespace {

// Hands damaged, oversized and planted files to the settings and method readers and writers, and
// checks what ends up in the global `core` and in the scratch folder. The fixture resets `core`
// around each test, because the readers leave their results there for whichever test runs next.
// Cases build a file, call the reader, then check general limits before anything specific to the
// case. The tests mix bare file names with paths under `scratch.dir()`, so the scratch folder has
// to be the current directory throughout.
constexpr std::size_t oneMiB = 1024 * 1024;

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string binary(std::size_t size) {
    std::mt19937 random(11);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

// Space is reserved once: 10,000 copies of the 30-byte method row make 300,000 bytes without
// regrowing the string.
std::string repeated(const std::string& line, int times) {
    std::string text;
    text.reserve(line.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

// A file of `size` NUL bytes that takes no room on disk, then `tail`.
void writeSparse(const std::filesystem::path& file, std::size_t size, const std::string& tail) {
    // `resize_file` needs an existing file, and emptying it first drops whatever an earlier case
    // wrote, so that the added bytes all read as NUL.
    ScratchDirectory::writeFile(file, "");
    std::filesystem::resize_file(file, size);
    // Append mode keeps the NUL bytes and puts the tail after them; opening with "wb" would cut
    // the file back to nothing.
    std::FILE* out = std::fopen(file.c_str(), "ab");
    ASSERT_NE(out, nullptr);
    std::fwrite(tail.data(), 1, tail.size(), out);
    std::fclose(out);
}

class HostileFiles : public ::testing::Test {
  protected:
    void SetUp() override { resetSettings(); }
    void TearDown() override {
        resetSettings();
        core.methodTable.rows = {};
        core.methodTable.stepCount = 0;
    }
    static void resetSettings() {
        core.pump.portIndex = -1;
        core.valve.portIndex = -1;
        // Starts at 1 while the tests expect 0 after a refused file, so a reader that returned
        // without touching the settings would be noticed.
        core.pumpSettings.pumpSize = 1;
        core.pumpSettings.gearbox = 0;
        for (std::size_t n = 0; n < defaultMeasuredUlPerRev.size(); ++n)
            core.pumpSettings.measuredUlPerRev[n] = defaultMeasuredUlPerRev[n];
        core.pumpSettings.useMeasuredUlPerRev = 0;
        core.pumpSettings.backlashEnabled = 0;
        core.pumpSettings.backlashUl = 1.0;
    }
    // What the rest of the program relies on, whatever the file held.
    static void expectSettingsWithinLimits() {
        EXPECT_GE(core.pumpSettings.pumpSize.load(), 0);
        EXPECT_LT(core.pumpSettings.pumpSize.load(), pumpSizeCount);
        EXPECT_GE(core.pumpSettings.gearbox.load(), 0);
        EXPECT_LT(core.pumpSettings.gearbox.load(), gearboxCount);
        // Both checks are needed: infinity is greater than 0 but not finite, and a negative value
        // is finite but not above 0.
        for (const auto& measured : core.pumpSettings.measuredUlPerRev) {
            EXPECT_TRUE(std::isfinite(measured.load()));
            EXPECT_GT(measured.load(), 0.0f);
        }
        EXPECT_TRUE(core.pumpSettings.useMeasuredUlPerRev.load() == 0 || core.pumpSettings.useMeasuredUlPerRev.load() == 1);
        EXPECT_TRUE(core.pumpSettings.backlashEnabled.load() == 0 || core.pumpSettings.backlashEnabled.load() == 1);
        EXPECT_TRUE(std::isfinite(core.pumpSettings.backlashUl.load()));
        EXPECT_GE(core.pumpSettings.backlashUl.load(), 0.0);
    }
    // Looks at the last character of each field buffer in all rows, not just those counted as
    // steps. A field that filled its buffer to the end without a terminator would fail here.
    static void expectTableWithinLimits() {
        for (const MethodRow& row : core.methodTable.rows)
            for (const MethodField* field : {&row.action, &row.amount, &row.rate, &row.wait, &row.event})
                EXPECT_EQ(field->back(), '\0');
    }

    ScratchDirectory scratch;
};

TEST_F(HostileFiles, SettingsFileIsReadWithinItsLimits) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
        std::function<void()> expect;
    };
    // The bytes are captured by copy, since the returned function runs long after the argument,
    // often a temporary, is gone.
    const auto file = [](const std::string& bytes) {
        return [bytes](const std::filesystem::path& path) { ScratchDirectory::writeFile(path, bytes); };
    };
    // Binary data has no expected values of its own; it only has to leave the settings within the
    // general limits.
    const std::vector<Case> cases{
        {"binary data", file(binary(oneMiB)), [] {}},
        {"a huge file is no settings file",
         [](const std::filesystem::path& path) { writeSparse(path, 64 * oneMiB, "\npump=3\n"); },
         [] { EXPECT_EQ(core.pumpSettings.pumpSize.load(), 0); }},
        {"a line of 60,000 characters, the next line still read",
         file("gearbox=2" + std::string(60000, '7') + "\r\npump=2\r\n"),
         [] {
             // The value in the file is a 2 followed by 60,000 sevens, and just the leading 2 may
             // count.
             EXPECT_EQ(core.pumpSettings.gearbox.load(), 2);
             // Holds only if the rest of the long line is skipped up to its end, so that `pump=2`
             // is seen as a line of its own.
             EXPECT_EQ(core.pumpSettings.pumpSize.load(), 2);
         }},
        {"fields of 10,000 characters",
         file("bl_value=" + std::string(10000, '9') + "\r\npump_ul_1=" + std::string(10000, '9') +
              "\r\ncom_pump=" + std::string(10000, '9') + "\r\n"),
         [] { EXPECT_EQ(core.pumpSettings.measuredUlPerRev[1].load(), defaultMeasuredUlPerRev[1]); }},
        {"a file just over 1 MiB is no settings file",
         file("gearbox=2\r\n" + std::string(1024 * 1024, '\n') + "pump=2\r\n"),
         [] {
             // The file is 11 + 1,048,576 + 8 bytes, 19 over 1 MiB. Gearbox stands at the front
             // and pump at the end, so both at 0 shows that the file is refused whole, not read up
             // to the limit.
             EXPECT_EQ(core.pumpSettings.pumpSize.load(), 0);
             EXPECT_EQ(core.pumpSettings.gearbox.load(), 0);
         }},
        {"3,000 lines", file(repeated("pump=0\r\nbl_enable=1\r\n", 1500) + "pump=2\r\n"),
         [] {
             // The 1,500 earlier `pump=0` lines lose to the single last line, so the reader must
             // get through all 3,001 lines and let the later value win.
             EXPECT_EQ(core.pumpSettings.pumpSize.load(), 2);
             EXPECT_EQ(core.pumpSettings.backlashEnabled.load(), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, values left by one case, such as gearbox 2 from the long line, could pass
        // for the result of the next.
        resetSettings();
        c.write(scratch.dir() / "setup.txt");
        readSettingsFile();
        expectSettingsWithinLimits();
        c.expect();
    }
}

TEST_F(HostileFiles, MethodFileIsRefusedOrReadWithinItsLimits) {
    const std::string header = std::string(methodFileHeader) + "\r\n";
    const std::string row = "Dispense|10.0000|100|0|false\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        int rows;
    };
    // A bad file is refused whole: the 1 MB line follows a good row and the count is still 0, and
    // 10,000 good rows give 0, not a shortened table.
    const std::vector<Case> cases{
        {"binary data", binary(oneMiB), 0},
        {"a line of 1 MB", header + row + "Aspirate|1|2|3|" + std::string(oneMiB, 'x') + "\r\n", 0},
        {"a field of 10,000 characters", header + "Aspirate|" + std::string(10000, '1') + "|600|0|false\r\n", 0},
        {"10,000 rows", header + repeated(row, 10000), 0},
        {"99 rows", header + repeated(row, 99), 99},
    };
    const std::string path = (scratch.dir() / "hostile.pmf").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory::writeFile(path, c.bytes);
        EXPECT_EQ(readMethodFile(core.methodTable, path.c_str()), c.rows);
        // Checked after refused files too, since a refusal must not leave an unterminated field in
        // the table.
        expectTableWithinLimits();
    }
    // Mostly NUL bytes: the first line has no first field.
    writeSparse(path, 64 * oneMiB, "\n" + row);
    EXPECT_EQ(readMethodFile(core.methodTable, path.c_str()), 0);
    // A directory or a device is no method file either.
    EXPECT_EQ(readMethodFile(core.methodTable, scratch.dir().c_str()), 0);
    EXPECT_EQ(readMethodFile(core.methodTable, "/dev/null"), 0);
}

TEST_F(HostileFiles, NoFileThatIsNotARegularFileIsRead) {
    // On a FIFO, opening waits for a writer; a device of zeros never ends.
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", "zeros"), 0);
    for (const char* name : {"fifo", "zeros"}) {
        SCOPED_TRACE(name);
        // Renaming moves the FIFO or the link itself, never the link's target, so one node serves
        // as setup.txt, then as m.pmf, and gets its own name back for the next turn.
        std::filesystem::rename(name, "setup.txt");
        // The time limit turns a read that blocks or never ends into a failed check instead of a
        // hung test run.
        const auto settingsRead = exitCodeWithin(std::chrono::seconds(20), [] {
            readSettingsFile();
            // Refused like a missing file.
            return core.pumpSettings.pumpSize.load() == 0 && core.pumpSettings.gearbox.load() == 0 ? 0 : 1;
        });
        EXPECT_EQ(settingsRead, 0);
        std::filesystem::rename("setup.txt", "m.pmf");
        // The row count itself is the result here, so 0 means that no row was read.
        EXPECT_EQ(exitCodeWithin(std::chrono::seconds(20), [] { return readMethodFile(core.methodTable, "m.pmf"); }), 0);
        std::filesystem::rename("m.pmf", name);
    }
}

TEST_F(HostileFiles, SavingReplacesItsOwnFileAndNothingElse) {
    const std::string victimText = "someone else's file\n";
    struct Planted {
        const char* what;
        const char* suffix; // beside the file being saved
        void (*plant)(const std::string& path);
    };
    // An empty suffix plants the obstacle under the name being saved; ".tmp" plants it beside that
    // name, where it must survive the save.
    const Planted planted[] = {
        {"the file is a link to another file", "", [](const std::string& path) { symlink("victim.txt", path.c_str()); }},
        {"the file is a FIFO", "", [](const std::string& path) { mkfifo(path.c_str(), 0644); }},
        {"a link named like a temporary file", ".tmp",
         [](const std::string& path) { symlink("victim.txt", path.c_str()); }},
        {"a file named like a temporary file", ".tmp",
         [](const std::string& path) { ScratchDirectory::writeFile(path, "kept\n"); }},
    };
    struct Writer {
        const char* name;
        void (*write)();
    };
    const Writer writers[] = {
        {"setup.txt", [] { writeSettingsFile(); }},
        {"m.pmf", [] { writeMethodFile(core.methodTable, "m.pmf", 0); }},
    };
    // The start directory is global, so it is kept here and put back at the end. The checks in
    // between are EXPECTs, which do not return early and so cannot skip that.
    const std::array<char, startDirectorySize> savedStart = startDirectory;
    captureStartDirectory();
    const auto emptyFolder = [this] {
        // Removing a link deletes the link and not the file it points to.
        for (const auto& name : scratch.names()) std::filesystem::remove(name);
    };
    for (const Writer& writer : writers) {
        // As written with nothing in the way.
        emptyFolder();
        writer.write();
        // The reference comes from the same writer with unchanged settings, so any difference
        // later is due to the planted file.
        const std::string expectedText = ScratchDirectory::readFile(writer.name);
        for (const Planted& p : planted) {
            SCOPED_TRACE(std::string(writer.name) + ": " + p.what);
            emptyFolder();
            ScratchDirectory::writeFile("victim.txt", victimText);
            const std::string plantedName = std::string(writer.name) + p.suffix;
            p.plant(plantedName);
            // `symlink_status` describes the link itself; `status` would follow it and report
            // victim.txt.
            const auto plantedStatus = std::filesystem::symlink_status(plantedName);
            writer.write();
            // A link still in place would fail here even though it leads to a regular file, so the
            // save must have replaced the name and not written through it.
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(writer.name)));
            EXPECT_EQ(ScratchDirectory::readFile(writer.name), expectedText);
            EXPECT_EQ(ScratchDirectory::readFile("victim.txt"), victimText);
            if (p.suffix[0] != '\0') {
                EXPECT_EQ(std::filesystem::symlink_status(plantedName).type(), plantedStatus.type());
                // The exact list also catches a temporary file left behind by the save. The
                // comparison depends on order, so the names are given alphabetically.
                EXPECT_EQ(scratch.names(), (std::vector<std::string>{writer.name, plantedName, "victim.txt"}));
            } else {
                EXPECT_EQ(scratch.names(), (std::vector<std::string>{writer.name, "victim.txt"}));
            }
        }
    }
    startDirectory = savedStart;
}

} // namespace
