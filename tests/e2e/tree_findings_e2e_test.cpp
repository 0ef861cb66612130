// No success without the data, and no night lost to what ARJ 3.10 cannot bring back: what would make
// the whole set wrong ends a scheduled backup before its log entry and before ARJ, with a line that
// names it; what ARJ would not restore is left out and named, the rest backed up and restored; a
// file that changes while ARJ reads the tree keeps the new set from replacing the last good one,
// while names the exclusions leave out may come and go; a file that goes away before ARJ reads it
// makes ARJ run once more. The real job, the real arj.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/as_user.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/special_files.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// A line of the report; what ended the run stands in the report's second line with its status.
bool said(const Detached& run, const std::string& line) {
    return std::find(run.out.begin(), run.out.end(), line) != run.out.end() ||
           (run.out.size() > 1 && run.out[1] == "FATAL: " + line + " Exit status 3.");
}

bool arjRan(const Detached& run) {
    return std::any_of(run.out.begin(), run.out.end(),
                       [](const std::string& line) { return line.rfind("ARJ32 v 3.10", 0) == 0; });
}

class TreeFindings : public testing::Test {
protected:
    void SetUp() override {
        if (!realArchiverAvailable()) GTEST_SKIP() << "arj is not on PATH";
        makeTree(wc30(), {.files = 10, .binaryBytes = 40000, .seed = 31});
        std::ofstream(drives.c() / "exclude.lst") << "tempwork.bat\n";
        std::ofstream(drives.a() / "backup.000") << "last night's set";
    }
    fs::path wc30() const { return drives.c() / "WC30"; }
    Detached backup(std::optional<uid_t> asUser = std::nullopt) {
        return runDetached(drives, {.args = {"--yes", "C:\\WC30", "A", "AUTO"},
                                    .realArchiver = true,
                                    .answers = "y\ny\ny\n",
                                    .asUser = asUser});
    }
    // Ended before ARJ, with this line and the old set kept, and a log entry that says so without
    // "ARJ invoked.".
    void expectRefused(const Detached& run, const std::string& line) {
        EXPECT_EQ(run.status, 3) << testing::PrintToString(run.out);
        EXPECT_TRUE(said(run, line)) << line << "\n" << testing::PrintToString(run.out);
        EXPECT_TRUE(said(run, "The set already on A:\\ was left as it was."));
        EXPECT_FALSE(said(run, "Program execution will now be passed on to ARJ"));
        EXPECT_FALSE(arjRan(run));
        const std::string log = readBytes(wc30() / "backup.log");
        EXPECT_NE(log.find("   Backup operation was started at "), std::string::npos) << log;
        EXPECT_EQ(log.find("ARJ invoked."), std::string::npos) << log;
        EXPECT_NE(log.find("Backup operation completed with errors.\r\n\r\n" + line + "\r\n"), std::string::npos)
            << log;
        EXPECT_EQ(readBytes(drives.a() / "backup.000"), "last night's set");
    }

    Drives drives;
};

