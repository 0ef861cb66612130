// Backups and restores with the real arj, driven through the terminal as a user drives them: the
// program's keys, and the archiver's own questions answered where it asks them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/e2e/e2e_support.h"
#include "tests/support/outcomes.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// The message, its column and the log heading are read from this one record, so the screen checks
// and the log check cannot drift apart in their wording.
const tallowcap::testing::OutcomeText& success() { return tallowcap::testing::outcomeText("ALLOK"); }

// googletest builds a new fixture object for each test, so each test works on its own Drives. The
// tests run the program inside a block, which ends the harness before the files it left behind are
// examined.
class ArjRoundTrip : public testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, and googletest then leaves out the test body as well, so
        // a machine without arj reports skips instead of failures.
        if (!realArchiverAvailable()) GTEST_SKIP() << "arj is not on PATH";
        std::ofstream(drives.c() / "exclude.lst").flush();  // empty, but the archiver needs it
    }

    fs::path wc30() const { return drives.c() / "WC30"; }

    // The job runs to its completion screen, which reports success; a key ends the program.
    static JobOutcome finishSuccessfully(VtermHarness& term, const ArchiverAnswers& answers = {}) {
        JobOutcome outcome = finishJob(term, answers);
        EXPECT_TRUE(outcome.completed) << term.screenDump();
        // Without the completion screen the checks below would only wait out their time on the
        // wrong screen. The caller still gets the questions asked so far.
        if (!outcome.completed) return outcome;
        const std::string& message = success().message;
        // The wait has to come first, because cells reads the screen once, as it stands. The
        // comparison after it pins the message to its exact column.
        EXPECT_TRUE(term.waitForRowText(12, message, kScreenWait)) << term.screenDump();
        EXPECT_EQ(cells(term, 12, success().column, static_cast<int>(message.size())), message);
        // The completion screen waits for a key, so without this one waitForExit would run into
        // its time limit.
        term.sendKeys(keys::Enter);
        EXPECT_EQ(term.waitForExit(kScreenWait), 0) << term.screenDump();
        return outcome;
    }

    std::vector<fs::path> volumes() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(drives.a()))
            if (entry.path().stem() == "backup" && entry.path().extension() != ".set") found.push_back(entry.path());
        // directory_iterator promises no order, and the tests compare the whole vector.
        std::sort(found.begin(), found.end());
        return found;
    }

    Drives drives;
};

