// The audit trail: the checker names the first entry that was changed,
// removed or added out of order, and accepts what a kill in the middle of a
// write leaves; the program writes one entry for each action of each caller,
// with who and from where, in the order they happened.
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <ostream>
#include <pwd.h>
#include <random>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "command/commands.h"
#include "core/core.h"
#include "net/api_server.h"
#include "record/audit_check.h"
#include "record/audit_entry.h"
#include "record/audit_trail.h"
#include "record/run_record_header.h"
#include "record/run_recorder.h"
#include "support/e2e_program.h"
#include "support/killed_child.h"
#include "support/loopback_post.h"
#include "support/scratch_directory.h"
#include "windows/setup_window.h"
#include "windows/test_window.h"

namespace {

using Lines = std::vector<std::string>;

Lines splitLines(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::vector<AuditEntry> entriesOf(const std::string& text) {
    std::vector<AuditEntry> entries;
    for (const std::string& line : splitLines(text))
        if (std::optional<AuditEntry> entry = parseAuditLine(line)) entries.push_back(*entry);
    return entries;
}

// A trail of five entries as the writer makes them, one with a tab, a line
// end and a backslash in its text.
std::string fiveEntries(const std::filesystem::path& dir) {
    std::string why;
    EXPECT_TRUE(openAuditTrail(dir.string(), why)) << why;
    for (int n = 1; n <= 5; ++n) {
        AuditEntry entry;
        entry.origin = "screen";
        entry.who = "operator";
        entry.action = "action " + std::to_string(n);
        entry.result = "done";
        entry.detail = n == 3 ? "a\ttab, a\nline end and a \\ backslash" : "detail " + std::to_string(n);
        EXPECT_TRUE(appendAuditEntry(entry, why)) << why;
    }
    closeAuditTrail();
    return ScratchDirectory::readFile(dir / auditTrailFile);
}

// A line of our own after `lines`, numbered `sequence`, chained to `previous`.
std::string forgedLine(std::uint64_t sequence, const std::string& previous) {
    AuditEntry forged;
    forged.sequence = sequence;
    forged.utc = "2027-01-04T12:00:00.000Z";
    forged.local = "2027-01-04T13:00:00.000+01:00";
    forged.origin = "screen";
    forged.who = "operator";
    forged.action = "pump move";
    forged.result = "done";
    forged.previous = previous;
    return auditLine(forged);
}

std::string hashOf(const std::string& line) { return line.substr(line.rfind('\t') + 1); }

struct Tampering {
    const char* name;
    // Changes the file's lines; the trail is what they join to, plus `tail`.
    void (*change)(Lines& lines, std::string& tail);
    bool intact;
    std::uint64_t line;  // where the checker finds it; 0 when intact
    const char* says;    // in the checker's words
};
void PrintTo(const Tampering& t, std::ostream* out) { *out << t.name; }

const Tampering tamperings[] = {
    {"Untouched", [](Lines&, std::string&) {}, true, 0, "intact, 5 entries from "},
    {"OneByteOfATextEdited", [](Lines& l, std::string&) { l[2][l[2].find("action 3") + 7] = '4'; }, false, 3,
     "entry 3 ("},
    {"OneByteOfAHashEdited", [](Lines& l, std::string&) { l[1].back() = l[1].back() == '0' ? '1' : '0'; }, false, 2,
     "was changed: its text does not match its hash"},
    {"ANumberEdited", [](Lines& l, std::string&) { l[3][0] = '7'; }, false, 4, "was changed"},
    {"ALineDeleted", [](Lines& l, std::string&) { l.erase(l.begin() + 2); }, false, 3,
     "entry 3 was removed: the line holds entry 4"},
    {"TheFirstLineDeleted", [](Lines& l, std::string&) { l.erase(l.begin()); }, false, 1, "entry 1 was removed"},
    {"TwoLinesDeleted", [](Lines& l, std::string&) { l.erase(l.begin() + 1, l.begin() + 3); }, false, 2,
     "entries 2 to 3 were removed"},
    {"TwoLinesSwapped", [](Lines& l, std::string&) { std::swap(l[1], l[2]); }, false, 2, "entry 2 was removed"},
    {"AForgedLineWithAMadeUpHash",
     [](Lines& l, std::string&) {
         std::string line = forgedLine(6, hashOf(l.back()));
         line.replace(line.size() - 64, 64, std::string(64, 'a'));
         l.push_back(line);
     },
     false, 6, "entry 6 ("},
    {"AForgedLineHashedButNotChained",
     [](Lines& l, std::string&) { l.push_back(forgedLine(6, std::string(auditFirstPrevious))); }, false, 6,
     "does not follow the entry before it"},
    {"AnEntryCopiedToTheEnd", [](Lines& l, std::string&) { l.push_back(l[1]); }, false, 6,
     "entry 2 (", },
    {"AnEntryPutInPlaceOfAnother",
     [](Lines& l, std::string&) { l[3] = forgedLine(4, std::string(auditFirstPrevious)); }, false, 4,
     "does not follow the entry before it"},
    {"ALineThatIsNoEntry", [](Lines& l, std::string&) { l.insert(l.begin() + 4, "pump move done"); }, false, 5,
     "this is no entry of the trail"},
    {"ALastLineCutShort", [](Lines& l, std::string& tail) { tail = l.back().substr(0, 40); l.pop_back(); }, true, 0,
     "intact, 4 entries from "},
};

class AuditCheckOf : public ::testing::TestWithParam<Tampering> {};

TEST_P(AuditCheckOf, NamesTheFirstEntryThatWasChangedRemovedOrAdded) {
    const Tampering& t = GetParam();
    ScratchDirectory scratch;
    const std::string written = fiveEntries(scratch.dir());
    Lines lines = splitLines(written);
    ASSERT_EQ(lines.size(), 5u);
    std::string tail;
    t.change(lines, tail);
    const std::string text = joined(lines) + tail;

    const AuditCheck check = checkAuditText(text);
    EXPECT_EQ(check.intact, t.intact);
    EXPECT_EQ(check.problemLine, t.line);
    EXPECT_NE(auditCheckSummary(check).find(t.says), std::string::npos) << auditCheckSummary(check);
    EXPECT_EQ(check.cutShortBytes, tail.size());
    // The file's check says the same as the text's.
    ScratchDirectory::writeFile(scratch.dir() / auditTrailFile, text);
    AuditCheck fromFile;
    std::string why;
    ASSERT_TRUE(checkAuditFile((scratch.dir() / auditTrailFile).string(), fromFile, why)) << why;
    EXPECT_EQ(auditCheckSummary(fromFile), auditCheckSummary(check));
}

INSTANTIATE_TEST_SUITE_P(Trail, AuditCheckOf, ::testing::ValuesIn(tamperings),
                         [](const ::testing::TestParamInfo<Tampering>& each) { return std::string(each.param.name); });

TEST(AuditTrail, KeepsEveryByteOfItsTextsAndTheirTimes) {
    ScratchDirectory scratch;
    const std::vector<AuditEntry> entries = entriesOf(fiveEntries(scratch.dir()));
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[2].detail, "a\ttab, a\nline end and a \\ backslash");
    EXPECT_EQ(entries[0].previous, auditFirstPrevious);
    EXPECT_EQ(entries[1].previous, entries[0].hash);
    for (const AuditEntry& entry : entries) {
        EXPECT_EQ(entry.utc.size(), 24u) << entry.utc;
        EXPECT_EQ(entry.utc.back(), 'Z');
        // The same second in local time, whatever the offset.
        EXPECT_EQ(entry.local.substr(17, 6), entry.utc.substr(17, 6));
    }
}

// Killed with SIGKILL while it writes, over and over: every time, the trail
// is whole up to its last entry, and the next writer goes on with the chain.
TEST(AuditTrail, AKillDuringAWriteLeavesAChainTheCheckerAccepts) {
    ScratchDirectory scratch;
    std::mt19937 random(20270104);
    const std::string path = (scratch.dir() / auditTrailFile).string();
    std::uint64_t before = 0;
    for (int round = 0; round < 25; ++round) {
        ASSERT_TRUE(runAndKill(DOSEL_AUDIT_WRITER, scratch.dir().c_str(), 20000, random)) << "round " << round;
        AuditCheck check;
        std::string why;
        ASSERT_TRUE(checkAuditFile(path, check, why)) << why;
        ASSERT_TRUE(check.intact) << "round " << round << ": " << check.problem;
        EXPECT_GT(check.entries, before);
        before = check.entries;
    }
    // A writer after the kills: a line cut short is dropped and said so.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "99\t2027", 7), 7);
    close(fd);
    std::string why;
    ASSERT_TRUE(openAuditTrail(scratch.dir().string(), why)) << why;
    AuditEntry last;
    last.origin = "screen";
    last.action = "after the kills";
    last.result = "done";
    ASSERT_TRUE(appendAuditEntry(last, why)) << why;
    closeAuditTrail();
    AuditCheck check;
    ASSERT_TRUE(checkAuditFile(path, check, why)) << why;
    EXPECT_TRUE(check.intact) << check.problem;
    EXPECT_EQ(check.cutShortBytes, 0u);
    EXPECT_EQ(last.sequence, check.entries);
    const std::vector<AuditEntry> entries = entriesOf(ScratchDirectory::readFile(path));
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2].action, "trail repaired");
    EXPECT_NE(entries[entries.size() - 2].detail.find("had no line end"), std::string::npos);
}

