// The main menu line, the unattended confirmation, and the error traps, through scripted keys.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/ellipsis.h"
#include "common/run_settings.h"
#include "common/traps.h"
#include "flow/program.h"
#include "jobs/jobs.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "tests/support/outcomes.h"
#include "tests/support/session.h"

namespace tallowcap {
namespace {

using testing::Session;

// Runs the main menu, the unattended confirmation and the error traps with queued keys and checks
// the result cell by cell. A test queues its keys first, then starts the program from a command
// line with run or from one step with runFrom, and reads the screen's text and colours afterwards.
// A result of std::nullopt means the run used up its keys and stopped at a key wait; a number is
// the exit status. Tests that start at a step skip start-up, so they set g_runSettings or arm a
// trap themselves where the path under test depends on it.
struct MenuLineCase {
    std::string rootPath;
    // Columns count from 1 and follow (80 - length) / 2: a 26-character line starts at 27, a
    // 78-character one at 1.
    int firstColumn;
    // Covers the 23-character label plus the part of the path that is shown, so C:\WC30 gives 23 +
    // 7 = 30. It stops growing at 78.
    int length;
};

class MenuLineTest : public ::testing::TestWithParam<MenuLineCase> {};

TEST_P(MenuLineTest, RootDirectoryLineIsCentredInYellowOnBlue) {
    const MenuLineCase& c = GetParam();
    Session session;
    // No key is queued, so the menu draws itself and stops at its first key wait.
    EXPECT_EQ(session.runFrom(Step{[p = c.rootPath] { return mainMenu(p); }}), std::nullopt);
    const std::string line = session.text(6, c.firstColumn, c.length);
    EXPECT_EQ(line.substr(0, 23), "Root Directory Set At: ") << session.dump();
    EXPECT_EQ(session.attr(6, c.firstColumn), 0x1E);
    EXPECT_EQ(session.attr(6, c.firstColumn + c.length - 1), 0x1E);
    // A full-width line starts in column 1 and has no cell to its left to compare.
    if (c.firstColumn > 1) {
        EXPECT_NE(session.attr(6, c.firstColumn - 1), 0x1E);
    }
    // With the check on the left neighbour, this pins the coloured field to exactly the expected
    // width; a field one cell too wide would fail here.
    EXPECT_NE(session.attr(6, c.firstColumn + c.length), 0x1E);
    // Only a path shown whole can be compared directly. The 55-character path just fits (78 - 23 =
    // 55); the 93-character one is cut, and the ellipsis test below covers that form.
    if (c.length - 23 == static_cast<int>(c.rootPath.size())) {
        EXPECT_EQ(line.substr(23), c.rootPath);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, MenuLineTest,
                         ::testing::Values(MenuLineCase{"C:\\", 27, 26}, MenuLineCase{"C:\\WC30", 25, 30},
                                           MenuLineCase{"C: ", 27, 26},
                                           MenuLineCase{"C:\\" + std::string(32, 'D'), 11, 58},
                                           MenuLineCase{"C:\\" + std::string(52, 'D'), 1, 78},
                                           MenuLineCase{"C:\\" + std::string(90, 'D'), 1, 78}));

TEST(MainMenu, AnOverlongRootPathShowsItsEndBehindAnEllipsis) {
    Session session;
    // The path has 3 + 80 + 5 = 88 characters. The label takes 23 cells and the ellipsis 3, which
    // leaves 52 for the end of the path, so its first 36 characters are dropped and \LAST stays
    // visible.
    const std::string path = "C:\\" + std::string(80, 'D') + "\\LAST";
    session.runFrom(Step{[path] { return mainMenu(path); }});
    EXPECT_EQ(session.text(6, 1, 78), "Root Directory Set At: ..." + path.substr(path.size() - 52));
}

TEST(MainMenu, TitleBarTouchUpBlanksRow3Column69) {
    Session session;
    session.runFrom(Step{[] { return mainMenu("C:\\"); }});
    EXPECT_EQ(session.text(3, 69, 1), " ");
    EXPECT_EQ(session.attr(3, 69), 0x1A);
    // This is the menu's answer cell, where the cursor waits; it must be empty before a key is
    // typed.
    EXPECT_EQ(session.text(23, 52, 1), " ");
}

TEST(MainMenu, LowerCaseRSelectsTheRestoreWizard) {
    Session session;
    session.keys.type("r");
    session.runFrom(Step{[] { return mainMenu("C:\\"); }});
    EXPECT_EQ(session.text(21, 23, 30), "Source drive to restore from: ") << session.dump();
}

TEST(MainMenu, EEndsThroughTheClosingRoutine) {
    Session session;
    session.keys.type("e");
    // Leaving by choice gives status 0. The traps can end on the same closing screen, but with
    // status 7.
    EXPECT_EQ(session.runFrom(Step{[] { return mainMenu("C:\\"); }}), 0);
    EXPECT_EQ(session.text(12, 6, 65), "Thank you for using another fine product from Vorrisand Software!");
    EXPECT_EQ(session.attr(12, 6), 0x0C);
    EXPECT_EQ(console::state().row, 14);
    EXPECT_EQ(console::state().column, 1);
}

class Unattended : public ::testing::Test {
protected:
    // The folder is made in lower case while the command lines say WC30, so these tests also rely
    // on DOS names matching whatever their case.
    void SetUp() override { session.writeFile(session.c / "wc30" / "board.dat", "board data\r\n"); }
    Session session;
};

TEST_F(Unattended, ShowsRootDriveAndSize) {
    EXPECT_EQ(session.run("C:\\WC30 A 1440"), std::nullopt);
    // The brackets count towards the centring: 7 + 2 = 9 characters, and (80 - 9) / 2 = 35. The
    // brackets at 35 and 43 have their own colour, distinct from the path between them.
    EXPECT_EQ(session.text(12, 35, 9), "[C:\\WC30]") << session.dump();
    EXPECT_EQ(session.attr(12, 35), 0x1B);
    EXPECT_EQ(session.attr(12, 36), 0x1E);
    EXPECT_EQ(session.attr(12, 43), 0x1B);
    EXPECT_EQ(session.text(16, 38, 4), "[A:]");
    EXPECT_EQ(session.attr(16, 40), 0x1E);  // the colon is yellow
    EXPECT_EQ(session.text(13, 27, 28), "Size of target drive: [1440]");
    // The 22-character label fills columns 27 to 48 and the bracket is at 49, so the digits run
    // from 50 to 53 and the closing bracket is at 54.
    EXPECT_EQ(session.attr(13, 50), 0x1E);
    EXPECT_EQ(session.attr(13, 54), 0x1B);
    // The probe file that tested the root directory is still there while the confirmation waits.
    EXPECT_TRUE(std::filesystem::exists(session.c / "wc30" / "test.tmp"));
}

// The root path field is centred at (80 - length) / 2, and a path too long for the row keeps its
// end behind an ellipsis: the field never starts left of column 1 nor runs past column 78.
TEST(UnattendedLongPath, TheFieldStartsInColumnOneAndEndsInColumn78) {
    for (const std::size_t length : {76u, 77u, 80u, 120u}) {
        Session session;
        const std::string name(length - 3, 'D');
        // The folder has to exist, or the run would stop at the invalid directory message instead
        // of drawing the field.
        std::filesystem::create_directories(session.c / name);
        EXPECT_EQ(session.run("C:\\" + name + " A 1440"), std::nullopt) << session.dump();
        const std::string path = "C:\\" + name;
        // A shortened path keeps its last 73 characters, which with the three dots makes 76 again.
        // At length 77 the first 4 characters go, at 120 the first 47.
        const std::string shown = length <= 76 ? path : "..." + path.substr(length - 73);
        EXPECT_EQ(session.text(12, 1, 78), "[" + shown + "]") << length << "\n" << session.dump();
        EXPECT_EQ(session.attr(12, 1), 0x1B);
        EXPECT_EQ(session.attr(12, 78), 0x1B);
        EXPECT_EQ(session.text(12, 79, 2), "\xB1\xB1") << "the screen's fill stays";
    }
}

TEST(Centring, StartsAtHalfTheRoomLeftAndNeverLeftOfColumnOne) {
    // The halves round down, so length 1 gives 79 / 2 = 39 and length 77 gives 3 / 2 = 1. From 79
    // up the plain formula would give 0 or less, and column 1 has to hold.
    const std::pair<std::size_t, int> cases[] = {{0, 40}, {1, 39}, {3, 38}, {9, 35}, {77, 1},
                                                 {78, 1}, {79, 1}, {80, 1}, {81, 1}, {200, 1}};
    for (const auto& [length, column] : cases) EXPECT_EQ(centredColumn(length), column) << length;
}

TEST_F(Unattended, SizeLineForAutoAsAndTwoFields) {
    struct Case {
        const char* tail;
        int column;
        const char* text;
    };
    // AUTO is shown as the single letter a, while AS replaces the whole line and moves it to
    // column 23. With no third field, the brackets hold the first four characters of the command
    // line.
    for (const Case& c : {Case{"C:\\WC30 A AUTO", 27, "Size of target drive: [a]"},
                          Case{"C:\\WC30 A AS", 23, "Auto-determining target drive size."},
                          Case{"C:\\WC30 A", 27, "Size of target drive: [C:\\W]"}}) {
        // Each case gets its own session, so text left on row 13 by the case before cannot satisfy
        // the check.
        Session run;
        std::filesystem::create_directories(run.c / "wc30");
        run.run(c.tail);
        EXPECT_EQ(run.text(13, c.column, static_cast<int>(std::string(c.text).size())), c.text) << c.tail;
    }
}

TEST_F(Unattended, YRunsTheBackupWithTheCommandLineSize) {
    session.useFakeArchiver(0);
    // The prompt passes over x and 7 and acts on y. No key is left after that, so the run stops at
    // the completion prompt.
    session.keys.type("x7y");
    EXPECT_EQ(session.run("C:\\WC30 A AUTO"), std::nullopt);  // at the completion prompt
    // The line breaks on both sides make this match a whole argument in the archiver's log, so a
    // longer switch that merely begins with -vva would not pass.
    EXPECT_NE(session.archiverLog().find("\n-vva\n"), std::string::npos) << session.archiverLog();
    const testing::OutcomeText& success = testing::outcomeText("ALLOK");
    EXPECT_EQ(session.text(12, success.column, static_cast<int>(success.message.size())), success.message);
}

TEST_F(Unattended, NGoesToTheMenuWithTheCommandLinePath) {
    session.keys.type("n");
    EXPECT_EQ(session.run("C:\\WC30 A 1440"), std::nullopt);
    // The menu shows the path from the command line, not the drive root.
    EXPECT_EQ(session.text(6, 25, 30), "Root Directory Set At: C:\\WC30") << session.dump();
}

TEST_F(Unattended, MissingDirectoryShowsTheMessageThenEnds) {
    EXPECT_EQ(session.run("C:\\NOPE A 1440"), std::nullopt);
    EXPECT_EQ(session.text(13, 11, 59), "You've entered an INVALID directory, hit a key to continue.");
    EXPECT_EQ(session.attr(13, 11), 0x0C);
    // The bracket of a seven-character path such as C:\NOPE would stand in this column, so a blank
    // shows that the error came before the field was drawn.
    EXPECT_EQ(session.text(12, 35, 1), " ");  // no field was shown
    // The first run stops with the message still up. This second one has a key to answer it, which
    // shows that the message is wiped and the run ends with status 7.
    Session again;
    again.keys.type("k");
    EXPECT_EQ(again.run("C:\\NOPE A 1440"), 7);
    EXPECT_EQ(again.text(13, 11, 5), "     ");
    EXPECT_EQ(again.attr(13, 11), 0x07);
}

TEST_F(Unattended, ABadlyFormedPathGoesToTheMenuWithTheDriveRoot) {
    // The split drops the third character, so the probe looks in C:\C30; it exists, only the form fails.
    std::filesystem::create_directories(session.c / "c30");
    session.keys.type("k");
    EXPECT_EQ(session.run("C:WC30 A 1440"), std::nullopt);
    // The menu falls back to the root of the drive, not to the malformed path from the command
    // line.
    EXPECT_EQ(session.text(6, 27, 26), "Root Directory Set At: C:\\") << session.dump();
}

TEST(Traps, PathNotFoundInTheInteractiveMenuRestartsIntoTheCredits) {
    Session session;
    session.keys.type("c");  // C with a root path that does not exist
    // Starting at the menu skips the command line, so the run settings have to be given the same
    // path as the menu.
    g_runSettings.rootPath = "C:\\MISSING";
    EXPECT_EQ(session.runFrom(Step{[] { return mainMenu("C:\\MISSING"); }}), std::nullopt);
    EXPECT_EQ(session.text(13, 11, 59), "You've entered an INVALID directory, hit a key to continue.");
    EXPECT_EQ(session.attr(13, 11), 0x0C);
    // A blank first row shows that the menu was cleared before the message was printed.
    EXPECT_EQ(session.text(1, 1, 80), std::string(80, ' '));
    EXPECT_EQ(console::state().row, 16);

    Session restart;
    // The extra k answers the message. The program then starts over, and with no key left it stops
    // at the prompt under the credits.
    restart.keys.type("ck");
    g_runSettings.rootPath = "C:\\MISSING";
    EXPECT_EQ(restart.runFrom(Step{[] { return mainMenu("C:\\MISSING"); }}), std::nullopt);
    EXPECT_EQ(restart.text(24, 28, 25), "Press any key to continue") << restart.dump();
}

TEST(Traps, AccessErrorPrintsOverTheScreen) {
    Session session;
    std::filesystem::create_directories(session.c / "wc30" / "test.tmp");  // the probe name is a directory
    EXPECT_EQ(session.run("C:\\WC30 A 1440"), std::nullopt);
    EXPECT_EQ(session.text(13, 21, 46), "INVALID file/directory, hit a key to continue.");
    EXPECT_EQ(session.attr(13, 21), 0x0C);
    EXPECT_EQ(session.text(21, 30, 16), "Ok to continue? ");  // the screen was not cleared
}

// A run without a screen is read afterwards, by someone who was not there: each message names its
// place in full and asks for no key. The screen keeps its fixed text.
TEST(Traps, WithoutAScreenEachMessageNamesItsPlaceAndAsksForNoKey) {
    const struct {
        const char* tail;
        const char* folder;  // made in drive C: first
        std::string plain;
    } cases[] = {
        {"C:\\NOPE A 1440", "", "The root directory C:\\NOPE was not found (C:\\NOPE\\TEST.TMP: path not found)."},
        {"C:\\WC30 A 1440", "wc30/test.tmp",
         "The root directory C:\\WC30 cannot take a file (C:\\WC30\\TEST.TMP: a folder)."},
        // The split drops the third character, so the probe looks in C:\C30 and only the form fails.
        {"C:WC30 A 1440", "c30", "The path C:WC30 is not a full DOS path such as C:\\WC30."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        Session session;
        // An empty folder name means that nothing is made, which leaves C:\NOPE missing. The name
        // wc30/test.tmp makes the root folder and the blocking folder inside it.
        if (*c.folder) std::filesystem::create_directories(session.c / c.folder);
        session.keys.type("k");
        session.run(c.tail);
        // The whole line has to match, including the place and the cause in brackets.
        EXPECT_NE(std::find(session.keys.plainLines.begin(), session.keys.plainLines.end(), c.plain),
                  session.keys.plainLines.end())
            << ::testing::PrintToString(session.keys.plainLines);
        for (const std::string& line : session.keys.plainLines) EXPECT_EQ(line.find("key"), std::string::npos) << line;
    }
}

TEST(Traps, FileNotFoundEndsAnInteractiveRunThroughTheClosingRoutine) {
    Session session;
    // The trap must be armed before the step runs: under the interactive trap a missing file
    // closes the program, while under the unattended one it is retried.
    armInteractiveTrap();
    EXPECT_EQ(session.runFrom(Step{[]() -> Step {
        trapped([] { dos::readFirstLine("NOFILE.TXT"); });
        return Step{};
    }}),
              7);
    EXPECT_EQ(session.text(12, 6, 9), "Thank you");
}

TEST(Traps, ARepeatingOtherErrorEndsAfterTheBound) {
    Session session;
    int attempts = 0;
    session.keys.type("k");
    EXPECT_EQ(session.runFrom(Step{[&]() -> Step {
        trapped([&] {
            ++attempts;
            throw dos::DosError(dos::kDeviceIoError);
        });
        return Step{};
    }}),
              7);
    // The operation runs once and is repeated twice before the trap gives up. The single queued
    // key answers the final message.
    EXPECT_EQ(attempts, 3);
}

// The bound's message counts the tries that were made: three for a trapped operation, none to
// speak of for an error that arose outside one, which cannot be retried.
TEST(Traps, TheEndingMessageSaysHowOftenTheOperationWasTried) {
    const struct {
        bool trappedOperation;
        const char* message;
        const char* plain;  // said without a screen
    } cases[] = {{true, "The operation failed 3 times (error 57), hit a key to end.",
                  "The operation failed 3 times (error 57: C:\\WC30\\BACKUP.LOG: Input/output error)."},
                 {false, "The operation failed (error 57), hit a key to end.", "The operation failed (error 57)."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Session session;
        int attempts = 0;
        // No key: the run stops at the message's key wait, with the message on the screen.
        EXPECT_EQ(session.runFrom(Step{[&]() -> Step {
            if (c.trappedOperation) {
                trapped([&] {
                    ++attempts;
                    throw dos::DosError(dos::kDeviceIoError, "C:\\WC30\\BACKUP.LOG: Input/output error");
                });
            }
            // The trapped case never gets here, because the third failure ends the run from inside
            // trapped. If it returned, attempts would reach 4.
            ++attempts;
            throw dos::DosError(dos::kDeviceIoError);
        }}),
                  std::nullopt);
        EXPECT_EQ(attempts, c.trappedOperation ? 3 : 1);
        const std::string message = c.message;
        // The same centring as elsewhere: the 58-character message starts in column 11, the
        // 50-character one in column 15.
        const int column = static_cast<int>(80 - message.size()) / 2;
        EXPECT_EQ(session.text(13, column, static_cast<int>(message.size())), message) << session.dump();
        // Exactly one line is expected, so the two retries before the ending must say nothing. The
        // file name and cause carried by the error appear here but not in the screen's message.
        EXPECT_EQ(session.keys.plainLines, std::vector<std::string>{c.plain});
    }
}

TEST(Traps, AnOtherErrorThatClearsOnRetryGoesOnUnseen) {
    Session session;
    int attempts = 0;
    const int result = trapped([&] {
        // The first call throws and the second returns 42, which trapped hands back to its caller.
        // The blank row 13 shows that a successful retry leaves no message.
        if (++attempts < 2) throw dos::DosError(dos::kDiskFull);
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(session.rowText(13), std::string(80, ' '));
}

TEST(Traps, UnattendedMissingFileIsRetriedNotClosed) {
    Session session;
    armUnattendedTrap();
    int attempts = 0;
    session.keys.type("k");
    session.runFrom(Step{[&]() -> Step {
        trapped([&] {
            ++attempts;
            dos::readFirstLine("NOFILE.TXT");
        });
        return Step{};
    }});
    // Unlike under the interactive trap, a missing file counts as any other error here: three
    // tries, then the end without the closing screen.
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(session.text(12, 6, 9), "         ");
}

TEST(Traps, ARestartClosesTheFilesAnAbandonedJobLeftOpen) {
    Session session;
    std::filesystem::create_directories(session.c / "wc30");
    session.keys.type("k");
    session.runFrom(Step{[]() -> Step {
        // The log is left open on purpose, and the error then abandons the step. The restart has
        // to close it, or the open file count would stay at 1.
        dos::openForAppend("C:\\WC30\\BACKUP.LOG");
        throw dos::DosError(dos::kPathNotFound);
    }});
    EXPECT_EQ(dos::openFileCount(), 0);
}

}  // namespace
}  // namespace tallowcap

namespace tallowcap {
namespace {

// Once its log header is written a job ends in a report, never in a trap's restart: a batch file
// that cannot be written is a fatal error, and the job is back in the start directory.
TEST(Traps, AJobThatCannotWriteItsBatchReportsAFatalErrorFromTheStartDirectory) {
    testing::Session session;
    std::filesystem::create_directories(session.c / "wc30" / "tempwork.bat");  // the batch cannot be written
    session.writeFile(session.c / "wc30" / "board.dat", "board data\r\n");
    std::filesystem::create_directories(session.c / "work");
    // The start directory is made different from the root directory, so that the check on the
    // current directory can tell whether the job really went back.
    dos::configureDrives("C=" + session.c.string() + ",A=" + session.a.string(), session.c / "work");
    session.useFakeArchiver(0);
    // The keys are C for backup, A for the target drive, D for the volume size, Y to confirm and K
    // to leave the report.
    session.keys.type("cadyk");
    g_runSettings.rootPath = "C:\\WC30";
    g_runSettings.startDrive = "C:";
    g_runSettings.startDir = "WORK";
    // Status 3 is that of a fatal error in a job. A trap that ended the run would give 7.
    EXPECT_EQ(session.runFrom(Step{[] { return mainMenu("C:\\WC30"); }}), 3);
    EXPECT_EQ(session.text(12, 28, 24), "FATAL error encountered!") << session.dump();
    EXPECT_EQ(dos::currentDirectory('C'), "work");
    EXPECT_EQ(session.archiverLog(), "");  // the archiver never ran
    const std::string log = session.readFile(session.c / "wc30" / "backup.log");
    // The header's last line is directly followed by the rule and the trailer, so the failure is
    // recorded in the same log entry that the job had opened.
    EXPECT_NE(
        log.find("   ARJ invoked.\r\n" + std::string(78, '\xC4') + "\r\nBackup operation completed with errors.\r\n"),
        std::string::npos)
        << log;
}

}  // namespace
}  // namespace tallowcap

namespace tallowcap {
namespace {

// Each of the seven key prompts waits with the cursor in its own answer cell, the one between the
// brackets its screen shows.
TEST(KeyPrompts, EachWaitsInItsAnswerCell) {
    // Each key string walks one prompt further than the one before it on the same branch. The
    // leading space answers the credits; the unattended run needs no key to reach its
    // confirmation.
    const struct {
        const char* name;
        const char* commandLine;
        const char* typed;
        int row, column;
    } cases[] = {
        {"main menu", "", " ", 23, 52},
        {"target drive", "", " c", 19, 52},
        {"volume size", "", " ca", 21, 58},
        {"backup confirmation", "", " cad", 21, 47},
        {"restore source", "", " r", 21, 54},
        {"restore confirmation", "", " ra\r", 21, 47},
        {"unattended confirmation", "C:\\WC30 A 1440", "", 21, 47},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Session session;
        std::filesystem::create_directories(session.c / "WC30");
        session.keys.type(c.typed);
        EXPECT_EQ(session.run(c.commandLine), std::nullopt);  // waiting at the prompt
        // The cursor is read while the run is still waiting, so it shows where the prompt left it.
        EXPECT_EQ(console::state().row, c.row) << session.dump();
        EXPECT_EQ(console::state().column, c.column) << session.dump();
    }
}

}  // namespace
}  // namespace tallowcap
