// The --yes report as a scheduler's mail: read in ten seconds. Right below its first line it says
// how the run ended, with the exit status, the causes and what became of the set; ARJ's listing
// of several hundred files is summed up, so a failing night fits on one screen. Names are shown
// in the locale's character set, and a name that holds a line feed or an escape sequence reaches
// neither the report nor the terminal as anything but printable text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

const std::string kOpening360 =
    "Tallowcap 5.0.0 backup of C:\\WC30 onto drive A:, size 360, started at hh:mm:ss on mm-dd-yyyy.";

// A name with a line feed and the text of a successful last line, and one with the escape
// sequences that set a terminal's title and clear its screen.
const std::string kForgedName =
    "evil\nTallowcap 5.0.0 ended at 02:41:07 on 12-21-2026 with ALLOK: Operation successfully completed with no "
    "errors. Exit status 0.";
const std::string kEscapeName = "esc\x1b]0;TITLE\x07\x1b[2Jx";

// A failing night of several hundred files: ARJ meets the end of its input at its first volume
// question. The report's head: the outcome with its status, ARJ's own messages, what became of the
// set; and all of it in fewer than 40 lines.
TEST(Report, AFailingNightOfSeveralHundredFilesFitsOnOneScreenWithTheOutcomeFirst) {
    if (!realArchiverAvailable()) GTEST_SKIP() << "arj is not on PATH";
    Drives drives;
    makeTree(drives.c() / "WC30", {.files = 400, .binaryBytes = 900000, .seed = 9});
    std::ofstream(drives.c() / "exclude.lst") << "tempwork.bat\n";
    const Detached run = runDetached(drives, {.args = {"--yes", "C:\\WC30", "A", "360"}, .realArchiver = true});
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_GE(run.out.size(), 4u);
    EXPECT_EQ(run.out[0], kOpening360);
    EXPECT_EQ(run.out[1], "FATAL: FATAL error encountered! Exit status 3.");
    // Its causes next: ARJ's messages, then what became of the set (there was none); then the
    // screens' lines.
    const auto set = std::find(run.out.begin(), run.out.end(), "No set was on A:\\ before, and none was made.");
    ASSERT_NE(set, run.out.end()) << testing::PrintToString(run.out);
    for (auto line = run.out.begin() + 2; line != set; ++line) EXPECT_EQ(line->rfind("ARJ: ", 0), 0u) << *line;
    EXPECT_EQ(set[1], "All backup files will be taken from your designated root path: C:\\WC30");
    EXPECT_LT(run.out.size(), 40u) << testing::PrintToString(run.out);
    // ARJ's listing summed up: the entries it added, counted, never listed.
    EXPECT_EQ(std::count_if(run.out.begin(), run.out.end(),
                            [](const std::string& line) { return line.rfind("Adding", 0) == 0; }),
              0);
    EXPECT_TRUE(std::any_of(run.out.begin(), run.out.end(), [](const std::string& line) {
        return line.rfind("ARJ added ", 0) == 0;
    })) << testing::PrintToString(run.out);
    EXPECT_EQ(run.out.back(),
              "Tallowcap 5.0.0 ended at hh:mm:ss on mm-dd-yyyy with FATAL: FATAL error encountered! Exit status 3.");
}