// The last `size` bytes of the file at `path` (all of it when shorter).
std::string fileEnd(const std::string& path, std::size_t size) {
    std::string bytes(size, '\0');
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const off_t length = lseek(fd, 0, SEEK_END);
    const off_t from = length > static_cast<off_t>(size) ? length - static_cast<off_t>(size) : 0;
    const ssize_t got = pread(fd, bytes.data(), size, from);
    close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// Two programs on one start directory at once (the program and a dosel-run):
// their entries interleave in one chain that the checker accepts.
TEST(AuditTrail, TwoWritersAtOnceKeepOneChain) {
    ScratchDirectory scratch;
    const std::string path = (scratch.dir() / auditTrailFile).string();
    struct Writer {
        pid_t pid = -1;
        int out = -1;
    };
    std::array<Writer, 2> writers{};
    for (Writer& w : writers) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        w.pid = fork();
        if (w.pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execl(DOSEL_AUDIT_WRITER, DOSEL_AUDIT_WRITER, scratch.dir().c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        w.out = fds[0];
    }
    for (Writer& w : writers) {
        char byte = 0;
        EXPECT_EQ(read(w.out, &byte, 1), 1) << "a writer did not start";
        close(w.out);
    }
    // Both write now: wait until the last hundred lines hold entries of both.
    // Only the file's end is read: the writers grow it faster than a whole
    // read of it, over and over, would keep up with on a loaded machine.
    const auto interleaved = [&] {
        const Lines lines = splitLines(fileEnd(path, 64 * 1024));
        bool seen[2] = {false, false};
        for (std::size_t i = lines.size() > 100 ? lines.size() - 100 : 0; i < lines.size(); ++i)
            for (std::size_t w = 0; w < 2; ++w)
                if (lines[i].find("\twriter " + std::to_string(writers[w].pid) + "\t") != std::string::npos)
                    seen[w] = true;
        return seen[0] && seen[1];
    };
    bool both = false;
    for (int tries = 0; tries < 100000 && !both; ++tries) both = interleaved();
    for (Writer& w : writers) {
        kill(w.pid, SIGKILL);
        waitpid(w.pid, nullptr, 0);
    }
    EXPECT_TRUE(both) << "the two writers never wrote in turn";
    AuditCheck check;
    std::string why;
    ASSERT_TRUE(checkAuditFile(path, check, why)) << why;
    EXPECT_TRUE(check.intact) << check.problem;
}

// ---- the program's entries ----

class AuditOfTheProgram : public e2e::ProgramFixture {
  protected:
    void TearDown() override {
        stopApiServer();
        ProgramFixture::TearDown();
    }

    // A call over HTTP, served by this thread (the UI thread) meanwhile.
    std::pair<int, std::string> post(const std::string& address, const char* path, const char* body) {
        auto answer = std::async(std::launch::async, [address, path, body] { return postOnLoopback(address, path, body); });
        waitFor([&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
        return answer.get();
    }

    std::string trail() const { return ScratchDirectory::readFile(scratch.dir() / auditTrailFile); }
    bool trailHas(const std::string& text) const { return trail().find(text) != std::string::npos; }
};

TEST_F(AuditOfTheProgram, EachActionOfEachCallerInOrderWithWhoAndFromWhere) {
    startProgram();
    std::string why;
    std::string listening;
    ASSERT_TRUE(startApiServer("127.0.0.1:0", scratch.dir().string(), why, listening)) << why;

    click(windowRegistry.testWindow.load(), testStopButton);
    EXPECT_EQ(post(listening, "/api/pump/stop", "{}").first, 200);
    EXPECT_EQ(post(listening, "/api/pump/run", R"({"flow_ul_per_min":20000})").first, 409);
    command(msg::cmdSetup);
    const ui::Handle setup = windowRegistry.setupWindow.load();
    ASSERT_NE(setup, ui::nullHandle);
    ui::input::click(ui::dlgItem(setup, setupBacklashEnable));
    ui::input::editText(ui::dlgItem(setup, setupBacklashField), "2.5");
    click(setup, setupApplyButton);
    ui::input::closeBox(setup);
    // A run to its end and its reset: the record's hash goes into the trail.
    const ui::Handle method = openMethod("Multi Valve|3|CW|0|false\r\n");
    ASSERT_NE(method, ui::nullHandle);
    click(method, methodctl::run);
    ASSERT_TRUE(waitFor([] { return core.methodFinished.load() != 0; }, 10000));
    click(method, methodctl::reset);
    ASSERT_TRUE(waitFor([this] { return trailHas("run record ended"); }, 5000));
    closeProgram();
    stopApiServer();

    const std::string text = trail();
    AuditCheck check = checkAuditText(text);
    ASSERT_TRUE(check.intact) << check.problem;
    const std::vector<AuditEntry> entries = entriesOf(text);
    passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    const std::string me = user->pw_name;
    struct Expected {
        const char* action;
        const char* origin;
        std::string who;
        const char* address;
        const char* result;
        const char* code;
    };
    const std::vector<Expected> expected = {
        {"program started", "screen", me, "", "noted", ""},
        {"stop", "screen", me, "", "done", ""},
        {"stop", "HTTP", "loopback, no token", "127.0.0.1", "done", ""},
        {"pump run: dispenses at 20000 uL/min", "HTTP", "loopback, no token", "127.0.0.1", "refused",
         "flow_above_limit"},
        {"setup apply", "screen", me, "", "done", ""},
        {"method open: ", "screen", me, "", "done", ""},
        {"method run: run.pmf, as the Repeat box says", "screen", me, "", "done", ""},
        {"method reset", "screen", me, "", "done", ""},
        {"run record ended", "screen", me, "", "noted", ""},
        {"program closed", "screen", me, "", "noted", ""},
    };
    // The entries asked for, in this order; the program may note more between them.
    // The recorder notes a record's end as it closes it, on its own thread:
    // after the Run that began it, before or after the entry of its reset.
    std::size_t at = 0;
    std::size_t runAt = 0;
    for (const Expected& e : expected) {
        const bool recordEnd = std::string_view(e.action) == "run record ended";
        std::size_t found = recordEnd ? runAt + 1 : at;
        while (found < entries.size() && !entries[found].action.starts_with(e.action)) ++found;
        ASSERT_LT(found, entries.size()) << "no entry \"" << e.action << "\" in order in\n" << text;
        EXPECT_EQ(entries[found].origin, e.origin) << e.action;
        EXPECT_EQ(entries[found].who, e.who) << e.action;
        EXPECT_EQ(entries[found].address, e.address) << e.action;
        EXPECT_EQ(entries[found].result, e.result) << e.action;
        EXPECT_EQ(entries[found].code, e.code) << e.action;
        if (std::string_view(e.action) == "setup apply") {
            EXPECT_NE(entries[found].detail.find("bl_enable 0 -> 1"), std::string::npos) << entries[found].detail;
            EXPECT_NE(entries[found].detail.find("bl_value 1.00000000 -> 2.50000000"), std::string::npos)
                << entries[found].detail;
        }
        if (recordEnd) {
            const std::string record = lastRunRecordPath();
            EXPECT_EQ(entries[found].detail, record + ", SHA-256 " + fileSha256(record.c_str()));
            // The record tells the trail as it began: the entry of its Run is after it.
            const std::string recordText = ScratchDirectory::readFile(record);
            const AuditEntry& run = entries[runAt];
            EXPECT_NE(recordText.find("audit_trail=" + std::to_string(run.sequence - 1) + "|" + run.previous),
                      std::string::npos)
                << recordText.substr(0, 400);
        }
        if (std::string_view(e.action).starts_with("method run")) runAt = found;
        at = std::max(at, found + 1);
    }
}

// A trail that cannot be opened is told at the start, and the program runs on.
TEST_F(AuditOfTheProgram, ATrailThatCannotBeWrittenIsToldInABox) {
    std::filesystem::create_directory(scratch.dir() / auditTrailFile);
    startProgram();
    const std::vector<std::string> shown = boxTexts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with("The audit trail cannot be written: ")) << shown[0];
    EXPECT_NE(shown[0].find(auditTrailFile), std::string::npos) << shown[0];
    EXPECT_TRUE(running());
}

} // namespace