TEST_F(TreeFindings, WhatMakesTheWholeSetWrongEndsTheBackupBeforeArj) {
    struct Case {
        const char* name;
        void (*arrange)(const fs::path& tree);
        const char* line;
    };
    const Case cases[] = {
        {"an empty root directory (a board whose disk did not mount)",
         [](const fs::path& tree) {
             fs::remove_all(tree);
             fs::create_directory(tree);
         },
         "The root directory C:\\WC30 holds nothing to back up."},
        {"a path of 512 bytes",
         [](const fs::path& tree) {
             fs::path deep = tree;
             for (int i = 0; i < 6; ++i) deep /= std::string(90, 'D');
             fs::create_directories(deep);
             std::ofstream(deep / "F").flush();
         },
         nullptr},
        // ARJ 3.10 would work for ever on this one, excluded or not.
        {"a dot name at the top", [](const fs::path& tree) { std::ofstream(tree / ".hidden") << "x"; },
         "C:\\WC30\\.hidden starts with a dot, which keeps ARJ 3.10 from ever ending; move it below the top."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path kept = drives.root() / "kept";
        fs::remove_all(kept);
        fs::copy(wc30(), kept, fs::copy_options::recursive);
        c.arrange(wc30());
        const Detached run = backup();
        if (c.line) {
            expectRefused(run, c.line);
        } else {
            const std::string deep = "C:\\WC30\\" + std::string(90, 'D');
            bool named = false;
            for (const std::string& line : run.out)
                named =
                    named || (line.rfind(deep, 0) == 0 &&
                              line.ends_with(" has a path too long for ARJ 3.10 to store and restore (512 bytes)."));
            EXPECT_TRUE(named) << testing::PrintToString(run.out);
            EXPECT_EQ(run.status, 3);
            EXPECT_FALSE(arjRan(run));
        }
        fs::remove_all(wc30());
        fs::rename(kept, wc30());
    }
}

// Y to each of `count` questions of ARJ's.
std::string answersYes(int count) {
    std::string answers;
    for (int i = 0; i < count; ++i) answers += "y\n";
    return answers;
}

std::string incompressible(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    return bytes;
}

// What ARJ 3.10 brings back with the job's switches is backed up and restored, by the program's
// restore (ARJ run in the destination folder) and by a plain `arj x` run there, as the manual says;
// what it cannot bring back is left out and named, and the night is a warning with the set in place.
TEST_F(TreeFindings, LinksAndLargeFilesAreBackedUpAndRestoredOrLeftOutAndNamed) {
    const fs::path t = wc30();
    fs::create_directories(t / "MSGS");
    fs::create_directories(t / "FILES");
    fs::create_directories(t / "ARCHIVE/OLD");
    std::ofstream(t / "MSGS/AREA1.DAT") << "area one";
    // A hard-link group of three across folders, and a second link to a file that spans volumes.
    fs::create_hard_link(t / "MSGS/AREA1.DAT", t / "FILES/AREA1.LNK");
    fs::create_hard_link(t / "MSGS/AREA1.DAT", t / "TOP.HL");
    std::ofstream(t / "ARCHIVE/BIG.BIN", std::ios::binary) << incompressible(800000, 7);
    fs::create_hard_link(t / "ARCHIVE/BIG.BIN", t / "ARCHIVE/OLD/BIG2.BIN");
    // Relative links that stay in their folder: beside, down, to a folder, dangling.
    fs::create_symlink("AREA1.DAT", t / "MSGS/REL.LNK");
    fs::create_symlink("OLD/BIG2.BIN", t / "ARCHIVE/DOWN.LNK");
    fs::create_directory_symlink("MSGS", t / "DIR.LNK");
    fs::create_symlink("nowhere", t / "MSGS/GONE.LNK");
    ASSERT_EQ(::mkfifo((t / "MSGS/PIPE").c_str(), 0644), 0);
    // What does not come back: absolute and climbing links, a file of 4 GiB, a socket.
    fs::create_symlink("/etc/hostname", t / "MSGS/ABS.LNK");
    fs::create_symlink("../MSGS/AREA1.DAT", t / "FILES/UP.LNK");
    std::ofstream(t / "FILES/HUGE.DAT").flush();
    fs::resize_file(t / "FILES/HUGE.DAT", 4294967296ull);
    ASSERT_TRUE(testsupport::makeSocket(t / "MSGS/NODE.SOCK"));
    const std::vector<std::string> leftOut = {"MSGS/ABS.LNK", "FILES/UP.LNK", "FILES/HUGE.DAT", "MSGS/NODE.SOCK"};

    const Detached run = runDetached(
        drives, {.args = {"--yes", "C:\\WC30", "A", "360"}, .realArchiver = true, .answers = answersYes(20)});
    EXPECT_EQ(run.status, 1) << testing::PrintToString(run.out);
    for (const char* line :
         {"C:\\WC30\\MSGS\\ABS.LNK is a symbolic link to /etc/hostname, which ARJ 3.10 cannot restore; it is left "
          "out of the set.",
          "C:\\WC30\\FILES\\UP.LNK is a symbolic link to ../MSGS/AREA1.DAT, which ARJ 3.10 cannot restore; it is "
          "left out of the set.",
          "C:\\WC30\\FILES\\HUGE.DAT is 4 GiB or larger, which ARJ 3.10 cannot store; it is left out of the set.",
          "C:\\WC30\\MSGS\\NODE.SOCK is a socket, which ARJ 3.10 does not store; it is left out of the set."})
        EXPECT_TRUE(said(run, line)) << line << "\n" << testing::PrintToString(run.out);
    EXPECT_FALSE(said(run, "The set already on A:\\ was left as it was.")) << "the set is put in place";
    ASSERT_TRUE(fs::exists(drives.a() / "backup.002")) << "the set spans volumes";
    const TextLines log = readCrLfLines(t / "backup.log");
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        "C:\\WC30\\FILES\\HUGE.DAT is 4 GiB or larger, which ARJ 3.10 cannot store; it is left out of "
                        "the set."),
              log.lines.end());

    // The tree is lost; the program's restore brings back the rest of it.
    const fs::path original = drives.root() / "original";
    fs::rename(t, original);
    fs::create_directory(t);
    {
        auto term = startProgram(drives, {.args = {}, .archiver = Archiver::Real});
        ASSERT_NO_FATAL_FAILURE(startRestore(*term));
        term->sendKeys(keys::Enter);
        ASSERT_TRUE(term->waitForRowText(16, "[C:\\WC30]", kScreenWait)) << term->screenDump();
        term->sendKeys("y");
        const JobOutcome restore = finishJob(*term, {.overwrite = "y"});
        ASSERT_TRUE(restore.completed) << term->screenDump();
        EXPECT_TRUE(term->waitForRowText(12, "Operation successfully completed with no errors.", kScreenWait))
            << term->screenDump();
        term->sendKeys(keys::Enter);
        EXPECT_EQ(term->waitForExit(kScreenWait), 0);
    }
    // And a plain `arj x` run in a folder of its own.
    const fs::path plain = drives.root() / "plain";
    fs::create_directory(plain);
    const std::string command = "cd '" + plain.string() + "' && yes y | ARJ_SW= arj x -v '" +
                                (drives.a() / "backup.000").string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;

    std::vector<std::string> ignored = leftOut;
    ignored.push_back("backup.log");
    for (const fs::path& restored : {t, plain}) {
        SCOPED_TRACE(restored.string());
        const std::vector<std::string> differences = treeDifferences(original, restored, ignored);
        EXPECT_TRUE(differences.empty()) << testing::PrintToString(differences);
        for (const std::string& name : leftOut)
            EXPECT_EQ(fs::symlink_status(restored / name).type(), fs::file_type::not_found) << name;
        EXPECT_EQ(fs::hard_link_count(restored / "TOP.HL"), 3u);
        EXPECT_TRUE(fs::equivalent(restored / "TOP.HL", restored / "FILES/AREA1.LNK"));
        EXPECT_TRUE(fs::equivalent(restored / "TOP.HL", restored / "MSGS/AREA1.DAT"));
        EXPECT_TRUE(fs::equivalent(restored / "ARCHIVE/BIG.BIN", restored / "ARCHIVE/OLD/BIG2.BIN"));
    }
}