TEST_F(ArjRoundTrip, InteractiveBackupThenRestoreIntoAFreshRootDirectory) {
    // Of the 36 files, makeTree makes 9 text, 26 binary and one empty. The data has to stay small
    // enough for one volume, as the checks on questions and volumes below expect.
    makeTree(wc30(), {.files = 36, .binaryBytes = 300000, .seed = 3});
    {
        auto term = startProgram(drives, {.args = {}, .archiver = Archiver::Real});
        VtermHarness& t = *term;
        ASSERT_NO_FATAL_FAILURE(expectScreen(t, "Press any key to continue"));
        t.sendKeys("x");
        // The interactive root directory is C:\, the whole drive: point it at C:\WC30 first.
        ASSERT_NO_FATAL_FAILURE(expectScreen(t, "Please enter your option: ["));
        t.sendKeys("p");
        // Both the offered text and a visible cursor are awaited, so that no key is sent while the
        // screen is still being drawn.
        ASSERT_TRUE(t.waitFor([&] { return pathField(t) == "C:\\" && t.cursor().visible; }, kScreenWait))
            << t.screenDump();
        // End puts the cursor behind the offered C:\, so the typed WC30 is appended and gives
        // C:\WC30.
        t.sendKeys(keys::End);
        t.sendKeys("WC30");
        ASSERT_TRUE(t.waitFor([&] { return pathField(t) == "C:\\WC30"; }, kScreenWait)) << t.screenDump();
        t.sendKeys(keys::Enter);
        ASSERT_NO_FATAL_FAILURE(expectScreen(t, "Root Directory Set At: C:\\WC30"));
        t.sendKeys("c");
        ASSERT_NO_FATAL_FAILURE(expectScreen(t, "Target drive to backup to: ["));
        t.sendKeys("a");
        ASSERT_NO_FATAL_FAILURE(expectScreen(t, "Enter the size of the target drive: ["));
        t.sendKeys("d");
        ASSERT_NO_FATAL_FAILURE(expectScreen(t, "Ok to continue? ["));
        ASSERT_TRUE(t.waitForRowText(12, "[C:\\WC30]", kScreenWait)) << t.screenDump();
        t.sendKeys("Y");
        const JobOutcome backup = finishSuccessfully(t);
        // front() needs a question to be there. googletest evaluates the streamed message only
        // when the check fails, and it fails only when there is one.
        EXPECT_TRUE(backup.questions.empty()) << "one volume, so no question; asked: " << backup.questions.front();
    }
    // An ASSERT, because the restore further down has nothing to read without this volume.
    ASSERT_EQ(volumes(), std::vector<fs::path>{drives.a() / "backup.000"});
    EXPECT_FALSE(findNoCase(drives.c(), "corbelix.idx").empty()) << "the archiver's index in C:'s top directory";
    EXPECT_TRUE(scratchFilesIn(wc30()).empty());
    EXPECT_TRUE(scratchFilesIn(drives.c()).empty());

    // The tree is lost; the log is kept and goes on in the new, empty root directory.
    const fs::path original = drives.root() / "original";
    // Renamed rather than deleted: it is the reference that the restored tree is compared with.
    fs::rename(wc30(), original);
    fs::create_directory(wc30());
    fs::copy_file(original / "backup.log", wc30() / "backup.log");
    {
        auto term = startProgram(drives, {.args = {}, .archiver = Archiver::Real});
        VtermHarness& t = *term;
        ASSERT_NO_FATAL_FAILURE(startRestore(t));
        t.sendKeys(keys::Enter);  // the offered C:\WC30
        ASSERT_NO_FATAL_FAILURE(expectScreen(t, "Files will be restore to:"));
        ASSERT_TRUE(t.waitForRowText(16, "[C:\\WC30]", kScreenWait)) << t.screenDump();
        ASSERT_TRUE(t.waitForRowText(12, "[A:]", kScreenWait)) << t.screenDump();
        t.sendKeys("y");
        // The archive holds the backup's own TEMPWORK.BAT; taking it over the running one is harmless.
        finishSuccessfully(t, {.overwrite = "y"});
    }
    // The log is ignored because the restore adds its own lines to it. TEMPWORK.BAT is not
    // ignored, so one left behind would be reported as extra.
    const auto differences = treeDifferences(original, wc30(), {"backup.log"});
    EXPECT_TRUE(differences.empty()) << testing::PrintToString(differences);
    EXPECT_TRUE(scratchFilesIn(wc30()).empty()) << testing::PrintToString(scratchFilesIn(wc30()));

    // Both runs in the log, the first run's closing rule followed directly by the second's opening one.
    const TextLines log = readCrLfLines(wc30() / "backup.log");
    EXPECT_TRUE(log.wellFormed);
    // Two runs of 11 lines: 0 to 10 are the backup's, 11 to 21 the restore's. The restore's start
    // line is therefore 11 + 2 = 13 and its heading 11 + 5 = 16. The count must hold before the
    // lines are indexed.
    ASSERT_EQ(log.lines.size(), 22u) << testing::PrintToString(log.lines);
    EXPECT_EQ(log.lines[10], kLogRule);
    EXPECT_EQ(log.lines[11], kLogRule);
    EXPECT_EQ(log.lines[2].rfind("   Backup operation was started at ", 0), 0u) << log.lines[2];
    EXPECT_EQ(log.lines[13].rfind("   Restore operation was started at ", 0), 0u) << log.lines[13];
    EXPECT_EQ(log.lines[16], success().heading);
    const std::string bytes = readBytes(wc30() / "backup.log");
    const std::string twoRules = kLogRule + "\r\n" + kLogRule + "\r\n";
    EXPECT_NE(bytes.find(twoRules), std::string::npos);
    // The first and the last occurrence are at the same place only if there is exactly one.
    EXPECT_EQ(bytes.find(twoRules), bytes.rfind(twoRules)) << "two rules in a row only between the runs";
}