// Standard output on a full disk: the backup is made and its end is in the log, and the run ends
// with status 2, said on standard error.
TEST(Report, AnOutputThatCannotBeWrittenEndsTheRunWithStatus2OnceTheJobIsLogged) {
    Drives drives;
    fs::create_directories(drives.c() / "WC30");
    std::ofstream(drives.c() / "WC30" / "board.dat") << "board data\r\n";
    const Detached run = runDetached(drives, {.args = {"--yes", "C:\\WC30", "A", "1440"}, .output = "/dev/full"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "tallowcap: write error: standard output: No space left on device\n");
    const TextLines log = readCrLfLines(drives.c() / "WC30" / "backup.log");
    ASSERT_GE(log.lines.size(), 6u);
    EXPECT_EQ(log.lines[5], "Backup operation successfully completed!");
    EXPECT_TRUE(fs::exists(drives.archiverRecord())) << "the backup ran";
}

// No exclusion list in the top of the root drive (a restore of the tree does not bring it back):
// the backup ends before ARJ with a line that names the list, never a disk error, and its log entry
// says so without "ARJ invoked.".
TEST(Report, AMissingExclusionListIsNamedAndNoDiskError) {
    Drives drives;
    fs::create_directories(drives.c() / "WC30");
    std::ofstream(drives.c() / "WC30" / "board.dat") << "board data\r\n";
    fs::remove(drives.c() / "exclude.lst");
    const Detached run = runDetached(drives, {.args = {"--yes", "C:\\WC30", "A", "360"}});
    EXPECT_EQ(run.status, 3);
    ASSERT_GE(run.out.size(), 3u);
    const std::string line =
        "C:\\exclude.lst is missing: ARJ needs this list of what it leaves out (it may be empty), and a restore of "
        "C:\\WC30 does not bring it back.";
    EXPECT_EQ(run.out[1], "FATAL: FATAL error encountered! Exit status 3.");
    EXPECT_EQ(run.out[2], line);
    EXPECT_EQ(run.out[3], "No set was on A:\\ before, and none was made.");
    EXPECT_FALSE(fs::exists(drives.archiverRecord())) << "ARJ never starts";
    const std::string log = readBytes(drives.c() / "WC30" / "backup.log");
    EXPECT_NE(log.find("Backup operation completed with errors.\r\n\r\n" + line + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("ARJ invoked."), std::string::npos) << log;
}

// A host name outside ASCII is shown in the locale's set: é in a UTF-8 locale, not ├⌐.
TEST(Report, AUtf8NameIsShownInTheLocalesCharacterSet) {
    Drives drives;
    fs::create_directories(drives.c() / "WC30");
    std::ofstream(drives.c() / "WC30" / "board.dat") << "board data\r\n";
    fs::create_symlink("/etc/hostname", drives.c() / "WC30" / "caf\xC3\xA9.lnk");
    const Detached run = runDetached(drives, {.args = {"--yes", "C:\\WC30", "A", "360"}, .env = {"LC_ALL=C.UTF-8"}});
    EXPECT_EQ(run.status, 1);
    ASSERT_GE(run.out.size(), 3u);
    EXPECT_EQ(run.out[2],
              "C:\\WC30\\caf\xC3\xA9.lnk is a symbolic link to /etc/hostname, which ARJ 3.10 cannot restore; it is "
              "left out of the set.");
}

// Names with a line feed and with escape sequences, backed up with the real ARJ: the files are in
// the set, the report holds no control byte, and no line but the last reads as the program's end.
TEST(Report, NamesWithALineFeedOrEscapesAreBackedUpAndShownEscaped) {
    if (!realArchiverAvailable()) GTEST_SKIP() << "arj is not on PATH";
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "the whole listing" : "the listing summed up");
        Drives drives;
        fs::create_directories(drives.c() / "WC30");
        std::ofstream(drives.c() / "WC30" / "board.dat") << "board data\r\n";
        std::ofstream(drives.c() / "WC30" / kForgedName) << "forged\n";
        std::ofstream(drives.c() / "WC30" / kEscapeName) << "escape\n";
        std::vector<std::string> args = {"--yes", "C:\\WC30", "A", "1440"};
        if (whole) args.insert(args.begin() + 1, "--full-report");
        const Detached run = runDetached(drives, {.args = args, .realArchiver = true, .answers = "y\n"});
        EXPECT_EQ(run.status, 0) << run.err << testing::PrintToString(run.out);
        const std::string bytes = readBytes(drives.root() / "out.txt");
        EXPECT_EQ(std::count_if(bytes.begin(), bytes.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; }),
                  0);
        ASSERT_FALSE(run.out.empty());
        for (std::size_t i = 0; i + 1 < run.out.size(); ++i)
            EXPECT_EQ(run.out[i].rfind("Tallowcap 5.0.0 ended", 0), std::string::npos) << run.out[i];
        if (whole) {
            // (the report's clock blanked, the name's own time with it)
            const std::string forged =
                "Adding    evil<LF>Tallowcap 5.0.0 ended at hh:mm:ss on mm-dd-yyyy with ALLOK: Operation successfully "
                "completed with no errors. Exit status 0.";
            EXPECT_TRUE(std::any_of(run.out.begin(), run.out.end(), [&](const std::string& line) {
                return line.rfind(forged, 0) == 0;
            })) << testing::PrintToString(run.out);
            EXPECT_TRUE(std::any_of(run.out.begin(), run.out.end(), [](const std::string& line) {
                return line.rfind("Adding    esc<ESC>]0;TITLE<BEL><ESC>[2Jx ", 0) == 0;
            })) << testing::PrintToString(run.out);
        }
        // Both files are in the set: ARJ lists them from it.
        const std::string list = "cd '" + drives.a().string() + "' && arj l backup.000 > '" +
                                 (drives.root() / "list.txt").string() + "' 2>&1";
        ASSERT_EQ(std::system(list.c_str()), 0);
        const std::string listed = readBytes(drives.root() / "list.txt");
        EXPECT_NE(listed.find(kForgedName), std::string::npos);
        EXPECT_NE(listed.find(kEscapeName), std::string::npos);
    }
}

// In a terminal, ARJ's listing of such names reaches it escaped: no title set, no screen cleared,
// no line of a name's own; ARJ's progress and its question still work.
TEST(Report, OnTheTerminalArjsListingOfSuchNamesBringsNoControlByteOfTheirs) {
    if (!realArchiverAvailable()) GTEST_SKIP() << "arj is not on PATH";
    Drives drives;
    makeTree(drives.c() / "WC30", {.files = 20, .binaryBytes = 500000, .seed = 3});
    std::ofstream(drives.c() / "WC30" / kForgedName) << "forged\n";
    std::ofstream(drives.c() / "WC30" / kEscapeName) << "escape\n";
    auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "360"}, .archiver = Archiver::Real});
    ASSERT_TRUE(term->waitForText("Ok to continue? [", kScreenWait)) << term->screenDump();
    term->sendKeys("y");
    const JobOutcome job = finishJob(*term);
    ASSERT_TRUE(job.completed) << term->screenDump();
    EXPECT_GE(countQuestions(job, "OK to process next volume"), 1u);
    const std::string& out = term->output();
    EXPECT_EQ(out.find("\x1b]0;TITLE"), std::string::npos);
    EXPECT_EQ(out.find(kEscapeName), std::string::npos);
    EXPECT_EQ(out.find(kForgedName), std::string::npos);
    EXPECT_NE(out.find("Adding    esc<ESC>]0;TITLE<BEL><ESC>[2Jx "), std::string::npos);
    EXPECT_NE(out.find("Adding    evil<LF>Tallowcap 5.0.0 ended at 02:41:07"), std::string::npos);
}

}  // namespace
