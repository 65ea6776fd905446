/*
 * Checks how the program's settings go from the global core to setup.txt and back. Most tests put
 * the core in a known state, run the reader or the writer, and compare either a Settings snapshot
 * of the core or the exact bytes of the file. The fixture gives each test a scratch directory,
 * captured as the start directory, so the relative name setup.txt stays inside it. The core is
 * shared by the whole process, so it is reset before and after each test. The two listen addresses
 * are outside the snapshot, and the test that uses them clears them itself.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/core.h"
#include "core/settings_file.h"
#include "platform/process/start_directory.h"
#include "pump/pump_settings.h"
#include "serial/channel.h"
#include "support/file_size_limit.h"
#include "support/scratch_directory.h"

namespace {

// Every setting the file carries, for comparing in one go.
struct Settings {
    // Port indexes count from 0, and -1 means that no port is chosen.
    int pumpPort = -1;
    int valvePort = -1;
    int gearbox = 0;
    // Size 1 is the value before any file is read. Reading without a file gives 0 instead, so
    // tests that compare with the default file set 0 themselves.
    int pumpSize = 1;
    std::array<float, 4> measured = defaultMeasuredUlPerRev;
    int useMeasured = 0;
    int backlashEnabled = 0;
    double backlashUl = 1.0;

    // The comparison is exact, floating-point members included. A new member must also be added to
    // current() and apply(), or it holds its default on both sides and is never really compared.
    bool operator==(const Settings&) const = default;

    static Settings current() {
        Settings s;
        s.pumpPort = core.pump.portIndex;
        s.valvePort = core.valve.portIndex;
        s.gearbox = core.pumpSettings.gearbox;
        s.pumpSize = core.pumpSettings.pumpSize;
        for (int n = 0; n < 4; ++n) s.measured[n] = core.pumpSettings.measuredUlPerRev[n];
        s.useMeasured = core.pumpSettings.useMeasuredUlPerRev;
        s.backlashEnabled = core.pumpSettings.backlashEnabled;
        s.backlashUl = core.pumpSettings.backlashUl;
        return s;
    }
    // Sets only the stored values. It writes the port indexes without opening or closing a port.
    void apply() const {
        core.pump.portIndex = pumpPort;
        core.valve.portIndex = valvePort;
        core.pumpSettings.gearbox = gearbox;
        core.pumpSettings.pumpSize = pumpSize;
        for (int n = 0; n < 4; ++n) core.pumpSettings.measuredUlPerRev[n] = measured[n];
        core.pumpSettings.useMeasuredUlPerRev = useMeasured;
        core.pumpSettings.backlashEnabled = backlashEnabled;
        core.pumpSettings.backlashUl = backlashUl;
    }
};

// GoogleTest uses this to print both sides of a failed comparison. Numbers come out with the
// stream's default six significant digits, so 99.87654 is shown as 99.8765.
std::ostream& operator<<(std::ostream& out, const Settings& s) {
    out << "ports " << s.pumpPort << "/" << s.valvePort << " gearbox " << s.gearbox << " pump "
        << s.pumpSize << " ul";
    for (float m : s.measured) out << " " << m;
    return out << " use " << s.useMeasured << " bl " << s.backlashEnabled << " " << s.backlashUl;
}

// The exact bytes for default settings with pump size 0: fixed key order, CR LF line ends, four
// decimals for measured values and eight for the backlash. There are no listen keys, because an
// empty address is not written.
const std::string defaultFile = "com_pump=-1\r\n"
                                "com_valve=-1\r\n"
                                "gearbox=0\r\n"
                                "pump=0\r\n"
                                "pump_ul_0=4.0090\r\n"
                                "pump_ul_1=100.5500\r\n"
                                "pump_ul_2=628.4360\r\n"
                                "pump_ul_3=750.0460\r\n"
                                "enable_pump_ul=0\r\n"
                                "bl_enable=0\r\n"
                                "bl_value=1.00000000\r\n";

class SettingsFileTest : public ::testing::Test {
  protected:
    // The old start directory has to be saved before the capture, since TearDown puts it back. The
    // scratch member already exists at this point, so its directory is the one captured.
    void SetUp() override {
        savedStart = startDirectory;
        captureStartDirectory();
        Settings{}.apply();
    }
    void TearDown() override {
        Settings{}.apply();
        startDirectory = savedStart;
    }
    // Returns what the reader makes of these bytes alone: the core is reset first, so nothing from
    // an earlier call shows through. That reset does not cover the listen addresses.
    static Settings readText(const std::string& bytes) {
        Settings{}.apply();
        ScratchDirectory::writeFile("setup.txt", bytes);
        readSettingsFile();
        return Settings::current();
    }
    ScratchDirectory scratch;
    std::array<char, startDirectorySize> savedStart{};
};

TEST_F(SettingsFileTest, StartWithoutAFileWritesTheDefaultFileByteForByte) {
    readSettingsFile();
    Settings expected;
    // SetUp left size 1 in the core, so the 0 has to come from the reader finding no file.
    expected.pumpSize = 0;
    EXPECT_EQ(Settings::current(), expected);
    writeSettingsFile();
    EXPECT_EQ(ScratchDirectory::readFile("setup.txt"), defaultFile);
}

TEST_F(SettingsFileTest, WrittenFileReadsBackEverySetting) {
    Settings chosen;
    chosen.pumpPort = 48;
    chosen.valvePort = 49;
    chosen.gearbox = 3;
    chosen.pumpSize = 2;
    // Two values have more digits than the file holds. As a float 748.12345 is about 748.12347, so
    // it is written as 748.1235.
    chosen.measured = {4.1f, 99.87654f, 630.0f, 748.12345f};
    chosen.useMeasured = 1;
    chosen.backlashEnabled = 1;
    chosen.backlashUl = 2.123456789;
    chosen.apply();
    writeSettingsFile();
    EXPECT_EQ(ScratchDirectory::readFile("setup.txt"), "com_pump=48\r\n"
                                                       "com_valve=49\r\n"
                                                       "gearbox=3\r\n"
                                                       "pump=2\r\n"
                                                       "pump_ul_0=4.1000\r\n"
                                                       "pump_ul_1=99.8765\r\n"
                                                       "pump_ul_2=630.0000\r\n"
                                                       "pump_ul_3=748.1235\r\n"
                                                       "enable_pump_ul=1\r\n"
                                                       "bl_enable=1\r\n"
                                                       "bl_value=2.12345679\r\n");
    // Without this reset the core would still hold the chosen values, and a reader that did
    // nothing could pass.
    Settings{}.apply();
    readSettingsFile();
    Settings expected = chosen;
    // The file's rounding is expected to stick: what comes back is the written text, not the value
    // first chosen.
    expected.measured = {4.1f, 99.8765f, 630.0f, 748.1235f};
    expected.backlashUl = 2.12345679;
    EXPECT_EQ(Settings::current(), expected);
}

TEST_F(SettingsFileTest, AListenAddressIsKeptAndWrittenBackOnlyWhenItIsOne) {
    // An empty kept text means that the address is refused and the setting stays empty.
    const struct {
        const char* value;
        const char* kept;
    } cases[] = {
        {"127.0.0.1:8800", "127.0.0.1:8800"},
        {"[::1]:0", "[::1]:0"},
        {"host.example:80", ""},
        {"127.0.0.1:8800; rm -rf /", ""},
        {"", ""},
    };
    const struct {
        std::string key;
        // A reference to the core's own array, so the checks below see what the reader has just
        // stored.
        std::array<char, 64>& setting;
    } keys[] = {{"api_listen=", core.apiListenSetting}, {"sila_listen=", core.silaListenSetting}};
    for (const auto& k : keys) {
        for (const auto& c : cases) {
            const std::string line = k.key + c.value + "\r\n";
            // readText() does not reset these two, so an address kept by the previous case would
            // otherwise still be there when a refused one is checked.
            core.apiListenSetting.fill('\0');
            core.silaListenSetting.fill('\0');
            readText(line.c_str());
            EXPECT_STREQ(k.setting.data(), c.kept) << line;
            std::array<char, settingsTextSize> text{};
            const std::string written(settingsText(text));
            // For an empty setting the key itself must be missing, not written with an empty
            // value.
            EXPECT_EQ(written.find(k.key) != std::string::npos, c.kept[0] != '\0') << written;
            if (c.kept[0] != '\0') {
                EXPECT_NE(written.find(k.key + c.kept + "\r\n"), std::string::npos);
            }
        }
    }
    // The key is read whatever its case.
    readText("SILA_LISTEN=[::1]:0\r\n");
    EXPECT_STREQ(core.silaListenSetting.data(), "[::1]:0");
    // TearDown resets only what Settings holds, so the addresses are cleared here for the tests
    // that follow.
    core.apiListenSetting.fill('\0');
    core.silaListenSetting.fill('\0');
}

// Each row gives a file and the changes it makes to the defaults; an empty change means that the
// defaults must come out. Rows with a good line before a bad one show whether the old value
// survives: bl_enable=x leaves the switch on, while enable_pump_ul=yes turns it off.
TEST_F(SettingsFileTest, ReaderRules) {
    // The length rows rest on the 79-character line. "com_pump=" and 70 zeros fill it, so the 7 is
    // cut off and the port is 0. Written with eight decimals, 5e60 takes 61 digits, a point and 8
    // more, which with "bl_value=" makes 79; 2e61 needs 80 and is ignored.
    struct Case {
        const char* what;
        std::string bytes;
        // Edits a default Settings into the expected result, so a row names only what differs.
        void (*change)(Settings&);
    } const cases[] = {
        {"keys ignore letter case", "COM_PUMP=2\r\nCom_Valve=3\r\n",
         [](Settings& s) { s.pumpPort = 2, s.valvePort = 3; }},
        {"LF only", "com_pump=2\npump=3\n", [](Settings& s) { s.pumpPort = 2, s.pumpSize = 3; }},
        {"CR only", "com_pump=2\rpump=3\r", [](Settings& s) { s.pumpPort = 2, s.pumpSize = 3; }},
        {"blank lines", "\r\n\r\ncom_pump=2\r\n\n\rpump=3\r\n\r\n",
         [](Settings& s) { s.pumpPort = 2, s.pumpSize = 3; }},
        {"last line without a line end is dropped", "bl_value=2\r\nbl_value=5",
         [](Settings& s) { s.backlashUl = 2.0; }},
        {"a line keeps its first 79 characters",
         "com_pump=" + std::string(70, '0') + "7" + std::string(20, '1') + "\r\n",
         [](Settings& s) { s.pumpPort = 0; }},
        {"integers: blanks, sign, junk, none",
         "com_pump= -5x\r\ncom_valve=\r\n",
         [](Settings& s) { s.pumpPort = -5, s.valvePort = 0; }},
        {"an index that fits no int is held at the limit", "com_pump=99999999999\r\n",
         [](Settings& s) { s.pumpPort = 2147483647; }},
        {"measured values above zero only",
         "pump_ul_2=0\r\npump_ul_2=-4\r\npump_ul_7=5.0\r\npump_ul_1=abc\r\npump_ul_3\r\n"
         "pump_ul_0:4.25\r\npump_ul_2=inf\r\npump_ul_3=1e39\r\n",
         [](Settings& s) { s.measured[0] = 4.25f; }},
        {"measured values are single precision", "pump_ul_1=101.1\r\n",
         [](Settings& s) { s.measured[1] = 101.1f; }},
        {"enable_pump_ul=1", "enable_pump_ul=1\r\n", [](Settings& s) { s.useMeasured = 1; }},
        {"enable_pump_ul=yes", "enable_pump_ul=1\r\nenable_pump_ul=yes\r\n", [](Settings&) {}},
        {"enable_pump_ul=0", "enable_pump_ul=1\r\nenable_pump_ul=0\r\n", [](Settings&) {}},
        {"negative backlash stores 0", "bl_value=-3\r\n", [](Settings& s) { s.backlashUl = 0; }},
        {"backlash that is no number stores 0", "bl_value=nan\r\n",
         [](Settings& s) { s.backlashUl = 0; }},
        {"zero backlash", "bl_value=0\r\n", [](Settings& s) { s.backlashUl = 0; }},
        {"backlash on", "bl_enable=1\r\n", [](Settings& s) { s.backlashEnabled = 1; }},
        {"any nonzero digit is on", "bl_enable=5\r\n", [](Settings& s) { s.backlashEnabled = 1; }},
        {"a non-digit backlash switch is ignored", "bl_enable=1\r\nbl_enable=x\r\nbl_enable=\r\n",
         [](Settings& s) { s.backlashEnabled = 1; }},
        {"the later pump= wins", "pump=3\r\npump=2\r\n", [](Settings& s) { s.pumpSize = 2; }},
        {"gearbox and pump outside 0..3 are ignored",
         "gearbox=2\r\npump=3\r\ngearbox=4\r\npump=9\r\ngearbox=\r\npump=-1\r\n",
         [](Settings& s) { s.gearbox = 2, s.pumpSize = 3; }},
        {"unknown keys and keys not at the start", "x_com_pump=4\r\nfoo=1\r\n", [](Settings&) {}},
        {"a present file without pump= keeps size 1", "gearbox=1\r\n",
         [](Settings& s) { s.gearbox = 1; }},
        {"decimal point whatever the key", "BL_VALUE=  0.125e1\r\n",
         [](Settings& s) { s.backlashUl = 1.25; }},
        // The next start must read what the writer makes of a value.
        {"a backlash whose line would be longer than a line is ignored",
         "bl_value=2\r\nbl_value=1e70\r\nbl_value=2e61\r\n", [](Settings& s) { s.backlashUl = 2.0; }},
        {"the largest backlash that fits in its line", "bl_value=5e60\r\n",
         [](Settings& s) { s.backlashUl = 5e60; }},
        {"a measured value written as 0.0000 is ignored", "pump_ul_0=1e-45\r\npump_ul_1=0.00005\r\n",
         [](Settings&) {}},
        {"the smallest measured value written as more than 0", "pump_ul_2=0.00006\r\n",
         [](Settings& s) { s.measured[2] = 0.00006f; }},
    };
    for (const auto& c : cases) {
        Settings expected;
        c.change(expected);
        EXPECT_EQ(readText(c.bytes), expected) << c.what;
    }
}

// The writer has to change the process's working directory back, not just build a path to the
// right place.
TEST_F(SettingsFileTest, WritingReturnsToTheStartDirectory) {
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    std::filesystem::current_path("elsewhere");
    writeSettingsFile();
    EXPECT_EQ(std::filesystem::current_path(), scratch.dir());
    // Only the sizes are compared: the core holds pump size 1 here, so the text differs from the
    // default file in one digit but not in length.
    EXPECT_EQ(ScratchDirectory::readFile(scratch.dir() / "setup.txt").size(), defaultFile.size());
    EXPECT_FALSE(std::filesystem::exists(scratch.dir() / "elsewhere" / "setup.txt"));
}

// What one run writes, the next reads back to the same settings and writes
// again unchanged.
TEST_F(SettingsFileTest, ASecondStartReadsWhatTheFirstWrote) {
    // Values at the edges of what is accepted: a backlash too long for its line and the longest
    // that fits, a measured value that would be written as zero and one near the float limit, the
    // lowest int, and a switch digit that is stored as 1.
    const char* const files[] = {
        "bl_value=1e70\r\n",
        "bl_value=5e60\r\n",
        "pump_ul_0=1e-45\r\npump_ul_3=3.4e38\r\n",
        "com_pump=-2147483648\r\ngearbox=3\r\npump=3\r\nenable_pump_ul=1\r\nbl_enable=7\r\n",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const Settings first = readText(file);
        writeSettingsFile();
        const std::string written = ScratchDirectory::readFile("setup.txt");
        // The second start must get its values from the file, not from what the first left in the
        // core.
        Settings{}.apply();
        readSettingsFile();
        EXPECT_EQ(Settings::current(), first);
        writeSettingsFile();
        EXPECT_EQ(ScratchDirectory::readFile("setup.txt"), written);
    }
}

TEST_F(SettingsFileTest, AFailedWriteLeavesTheOldFile) {
    ScratchDirectory::writeFile("setup.txt", "com_pump=7\r\n");
    {
        // Sixteen bytes are far fewer than the settings need, so the write fails part way. The
        // block confines the limit to this one call.
        const FileSizeLimit limit(16);
        writeSettingsFile();
    }
    EXPECT_EQ(ScratchDirectory::readFile("setup.txt"), "com_pump=7\r\n");
    // A single name in the directory shows that the failed attempt left no partial file beside the
    // old one.
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"setup.txt"});
}

TEST_F(SettingsFileTest, ReplacingLeavesNoTemporaryFileAndTheModeOfANewFile) {
    ScratchDirectory::writeFile("setup.txt", "com_pump=7\r\n");
    // Mode 0600 differs from the one expected at the end, so the test can tell a new file's mode
    // from one copied from the old file.
    std::filesystem::permissions("setup.txt", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    core.pumpSettings.pumpSize = 0;
    // The expected mode depends on the umask: 0666 without the bits of 022 is 0644. It is
    // process-wide, so it is put back right after the write.
    const mode_t mask = umask(022);
    writeSettingsFile();
    umask(mask);
    EXPECT_EQ(ScratchDirectory::readFile("setup.txt"), defaultFile);
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"setup.txt"});
    struct stat info {};
    ASSERT_EQ(stat("setup.txt", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// The toolkit switches to the operator's locale; the file keeps its "." anyway.
TEST_F(SettingsFileTest, DecimalPointDoesNotFollowTheLocale) {
    // Copied into a string because later setlocale() calls may overwrite the text the pointer
    // refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Built beside the tests from Debian's `locales` (scripts/install-deps.sh).
    setenv("LOCPATH", DOSEL_TEST_LOCALE_DIR, 1);
    // The decimal point is checked too, since a locale that loads but keeps "." would prove
    // nothing.
    const bool switched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr && *std::localeconv()->decimal_point == ',';
    unsetenv("LOCPATH");
    if (!switched) {
        // FAIL() returns from the test, so the locale has to be restored before it.
        std::setlocale(LC_ALL, saved.c_str());
        FAIL() << "no de_DE.UTF-8 in " DOSEL_TEST_LOCALE_DIR " (is Debian's locales installed?)";
    }
    core.pumpSettings.pumpSize = 0;
    writeSettingsFile();
    const std::string written = ScratchDirectory::readFile("setup.txt");
    // Read while the comma locale is still in force. A parser that followed it would stop at the
    // "." and give 0 and 101.
    Settings read = readText("bl_value=0.5\r\npump_ul_1=101.25\r\n");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(written, defaultFile);
    EXPECT_EQ(read.backlashUl, 0.5);
    EXPECT_EQ(read.measured[1], 101.25f);
}

} // namespace
