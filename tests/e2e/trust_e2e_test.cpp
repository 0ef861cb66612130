// The real program in a terminal where a tree copied from DOS or the way it was started could make
// a report untrue: the log in upper case with the real arj, and a start with SIGCHLD ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dos_text.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/outcomes.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

const std::string kSuccess = tallowcap::testing::outcomeText("ALLOK").message;

// What `arj l` lists of an archive, as text.
std::string listing(const fs::path& archive) {
    const std::string command = "arj l '" + archive.string() + "' </dev/null 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

void runToSuccess(VtermHarness& term, const ArchiverAnswers& answers = {}) {
    const JobOutcome outcome = finishJob(term, answers);
    ASSERT_TRUE(outcome.completed) << term.screenDump();
    ASSERT_TRUE(term.waitForRowText(12, kSuccess, kScreenWait)) << term.screenDump();
    term.sendKeys(keys::Enter);
    EXPECT_EQ(term.waitForExit(kScreenWait), 0) << term.screenDump();
}

// A tree copied from DOS holds BACKUP.LOG in capitals. ARJ's -xbackup.log alone would not exclude
// it: it would go into the archive half-written, and a restore that answers "Overwrite?" with yes
// would put that old copy back over the log, losing the backup's trailer and the restore's entry.
TEST(TrustE2e, AnUpperCaseLogStaysOutOfTheArchiveAndSurvivesARestore) {
    if (!realArchiverAvailable()) GTEST_SKIP() << "arj is not on PATH";
    Drives drives;
    const fs::path tree = drives.c() / "WC30";
    makeTree(tree, {.files = 12, .binaryBytes = 20000, .seed = 9});
    std::ofstream(drives.c() / "exclude.lst").flush();
    std::ofstream(tree / "BACKUP.LOG", std::ios::binary) << "an entry from the DOS days\r\n";
    {
        auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "1440"}, .archiver = Archiver::Real});
        ASSERT_TRUE(term->waitForText("Ok to continue? [", kScreenWait)) << term->screenDump();
        term->sendKeys("y");
        ASSERT_NO_FATAL_FAILURE(runToSuccess(*term));
    }
    const std::string list = listing(drives.a() / "backup.000");
    ASSERT_NE(list.find(" files"), std::string::npos) << "no listing:\n" << list;
    EXPECT_EQ(dos::upperAscii(list).find("BACKUP.LOG"), std::string::npos) << "the log is in the archive:\n" << list;
    EXPECT_FALSE(fs::exists(tree / "backup.log")) << "a second log beside BACKUP.LOG";

    // Restore over the tree, answering every "Overwrite?" with yes: the log keeps both entries.
    {
        auto term = startProgram(drives, {.args = {}, .archiver = Archiver::Real});
        ASSERT_NO_FATAL_FAILURE(startRestore(*term));
        term->sendKeys(keys::Enter);  // the offered C:\WC30
        ASSERT_TRUE(term->waitForRowText(16, "[C:\\WC30]", kScreenWait)) << term->screenDump();
        term->sendKeys("y");
        ASSERT_NO_FATAL_FAILURE(runToSuccess(*term, {.overwrite = "y"}));
    }
    const TextLines log = readCrLfLines(tree / "BACKUP.LOG");
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front(), "an entry from the DOS days");
    std::size_t backups = 0, restores = 0, closed = 0;
    for (const std::string& line : log.lines) {
        backups += line.rfind("   Backup operation was started at ", 0) == 0;
        restores += line.rfind("   Restore operation was started at ", 0) == 0;
        closed += line.rfind("Log file closed at ", 0) == 0;
    }
    EXPECT_EQ(backups, 1u) << testing::PrintToString(log.lines);
    EXPECT_EQ(restores, 1u) << testing::PrintToString(log.lines);
    EXPECT_EQ(closed, 2u) << testing::PrintToString(log.lines);
    EXPECT_EQ(log.lines.back(), kLogRule);
    EXPECT_TRUE(scratchFilesIn(tree).empty()) << testing::PrintToString(scratchFilesIn(tree));
}

