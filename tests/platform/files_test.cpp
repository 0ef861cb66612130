/*
 * Runs the DOS-style file calls on real files in a temporary tree and checks both the bytes left
 * on disk and the DOS error number a failure raises. The fixture adds to the mounted drives a
 * directory and a symlink whose target lies outside both drives, so a write through the link can
 * be told from a write in its place. Failing calls go through one helper that turns the thrown
 * error into a number the case tables compare. Open files are state of the whole process, which is
 * why teardown closes them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/dos_error.h"
#include "platform/files.h"
#include "tests/platform/drive_fixture.h"
#include "tests/support/read_only.h"

namespace fs = std::filesystem;

namespace {

// Gives 0 when nothing is raised, so one comparison covers success and failure; an exception of
// another type is not caught here and fails the test.
int errorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const dos::DosError& e) {
        return e.number();
    }
    return 0;
}

class Files : public DriveFixture {
protected:
    void SetUp() override {
        DriveFixture::SetUp();
        tmp.makeDir("c/ADIR");
        tmp.writeFile("outside/target", "keep");
        // The target sits beside c and a, so no mapped drive holds it, and its text "keep" would
        // change if a write followed the link.
        fs::create_symlink(tmp / "outside/target", tmp / "c/link.tmp");
    }
    // A file left open by one test would otherwise still be counted by openFileCount in the next
    // test of the same process.
    void TearDown() override { dos::closeAllFiles(); }
};

// The missing BACKUP.LOG is made as backup.log; both appends, under different spellings, must then
// land in that one file after its first line.
TEST_F(Files, AppendNeverTruncatesAndCreatesLowerCase) {
    dos::writeWholeFile("BACKUP.LOG", "one\r\n");
    dos::FileNumber log = dos::openForAppend("BACKUP.LOG");
    dos::writeText(log, "two\r\n");
    dos::closeFile(log);
    log = dos::openForAppend("backup.log");
    dos::writeText(log, "three\r\n");
    dos::closeFile(log);
    EXPECT_EQ(tmp.readFile("c/backup.log"), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(dos::openFileCount(), 0);
}

TEST_F(Files, ExistingFileOfAnyCaseIsUsedAsItIs) {
    tmp.writeFile("c/BACKUP.LOG", "old\r\n");
    dos::FileNumber log = dos::openForAppend("Backup.Log");
    dos::writeText(log, "new\r\n");
    dos::closeFile(log);
    EXPECT_EQ(tmp.readFile("c/BACKUP.LOG"), "old\r\nnew\r\n");
    // A second, lower-case file would split the log in two on a host that tells the names apart.
    EXPECT_FALSE(fs::exists(tmp / "c/backup.log"));
}

TEST_F(Files, CloseAllFilesClosesEveryOpenFile) {
    dos::FileNumber first = dos::openForAppend("ONE.TXT");
    dos::openForAppend("TWO.TXT");
    EXPECT_EQ(dos::openFileCount(), 2);
    dos::closeAllFiles();
    EXPECT_EQ(dos::openFileCount(), 0);
    // The number outlives its file: using it after the close raises 52.
    EXPECT_EQ(errorOf([&] { dos::writeText(first, "x"); }), 52);
}

// A file the system makes takes the place of a link at its name; appending refuses the link. No
// write ever goes through it.
TEST_F(Files, WritingNeverGoesThroughASymlink) {
    EXPECT_EQ(errorOf([] { dos::openForAppend("LINK.TMP"); }), 75);
    EXPECT_TRUE(fs::is_symlink(tmp / "c/link.tmp"));
    const struct {
        const char* name;
        std::function<void()> make;
        const char* bytes;
    } makers[] = {
        {"createEmptyFile", [] { dos::createEmptyFile("LINK.TMP"); }, ""},
        {"writeWholeFile", [] { dos::writeWholeFile("LINK.TMP", "made"); }, "made"},
        {"makeFile", [] { dos::closeFile(dos::makeFile("LINK.TMP")); }, ""},
    };
    for (const auto& m : makers) {
        SCOPED_TRACE(m.name);
        // Each maker leaves a plain file where the link was, so every pass needs a fresh link;
        // remove takes the link and not its target.
        fs::remove(tmp / "c/link.tmp");
        fs::create_symlink(tmp / "outside/target", tmp / "c/link.tmp");
        EXPECT_EQ(errorOf(m.make), 0);
        EXPECT_FALSE(fs::is_symlink(tmp / "c/link.tmp"));
        EXPECT_EQ(tmp.readFile("c/link.tmp"), m.bytes);
        EXPECT_EQ(tmp.readFile("outside/target"), "keep");
    }
}

TEST_F(Files, DeletingASymlinkRemovesTheLinkOnly) {
    dos::deleteFile("LINK.TMP");
    // symlink_status looks at the link itself; exists on the plain path would follow it and say
    // nothing about a dangling link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "c/link.tmp")));
    EXPECT_EQ(tmp.readFile("outside/target"), "keep");
}

// 53 means the folder is there but the file is not, 76 that the folder or drive cannot be found,
// and 75 that the name is a directory. The folder is judged first, so deleting in NODIR gives 76
// and not 53.
TEST_F(Files, FailuresRaiseTheirNumbers) {
    const struct {
        const char* what;
        std::function<void()> operation;
        int number;
    } cases[] = {
        {"read missing file", [] { dos::readFirstLine("MISSING.TXT"); }, 53},
        {"delete missing file", [] { dos::deleteFile("MISSING.TXT"); }, 53},
        {"read in missing dir", [] { dos::readFirstLine("NODIR\\X.TXT"); }, 76},
        {"create in missing dir", [] { dos::createEmptyFile("NODIR\\TEST.TMP"); }, 76},
        {"write in missing dir", [] { dos::writeWholeFile("NODIR\\X.BAT", "x"); }, 76},
        {"append in missing dir", [] { dos::openForAppend("C:\\NODIR\\X.LOG"); }, 76},
        {"delete in missing dir", [] { dos::deleteFile("NODIR\\X.TXT"); }, 76},
        {"unmapped drive", [] { dos::createEmptyFile("Q:\\TEST.TMP"); }, 76},
        {"create a directory", [] { dos::createEmptyFile("ADIR"); }, 75},
        {"write a directory", [] { dos::writeWholeFile("adir", "x"); }, 75},
        {"append a directory", [] { dos::openForAppend("ADIR"); }, 75},
        {"read a directory", [] { dos::readFirstLine("ADIR"); }, 75},
        {"delete a directory", [] { dos::deleteFile("ADIR"); }, 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorOf(c.operation), c.number);
    }
    // ADIR is empty, so a plain remove would have succeeded on it; the refused calls must leave it
    // standing.
    EXPECT_TRUE(fs::is_directory(tmp / "c/ADIR"));
}

TEST_F(Files, ReadOnlyDirectoryIs75) {
    tmp.makeDir("c/RO");
    const ReadOnly lock(tmp / "c/RO");
    if (!lock.ok) GTEST_SKIP() << lock.why;
    EXPECT_EQ(errorOf([] { dos::createEmptyFile("RO\\TEST.TMP"); }), 75);
    EXPECT_FALSE(fs::exists(tmp / "c/RO/test.tmp"));
}

// Only the line end goes: the blank in "ALLOK " stays, and an empty file reads as an empty line
// without an error.
TEST_F(Files, ReadFirstLineDropsItsLineEnd) {
    const struct {
        const char* bytes;
        const char* line;
    } cases[] = {
        {"ALLOK \r\nsecond\r\n", "ALLOK "}, {"C:\\WORK\n", "C:\\WORK"}, {"no end", "no end"}, {"", ""}, {"\r\nx", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        tmp.writeFile("c/temp.$$$", c.bytes);
        EXPECT_EQ(dos::readFirstLine("TEMP.$$$"), c.line);
    }
}

TEST_F(Files, CreateEmptyFileEmptiesAndFileExistsSeesFilesOnly) {
    tmp.writeFile("c/WC30/TEST.TMP", "old");
    dos::createEmptyFile("C:\\WC30\\TEST.TMP");
    EXPECT_EQ(tmp.readFile("c/WC30/TEST.TMP"), "");
    EXPECT_TRUE(dos::fileExists("\\wc30\\test.tmp"));
    EXPECT_FALSE(dos::fileExists("ADIR"));
    EXPECT_FALSE(dos::fileExists("MISSING.TXT"));
    // A missing folder is simply a false answer here, where the reading calls raise 76.
    EXPECT_FALSE(dos::fileExists("NODIR\\X"));
    dos::deleteFile("C:\\WC30\\TEST.TMP");
    EXPECT_FALSE(fs::exists(tmp / "c/WC30/TEST.TMP"));
}

// A lock asked for by a DOS name that names no folder holds nothing, and says so instead of Taken.
TEST_F(Files, ALockOnAMissingFolderSaysThereIsNone) {
    dos::DirectoryLock lock;
    EXPECT_EQ(lock.take("C:\\MISSING"), dos::DirectoryLock::Result::NoFolder);
    tmp.makeDir("c/HERE");
    EXPECT_EQ(lock.take("C:\\HERE"), dos::DirectoryLock::Result::Taken);
    // Asking again with a lock that already took HERE must report on the new name and not repeat
    // the earlier Taken.
    EXPECT_EQ(lock.take("C:\\MISSING"), dos::DirectoryLock::Result::NoFolder);
}

}  // namespace
