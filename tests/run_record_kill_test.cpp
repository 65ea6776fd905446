// A run killed with SIGKILL while its record is being written: what is left
// is read by Python's csv module up to its last whole line. Each line is one
// write, so only the very last can be cut: the kernel stops a write at a page
// boundary for a kill.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/killed_child.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// Prints the number of event rows, or a complaint about the first bad one.
constexpr const char* csvCheck = R"(
import csv, sys
text = open(sys.argv[1], newline='', encoding='ascii').read()
whole = text[:text.rfind('\r\n') + 2]
rows = list(csv.reader(whole.splitlines(keepends=True)))
table = [i for i, r in enumerate(rows) if r and r[0] == 'time'][0]
events = rows[table + 1:]
bad = [r for r in events if len(r) != 16]
print('bad %r' % bad[0] if bad else len(events))
)";

std::string runPython(const fs::path& record) {
    const fs::path script = record.parent_path() / "check.py";
    ScratchDirectory::writeFile(script, csvCheck);
    std::FILE* pipe = popen(("python3 '" + script.string() + "' '" + record.string() + "'").c_str(), "r");
    if (pipe == nullptr) return "no python3";
    std::array<char, 512> out{};
    const std::size_t got = std::fread(out.data(), 1, out.size() - 1, pipe);
    pclose(pipe);
    return std::string(out.data(), got);
}

TEST(RunRecordKilled, EveryLineUpToTheKillIsWholeAndReadable) {
    std::mt19937 random(7);
    for (int kill = 0; kill < 10; ++kill) {
        ScratchDirectory scratch;
        ASSERT_TRUE(runAndKill(DOSEL_RECORD_WRITER, scratch.dir().c_str(), 20000, random)) << "kill " << kill;
        std::vector<fs::path> records;
        for (const auto& entry : fs::directory_iterator(scratch.dir() / "runs")) records.push_back(entry.path());
        ASSERT_EQ(records.size(), 1u);
        const std::string events = runPython(records[0]);
        EXPECT_GT(std::atoi(events.c_str()), 0) << "kill " << kill << ": " << events;
    }
}

} // namespace