// The tree's own user runs the backup (the program as uid 65534, with a home of its own for its
// locks); a folder that user cannot read would be stored empty by ARJ.
TEST_F(TreeFindings, AFolderTheJobsUserCannotReadEndsTheBackupBeforeArj) {
    if (::geteuid() != 0 || !testsupport::privateMountNamespace()) GTEST_SKIP() << "needs root and a namespace";
    const fs::path home = drives.root() / "home";
    fs::create_directories(home);
    // The user database as the program reads it, in this test's namespace alone: uid 65534 has a home.
    ASSERT_TRUE(testsupport::bindUserDatabase(drives.root() / "passwd", home.string()));
    fs::permissions(drives.root(), fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(drives.root()))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    fs::create_directories(wc30() / "CLOSED");
    std::ofstream(wc30() / "CLOSED" / "AREA1.DAT") << "messages";
    ASSERT_EQ(::chown((wc30() / "CLOSED").c_str(), 65534, 65534), 0);
    fs::permissions(wc30() / "CLOSED", fs::perms::none);
    const Detached run = backup(65534);
    fs::permissions(wc30() / "CLOSED", fs::perms::owner_all);
    ::umount("/etc/passwd");
    expectRefused(run, "C:\\WC30\\CLOSED cannot be read, so ARJ would leave out what it holds.");
}

// A file that grows while ARJ reads the tree: a warning; the night's set is the current one, and the
// last unchanged night's set stays beside it among the earlier ones.
TEST_F(TreeFindings, AFileChangedWhileArjReadsTheTreeIsAWarningAndTheLastUnchangedSetStays) {
    std::ofstream(wc30() / "GROWING.LOG", std::ios::binary) << std::string(8 * 1024 * 1024, 'g');
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // As soon as ARJ is at work (its work file is there), the board writes on.
        while (!done && !fs::exists(drives.c() / "ARJTEMP.$00")) std::this_thread::sleep_for(1ms);
        std::ofstream(wc30() / "GROWING.LOG", std::ios::app) << "one more line\r\n";
    });
    const Detached run = backup();
    done = true;
    writer.join();
    EXPECT_EQ(run.status, 1) << testing::PrintToString(run.out);
    EXPECT_TRUE(arjRan(run));
    EXPECT_TRUE(
        said(run, "C:\\WC30\\GROWING.LOG changed while ARJ read the tree, so the new set may not hold it whole."))
        << testing::PrintToString(run.out);
    EXPECT_NE(readBytes(drives.a() / "backup.000"), "last night's set");
    std::vector<std::string> kept;
    for (const auto& set : fs::directory_iterator(drives.a() / "backup.kept"))
        kept.push_back(readBytes(set.path() / "backup.000"));
    EXPECT_EQ(kept, std::vector<std::string>{"last night's set"});
    const TextLines log = readCrLfLines(wc30() / "backup.log");
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        "C:\\WC30\\GROWING.LOG changed while ARJ read the tree, so the new set may not hold it whole."),
              log.lines.end());
}

