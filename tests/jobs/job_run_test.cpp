// The job run: BACKUP.LOG to the byte, the six outcome reports and the completion screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "common/any_key_prompt.h"
#include "common/run_settings.h"
#include "jobs/jobs.h"
#include "platform/files.h"
#include "tests/support/outcomes.h"
#include "tests/support/session.h"

namespace tallowcap {
namespace {

using testing::OutcomeText;
using testing::outcomeText;
using testing::Session;

// Time stamps vary; the rest of the log is fixed to the byte.
std::string withoutStamps(const std::string& log) {
    // For example, "12:34:56 on 01-02-1995" becomes "T on D". A stamp of any other shape is left
    // in place and fails the comparison, so the format is still tested.
    return std::regex_replace(log, std::regex("\\d\\d:\\d\\d:\\d\\d on \\d\\d-\\d\\d-\\d\\d\\d\\d"), "T on D");
}

// An outcome's report as bytes of the log: each line ends in CR LF.
std::string reportBytes(const OutcomeText& outcome, const std::vector<std::string>& findings = {}) {
    std::string bytes;
    for (const std::string& line : outcome.reportLines(findings)) bytes += line + "\r\n";
    return bytes;
}

// An outcome the job found itself: its findings in place of ARJ's details.
std::string jobReportBytes(const OutcomeText& outcome, const std::vector<std::string>& findings) {
    std::string bytes;
    for (const std::string& line : outcome.jobReportLines(findings)) bytes += line + "\r\n";
    return bytes;
}

// A backup that did not succeed says that the set on its target was kept.
std::vector<std::string> backupFindings(const OutcomeText& outcome) {
    if (outcome.word == "ALLOK") return {};
    // The text names drive A, so it fits only the target that prepareBackup sets.
    return {testing::kSetKeptOnA};
}

void prepareBackup(Session& session) {
    session.writeFile(session.c / "wc30" / "board.dat", "board data\r\n");
    session.writeFile(session.a / "backup.000", "a set of an earlier night\r\n");
    session.writeFile(session.c / "wc30" / "test.tmp", "");
    g_runSettings.rootPath = "C:\\WC30";
    g_runSettings.rootDrive = "C:";
    g_runSettings.rootDir = "WC30";
    g_runSettings.targetDrive = "A";
    g_runSettings.volumeSize = "1440";
    g_runSettings.startDrive = "C:";
    g_runSettings.startDir = "";
}

TEST(JobRun, TwoJobsAppendTheirRecordsToTheLog) {
    const std::string rule(78, '\xC4');
    std::string log;
    {
        Session session;
        // An older line in the log shows that the first job appends too, and does not start the
        // file afresh.
        session.writeFile(session.c / "wc30" / "backup.log", "earlier\r\n");
        session.useFakeArchiver(0);
        prepareBackup(session);
        // Queued ahead of the run, so that the completion prompt finds a key and the job can end.
        // Without one runFrom returns no value, as in ReportTest.
        session.keys.pushKey("x");
        EXPECT_EQ(session.runFrom(Step{backupJob}), 0);
        session.useFakeArchiver(3);
        session.keys.pushKey("x");
        // The job's result is the archiver's own exit code. 3 comes back as 3, although the batch
        // has turned it into FATAL at its ERRORLEVEL 2 line.
        EXPECT_EQ(session.runFrom(Step{restoreJob}), 3);
        log = session.readFile(session.c / "wc30" / "backup.log");
    }
    // Two rules meet in the middle: one closes the first record, the next opens the second. The
    // failed restore has no finding about a kept set, which belongs to backups.
    const std::string expected = "earlier\r\n" + rule + "\r\n" +
                                 "   ******** Tallowcap version 5.0 by Quenmarl ********\r\n"
                                 "   Backup operation was started at T on D\r\n"
                                 "   ARJ invoked.\r\n" +
                                 rule + "\r\n" + reportBytes(outcomeText("ALLOK")) + "Log file closed at T on D.\r\n" +
                                 rule + "\r\n" + rule + "\r\n" +
                                 "   ******** Tallowcap version 5.0 by Quenmarl ********\r\n"
                                 "   Restore operation was started at T on D\r\n"
                                 "   ARJ invoked.\r\n" +
                                 rule + "\r\n" + reportBytes(outcomeText("FATAL")) +  // exit code 3 is FATAL too
                                 "Log file closed at T on D.\r\n" + rule + "\r\n";
    EXPECT_EQ(withoutStamps(log), expected);
}

class ReportTest : public ::testing::TestWithParam<OutcomeText> {};

TEST_P(ReportTest, WordPicksTheReportAndItsCompletionColumn) {
    const OutcomeText& c = GetParam();
    Session session;
    session.useFakeArchiver(c.exitCode);
    prepareBackup(session);
    EXPECT_EQ(session.runFrom(Step{backupJob}), std::nullopt);  // at the prompt
    EXPECT_EQ(session.text(12, c.column, static_cast<int>(c.message.size())), c.message) << session.dump();
    // The high digit is the background and the low one the text colour: 0x3F is bright white on
    // cyan.
    EXPECT_EQ(session.attr(12, c.column), 0x3F);
    EXPECT_EQ(session.text(15, 28, 25), "Press any key to continue");
    EXPECT_EQ(session.attr(15, 28), 0x31);
    EXPECT_EQ(session.attr(15, 27), 0x33);  // "<" cyan on cyan: not visible
    const std::string log = session.readFile(session.c / "wc30" / "backup.log");
    // The search stops just before the closing time stamp, so the log needs no replacing here. It
    // also shows that the record is complete while the prompt is still waiting.
    EXPECT_NE(log.find(std::string(78, '\xC4') + "\r\n" + reportBytes(c, backupFindings(c)) + "Log file closed at "),
              std::string::npos)
        << log;
    // Below the screen's picture, on row 21, the same finding.
    const std::string shown = c.word == "ALLOK" ? "" : "The set already on A:\\ was left as it was.";
    // The finding is exactly 42 characters long, so on a failure nothing is padded. After ALLOK
    // the same 42 columns must be blank.
    EXPECT_EQ(session.text(21, 1, 42), shown + std::string(42 - shown.size(), ' '));
    // Checked while the job still waits for a key: the log and the result file must not be held
    // open across the prompt.
    EXPECT_EQ(dos::openFileCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ReportTest, ::testing::ValuesIn(testing::outcomeTexts()));

// The log's report of a job, from the rule after "ARJ invoked." to "Log file closed at".
std::string reportIn(const std::string& log) {
    const std::string rule(78, '\xC4');
    const std::size_t from = log.find("   ARJ invoked.\r\n" + rule + "\r\n");
    const std::size_t to = log.find("Log file closed at ");
    if (from == std::string::npos || to == std::string::npos) return "(no report) " + log;
    const std::size_t start = from + std::string("   ARJ invoked.\r\n").size() + rule.size() + 2;
    return log.substr(start, to - start);
}

// What ARJ would not bring back is handed to it as one more exclusion list; the rest is backed up
// and put in place, and the night is a warning that names what was left out.
TEST(JobRun, WhatArjCannotRestoreIsLeftOutNamedAndTheRestBackedUp) {
    Session session;
    session.useFakeArchiver(0);
    setenv("FAKE_ARJ_LISTS", (session.root / "lists").c_str(), 1);
    prepareBackup(session);
    session.writeFile(session.c / "exclude.lst", "*.tmp\n");
    std::filesystem::create_directories(session.c / "wc30" / "msgs");
    std::filesystem::create_symlink("/etc/hostname", session.c / "wc30" / "msgs" / "abs.lnk");
    std::filesystem::create_symlink("board.dat", session.c / "wc30" / "rel.lnk");
    session.keys.pushKey("x");
    EXPECT_EQ(session.runFrom(Step{backupJob}), 1) << session.dump();
    // The archiver's first call, the backup (the second is its test of the set).
    const std::vector<std::string> calls = [&] {
        std::vector<std::string> lines;
        const std::string log = session.archiverLog();
        std::istringstream in(log.substr(0, log.find("--end--") + 8));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 1], "--end--");
    EXPECT_TRUE(calls[calls.size() - 2].starts_with("-x!/proc/self/fd/")) << calls[calls.size() - 2];
    EXPECT_EQ(calls[calls.size() - 3], "-jm") << "the batch line's switches come first, as they are";
    EXPECT_EQ(session.readFile(session.root / "lists"), "*.tmp\nmsgs/abs.lnk\n");
    const std::string left =
        "C:\\WC30\\msgs\\abs.lnk is a symbolic link to /etc/hostname, which ARJ 3.10 cannot restore; it is left "
        "out of the set.";
    EXPECT_EQ(reportIn(session.readFile(session.c / "wc30" / "backup.log")),
              jobReportBytes(outcomeText("WARNING"), {left}));
    EXPECT_TRUE(session.readFile(session.a / "backup.000").ends_with("stand-in volume 0\n")) << "the set is in place";
    EXPECT_EQ(session.text(21, 1, 40), left.substr(0, 40));
    unsetenv("FAKE_ARJ_LISTS");
}

// A file that went away after ARJ had listed its folder: ARJ keeps no archive and fails. The job
// reads the tree again and runs ARJ once more; the night is a warning that says why.
TEST(JobRun, AFileGoneBeforeArjReadItMakesArjRunOnceMore) {
    Session session;
    session.useFakeArchiver(0);
    prepareBackup(session);
    session.writeFile(session.c / "wc30" / "msgs" / "node1.sem", "busy");
    session.writeFile(session.c / "wc30" / "msgs" / "area1.dat", "messages");
    setenv("FAKE_ARJ_DELETE", "msgs/node1.sem", 1);
    setenv("FAKE_ARJ_EXIT_ON_DELETE", "2", 1);
    session.keys.pushKey("x");
    EXPECT_EQ(session.runFrom(Step{backupJob}), 1) << session.dump();
    const std::string calls = session.archiverLog();
    std::size_t runs = 0;
    for (std::size_t at = 0; (at = calls.find("\narj\na\n", at)) != std::string::npos; ++at) ++runs;
    EXPECT_EQ(runs, 2u);
    EXPECT_EQ(reportIn(session.readFile(session.c / "wc30" / "backup.log")),
              jobReportBytes(outcomeText("WARNING"),
                             {"C:\\WC30\\msgs changed while ARJ read the tree, and ARJ could not finish.",
                              "ARJ was run once more, on the tree as it was then."}));
    EXPECT_TRUE(session.readFile(session.a / "backup.000").ends_with("stand-in volume 0\n"))
        << "the second run's set is in place";
}

// The walk before the second run refuses what it finds (here: nothing left to back up); the night
// is the first run's fatal error, and the set already on the target stays.
TEST(JobRun, ATreeLeftEmptyAfterAFileWentAwayIsNotRunAgain) {
    Session session;
    session.useFakeArchiver(0);
    prepareBackup(session);
    std::filesystem::remove(session.c / "wc30" / "board.dat");
    session.writeFile(session.c / "wc30" / "node1.sem", "busy");
    session.writeFile(session.a / "backup.000", "last night's set");
    setenv("FAKE_ARJ_DELETE", "node1.sem", 1);
    setenv("FAKE_ARJ_EXIT_ON_DELETE", "2", 1);
    session.keys.pushKey("x");
    EXPECT_EQ(session.runFrom(Step{backupJob}), 3) << session.dump();
    const std::string calls = session.archiverLog();
    EXPECT_EQ(calls.find("--end--"), calls.rfind("--end--")) << "one run";
    EXPECT_EQ(reportIn(session.readFile(session.c / "wc30" / "backup.log")),
              reportBytes(outcomeText("FATAL"),
                          {"C:\\WC30 changed while ARJ read the tree, and ARJ could not finish.",
                           "The root directory C:\\WC30 holds nothing to back up.", testing::kSetKeptOnA}));
    EXPECT_EQ(session.readFile(session.a / "backup.000"), "last night's set");
}

// ARJ's own failure on an unchanged tree is no reason to run it again.
TEST(JobRun, AFailureWithoutAChangeRunsArjOnce) {
    Session session;
    session.useFakeArchiver(2);
    prepareBackup(session);
    session.keys.pushKey("x");
    EXPECT_EQ(session.runFrom(Step{backupJob}), 3) << session.dump();
    const std::string calls = session.archiverLog();
    EXPECT_EQ(calls.find("--end--"), calls.rfind("--end--"));
}

TEST(JobRun, AKeyAtTheCompletionPromptEndsWithTheCursorOnRow21) {
    Session session;
    session.useFakeArchiver(0);
    prepareBackup(session);
    session.keys.pushIdle(5);
    // The length is given because the first byte is NUL; without it the string would end there and
    // be empty.
    session.keys.pushKey(std::string("\0;", 2));  // F1: any key counts
    EXPECT_EQ(session.runFrom(Step{backupJob}), 0);
    const auto& s = console::state();
    EXPECT_EQ(s.row, 21);
    EXPECT_EQ(s.column, 1);
    // Grey on black again, so that later output does not take on the colours of the completion
    // screen.
    EXPECT_EQ(s.foreground, 7);
    EXPECT_EQ(s.background, 0);
}

TEST(AnyKeyPrompt, MarksAlternateUntilAKey) {
    Session session;
    console::setColor(7, 0);
    console::clearScreen();
    session.keys.pushIdle(1);
    session.keys.pushKey("k");
    // The prompt is started from inside a step, so that runFrom drives its polls and the queued
    // idle poll and key reach it.
    session.runFrom(Step{[]() -> Step {
        anyKeyPrompt(24, console::Colour::LightRed);  // 12
        return Step{};
    }});
    // Two polls: the first step drew "!", the second the inverted mark, and then the key came.
    EXPECT_EQ(session.text(24, 23, 1), "\xAD");
    // The row is symmetrical: mark at 23, squares at 24 to 26, "<" at 27, the 25 characters of
    // text at 28 to 52, ">" at 53, squares at 54 to 56, mark at 57. Both marks must change
    // together.
    EXPECT_EQ(session.text(24, 57, 1), "\xAD");
    EXPECT_EQ(session.attr(24, 57), 0x0E);
    EXPECT_EQ(session.text(24, 24, 3), "\xFE\xFE\xFE");
    EXPECT_EQ(session.attr(24, 24), 0x08);
    EXPECT_EQ(session.attr(24, 25), 0x01);
    EXPECT_EQ(session.attr(24, 26), 0x09);
    EXPECT_EQ(session.text(24, 27, 1), "<");
    EXPECT_EQ(session.attr(24, 27), 0x03);
    // The text takes the colour passed in, 12, over the black background set above.
    EXPECT_EQ(session.attr(24, 28), 0x0C);
    EXPECT_EQ(session.text(24, 53, 4), ">\xFE\xFE\xFE");
    // One pause for each of the two drawing steps; the key ends the prompt before a third.
    EXPECT_EQ(session.keys.pauses, 2);
}

}  // namespace
}  // namespace tallowcap