TEST_F(ArjRoundTrip, UnattendedAutoSizeAnswersTheDiskSpaceQuestion) {
    makeTree(wc30(), {.files = 20, .binaryBytes = 100000, .seed = 4});
    {
        auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "AUTO"}, .archiver = Archiver::Real});
        VtermHarness& t = *term;
        ASSERT_TRUE(t.waitForRowText(13, "Size of target drive: [a]", kScreenWait)) << t.screenDump();
        t.sendKeys("y");
        const JobOutcome backup = finishSuccessfully(t);
        // The size is asserted first, since questions[0] is read next.
        ASSERT_EQ(backup.questions.size(), 1u) << testing::PrintToString(backup.questions);
        EXPECT_NE(backup.questions[0].find("free disk space"), std::string::npos) << backup.questions[0];
        EXPECT_NE(backup.questions[0].find("Continue?"), std::string::npos) << backup.questions[0];
    }
    ASSERT_EQ(volumes(), std::vector<fs::path>{drives.a() / "backup.000"});
    EXPECT_TRUE(scratchFilesIn(wc30()).empty());

    // What the volume holds, taken out by the archiver on its own.
    const fs::path out = drives.root() / "extracted";
    fs::create_directory(out);
    // The quotes keep a path with spaces in one piece. With /dev/null as its input the archiver
    // meets end of file instead of waiting on the terminal if it asks something.
    const std::string command =
        "arj x -y '" + (drives.a() / "backup.000").string() + "' '" + out.string() + "/' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The job's batch file was in the root directory while the archiver ran, so it is in the archive.
    const auto differences = treeDifferences(wc30(), out, {"backup.log", "tempwork.bat"});
    EXPECT_TRUE(differences.empty()) << testing::PrintToString(differences);
}

TEST_F(ArjRoundTrip, MultiVolumeBackupRestoresIntoAnotherDirectory) {
    // Makes 75 text files, 224 binary ones and one empty. The binary sizes average 3400000 / 224 =
    // 15178 bytes, and their random contents do not shrink, so two 1.44 MB volumes cannot hold
    // them.
    makeTree(wc30(), {.files = 300, .binaryBytes = 3400000, .seed = 5});
    // Declared outside the block because its questions are compared with the volume count after
    // the program has ended.
    JobOutcome backup;
    {
        auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "1440"}, .archiver = Archiver::Real});
        VtermHarness& t = *term;
        ASSERT_NO_FATAL_FAILURE(expectScreen(t, "Ok to continue? ["));
        t.sendKeys("y");
        backup = finishSuccessfully(t);
    }
    const std::size_t volumeCount = volumes().size();
    ASSERT_GE(volumeCount, 3u) << "3.4 MB of incompressible data on 1.44 MB volumes";
    // The question comes between two volumes, so three volumes ask it twice.
    EXPECT_EQ(countQuestions(backup, "OK to process next volume"), volumeCount - 1)
        << testing::PrintToString(backup.questions);
    // The total equals the count above, so nothing else was asked.
    EXPECT_EQ(backup.questions.size(), volumeCount - 1) << testing::PrintToString(backup.questions);

    const fs::path out = drives.c() / "OUT";
    fs::create_directory(out);
    {
        auto term = startProgram(drives, {.args = {}, .archiver = Archiver::Real});
        VtermHarness& t = *term;
        ASSERT_NO_FATAL_FAILURE(startRestore(t));
        t.sendKeys(keys::End);
        for (int i = 0; i < 4; ++i) t.sendKeys(keys::Backspace);
        t.sendKeys("OUT");
        ASSERT_TRUE(t.waitFor([&] { return pathField(t) == "C:\\OUT"; }, kScreenWait)) << t.screenDump();
        t.sendKeys(keys::Enter);
        ASSERT_TRUE(t.waitForRowText(16, "[C:\\OUT]", kScreenWait)) << t.screenDump();
        t.sendKeys("Y");
        // Keeping the running TEMPWORK.BAT rather than the archived one.
        const JobOutcome restore = finishSuccessfully(t, {.overwrite = "n"});
        // Only this kind of question is counted here, as the one about overwriting TEMPWORK.BAT
        // can come on top.
        EXPECT_EQ(countQuestions(restore, "OK to process next volume"), volumeCount - 1)
            << testing::PrintToString(restore.questions);
    }
    EXPECT_EQ(regularFileCount(out), 300u + 1u) << "the tree and the restore's log";
    const auto differences = treeDifferences(wc30(), out, {"backup.log"});
    EXPECT_TRUE(differences.empty()) << testing::PrintToString(differences);
    EXPECT_TRUE(scratchFilesIn(wc30()).empty()) << testing::PrintToString(scratchFilesIn(wc30()));
    EXPECT_TRUE(scratchFilesIn(out).empty()) << testing::PrintToString(scratchFilesIn(out));
    EXPECT_TRUE(scratchFilesIn(drives.c()).empty()) << testing::PrintToString(scratchFilesIn(drives.c()));
}

}  // namespace