// Some schedulers start programs with SIGCHLD ignored; the kernel would then reap the archiver by
// itself and its exit code be lost, and every job read as "Not enough memory for operation.".
TEST(TrustE2e, StartedWithSigchldIgnoredTheArchiversExitCodeIsStillSeen) {
    if (!fs::exists("/usr/bin/env")) GTEST_SKIP() << "needs /usr/bin/env";
    for (const int code : {0, 2}) {
        SCOPED_TRACE(code);
        Drives drives;
        fs::create_directories(drives.c() / "WC30");
        std::ofstream(drives.c() / "WC30" / "board.dat") << "board data\r\n";
        auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "1440"},
                                          .fakeExitCode = code,
                                          .launcher = {"/usr/bin/env", "--ignore-signal=CHLD"}});
        ASSERT_TRUE(term->waitForText("Ok to continue? [", kScreenWait)) << term->screenDump();
        term->sendKeys("y");
        const std::string& expected = tallowcap::testing::outcomeForExitCode(code).message;
        ASSERT_TRUE(term->waitForRowText(12, expected, kScreenWait)) << term->screenDump();
        term->sendKeys(keys::Enter);
        EXPECT_EQ(term->waitForExit(kScreenWait), code == 0 ? 0 : 3);
        // A success is read back by ARJ's own test: a second call.
        EXPECT_EQ(archiverCalls(drives).size(), code == 0 ? 2u : 1u);
    }
}

// SIGTERM or SIGHUP to the front end while the real ARJ waits at its volume question: the signal
// reaches ARJ, which ends; the front end removes its scratch files, closes the log entry, gives the
// terminal back once and ends by the signal.
class EndedAtTheVolumeQuestion : public ::testing::TestWithParam<int> {};

TEST_P(EndedAtTheVolumeQuestion, LeavesNoArchiverNoScratchFileAndTheTerminalAsItWas) {
    if (!realArchiverAvailable()) GTEST_SKIP() << "arj is not on PATH";
    Drives drives;
    const fs::path tree = drives.c() / "WC30";
    makeTree(tree, {.files = 30, .binaryBytes = 900000, .seed = 11});
    std::ofstream(drives.c() / "exclude.lst").flush();
    auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "360"}, .archiver = Archiver::Real});
    ASSERT_TRUE(term->waitForText("Ok to continue? [", kScreenWait)) << term->screenDump();
    term->sendKeys("y");
    ASSERT_TRUE(term->waitForText("OK to process next volume", kJobWait)) << term->screenDump();
    kill(term->pid(), GetParam());
    EXPECT_EQ(term->waitForExit(kJobWait), 128 + GetParam()) << term->screenDump();
    EXPECT_TRUE(term->waitFor([&] { return kill(-term->pid(), 0) != 0 && errno == ESRCH; }, kScreenWait))
        << "the archiver outlived the front end";
    EXPECT_TRUE(term->ttyCookedWithEcho()) << term->screenDump();
    EXPECT_FALSE(term->altScreen());
    std::size_t leaves = 0;
    for (std::size_t at = 0; (at = term->output().find("\x1b[?1049l", at)) != std::string::npos; ++at) ++leaves;
    EXPECT_LE(leaves, 1u) << "the alternate screen was left twice";
    EXPECT_TRUE(scratchFilesIn(tree).empty()) << testing::PrintToString(scratchFilesIn(tree));
    EXPECT_TRUE(scratchFilesIn(drives.c()).empty()) << testing::PrintToString(scratchFilesIn(drives.c()));
    const TextLines log = readCrLfLines(tree / "backup.log");
    ASSERT_GE(log.lines.size(), 11u) << testing::PrintToString(log.lines);
    EXPECT_EQ(log.lines[5], std::string("Backup operation was ended by ") +
                                (GetParam() == SIGTERM ? "SIGTERM" : "SIGHUP") + " before ARJ finished.");
    EXPECT_EQ(log.lines.back(), kLogRule);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedAtTheVolumeQuestion, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
