// The users file and the password check: a password is checked against its
// hash and nothing else passes; a file that others may read, or with one
// line that is no user's, grants no one.
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/scratch_directory.h"
#include "users/password_hash.h"
#include "users/users_file.h"

namespace {

// The stored text names its own cost settings ahead of the hash. The refused cases change one
// thing at a time, so each shows that this part alone is enough to fail the check.
TEST(PasswordHash, OnlyThePasswordPassesItsOwnHash) {
    const std::string stored = users::hashPassword("correct horse");
    ASSERT_TRUE(stored.starts_with("scrypt:32768:8:1:")) << stored;
    EXPECT_NE(users::hashPassword("correct horse"), stored) << "each hash has a salt of its own";
    EXPECT_TRUE(users::passwordMatches("correct horse", stored));
    std::string flipped = stored;
    // Picks a digit that differs from the one there: 0 becomes 1, anything else becomes 0.
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    std::string cheap = stored;
    // Only the cost in the text is lowered, from 32768 to 2; the password tried with it is the
    // right one.
    cheap.replace(cheap.find("32768"), 5, "2");
    const struct {
        const char* name;
        std::string password;
        std::string stored;
    } refused[] = {
        {"another password", "correct horsf", stored},
        {"empty password", "", stored},
        {"a changed hash", "correct horse", flipped},
        {"a lower cost", "correct horse", cheap},
        {"no user", "correct horse", ""},
    };
    for (const auto& c : refused) EXPECT_FALSE(users::passwordMatches(c.password, c.stored)) << c.name;
}

TEST(UsersFile, IsWrittenForItsOwnerAloneAndRefusedWholeWhenItCannotBeTrusted) {
    ScratchDirectory scratch;
    const std::string dir = scratch.dir().string();
    std::string why;
    // A directory without the file is the normal first start and not a failure, so it must give an
    // empty list and not nullopt.
    ASSERT_TRUE(users::readUsers(dir, why).has_value()) << "no file: no users";
    const std::vector<users::User> list = {{"alice", users::hashPassword("a long password"), users::tokenHash("t1")},
                                           {"bob", users::hashPassword("another one"), users::tokenHash("t2")}};
    ASSERT_TRUE(users::writeUsers(dir, list, why)) << why;
    const std::filesystem::path path = scratch.dir() / users::usersFile;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask leaves the permission bits only, as st_mode also holds the file type.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::optional<std::vector<users::User>> read = users::readUsers(dir, why);
    ASSERT_TRUE(read) << why;
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[1].name, "bob");
    EXPECT_TRUE(users::passwordMatches("another one", (*read)[1].passwordHash));

    const std::string text = ScratchDirectory::readFile(path);
    const struct {
        const char* name;
        std::string text;
        mode_t mode;
        const char* says;
    } untrusted[] = {
        {"ReadableByOthers", text, 0644, "may be read or changed by others"},
        {"ALineThatIsNoUsers", text + "mallory\tplain\n", 0600, "line 4 is no user's"},
        {"ANameTwice", text + text.substr(text.find("alice")), 0600, "names alice a second time"},
        {"ABadName", text + "-x\t" + (*read)[0].passwordHash + "\t" + (*read)[0].tokenHash + "\n", 0600,
         "line 4 is no user's"},
    };
    for (const auto& c : untrusted) {
        ScratchDirectory::writeFile(path, c.text);
        // The mode is set explicitly each time, since the case before may have left another one on
        // the file.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        // Cleared so that a message from the case before cannot satisfy the search below.
        why.clear();
        EXPECT_FALSE(users::readUsers(dir, why).has_value()) << c.name;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
    }
}

} // namespace