// Node files the exclusions leave out come and go in a folder while ARJ reads the tree (here while it
// waits at its first volume question): no change, the night is a success.
TEST_F(TreeFindings, ExcludedFilesComingAndGoingWhileArjRunsAreNoChange) {
    std::ofstream(drives.c() / "exclude.lst") << "tempwork.bat\n*.tmp\n";
    fs::create_directories(wc30() / "MSGS");
    std::ofstream(wc30() / "MSGS/NODE1.tmp") << "node one";
    std::ofstream(wc30() / "ARCHIVE.BIN", std::ios::binary) << incompressible(600000, 11);
    auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "360"}, .archiver = Archiver::Real});
    ASSERT_TRUE(term->waitForText("Ok to continue? [", kScreenWait)) << term->screenDump();
    term->sendKeys("y");
    const JobOutcome outcome =
        finishJob(*term, {.decide = [this](std::size_t n, const std::string&) -> std::optional<std::string> {
            if (n == 0) {
                fs::remove(wc30() / "MSGS/NODE1.tmp");
                std::ofstream(wc30() / "MSGS/NODE2.tmp") << "node two";
                std::ofstream(wc30() / "NODE3.tmp") << "node three";
            }
            return std::nullopt;
        }});
    ASSERT_TRUE(outcome.completed) << term->screenDump();
    ASSERT_GE(outcome.questions.size(), 1u);
    EXPECT_TRUE(term->waitForRowText(12, "Operation successfully completed with no errors.", kScreenWait))
        << term->screenDump();
    term->sendKeys(keys::Enter);
    EXPECT_EQ(term->waitForExit(kScreenWait), 0);
    EXPECT_EQ(readBytes(drives.a() / "backup.000").substr(0, 2), "\x60\xEA") << "the new set is in place";
}

// A file that goes away after ARJ listed its folder and before it read it ("Can't open"): ARJ keeps
// no archive and fails. The job runs it once more on the tree as it is then: a warning that names the
// folder, and that night's set in place.
TEST_F(TreeFindings, AFileGoneBeforeArjReadItIsAWarningAndArjRunsOnceMore) {
    fs::create_directories(wc30() / "MSGS/ARCHIVE");
    // ARJ reads a folder's subfolders before its own files: NODE1.SEM after the volume question.
    std::ofstream(wc30() / "MSGS/ARCHIVE/OLD.BIN", std::ios::binary) << incompressible(600000, 13);
    std::ofstream(wc30() / "MSGS/NODE1.SEM") << "node one is busy";
    auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "360"}, .archiver = Archiver::Real});
    ASSERT_TRUE(term->waitForText("Ok to continue? [", kScreenWait)) << term->screenDump();
    term->sendKeys("y");
    const JobOutcome outcome =
        finishJob(*term, {.decide = [this](std::size_t n, const std::string&) -> std::optional<std::string> {
            if (n == 0) fs::remove(wc30() / "MSGS/NODE1.SEM");
            return std::nullopt;
        }});
    ASSERT_TRUE(outcome.completed) << term->screenDump();
    EXPECT_GE(countQuestions(outcome, "OK to process next volume"), 2u) << "the volumes of both runs";
    EXPECT_TRUE(term->waitForRowText(12, "Operation canceled, or needed file(s) was not found.", kScreenWait))
        << term->screenDump();
    EXPECT_EQ(term->rowText(21).substr(0, 71),
              "C:\\WC30\\MSGS changed while ARJ read the tree, and ARJ could not finish.");
    EXPECT_EQ(term->rowText(22).substr(0, 50), "ARJ was run once more, on the tree as it was then.");
    term->sendKeys(keys::Enter);
    EXPECT_EQ(term->waitForExit(kScreenWait), 1);
    const TextLines log = readCrLfLines(wc30() / "backup.log");
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "ARJ was run once more, on the tree as it was then."),
              log.lines.end());
    // That night's set is in place, and brings the tree back as the second run read it.
    const fs::path out = drives.root() / "out";
    fs::create_directory(out);
    const std::string command = "cd '" + out.string() + "' && yes y | ARJ_SW= arj x -v '" +
                                (drives.a() / "backup.000").string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::string> differences = treeDifferences(wc30(), out, {"backup.log", "tempwork.bat"});
    EXPECT_TRUE(differences.empty()) << testing::PrintToString(differences);
}

}  // namespace
