// The command line split into the run settings, and the start directory capture.
#include <gtest/gtest.h>

#include "common/run_settings.h"
#include "flow/program.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "tests/support/session.h"

namespace tallowcap {
namespace {

using testing::Session;

// Checks how a command line becomes the fields of the global g_runSettings, and how start-up
// records the drive and directory it was started from. The table rows call parseCommandLine
// directly on upper-case text, while the StartUp tests go through Session::run or
// captureStartDirectory. Each test then reads the settings, the simulated screen or the exit
// status.
struct CommandLineCase {
    const char* line;  // already upper-cased, as start-up hands it over
    const char* rootPath;
    const char* rootDrive;
    const char* rootDir;
    const char* targetDrive;
    const char* volumeSize;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, SplitsIntoRunSettings) {
    Session session;
    const CommandLineCase& c = GetParam();
    parseCommandLine(c.line);
    EXPECT_EQ(g_runSettings.rootPath, c.rootPath);
    EXPECT_EQ(g_runSettings.rootDrive, c.rootDrive);
    EXPECT_EQ(g_runSettings.rootDir, c.rootDir);
    EXPECT_EQ(g_runSettings.targetDrive, c.targetDrive);
    EXPECT_EQ(g_runSettings.volumeSize, c.volumeSize);
}

// The rows pin exact results, odd ones included. A backslash that ends the path becomes a blank,
// so "C:\WC30\" gives "C:\WC30 ". With two blanks after the path, the second ends an empty drive
// field, and the size is the next four characters, "A 14". With nothing after the drive letter,
// the size is the first four characters of the whole line, "C:\W". Longer fields are cut: "AB" to
// "A", "14400" to "1440".
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    ::testing::Values(CommandLineCase{"C:\\WC30 A 1440", "C:\\WC30", "C:", "WC30", "A", "1440"},
                      CommandLineCase{"C:\\WC30 A AUTO", "C:\\WC30", "C:", "WC30", "A", "a"},
                      CommandLineCase{"C:\\WC30 B AS", "C:\\WC30", "C:", "WC30", "B", "AS"},
                      CommandLineCase{"C:\\WC30\\ A 1440", "C:\\WC30 ", "C:", "WC30 ", "A", "1440"},
                      CommandLineCase{"C:\\ A 720", "C: ", "C:", "", "A", "720"},
                      CommandLineCase{"C:\\WC30 A", "C:\\WC30", "C:", "WC30", "A", "C:\\W"},
                      CommandLineCase{"C:\\WC30  A 1440", "C:\\WC30", "C:", "WC30", "", "A 14"},
                      CommandLineCase{"C:\\WC30 A ", "C:\\WC30", "C:", "WC30", "A", ""},
                      CommandLineCase{"C:\\WC30 AB 14400", "C:\\WC30", "C:", "WC30", "A", "1440"}));

TEST(StartUp, LowerCaseCommandLineIsUpperCasedBeforeTheSplit) {
    Session session;
    session.writeFile(session.c / "wc30" / "x", "");
    session.run("c:\\wc30 a auto");
    EXPECT_EQ(g_runSettings.rootPath, "C:\\WC30");
    EXPECT_EQ(g_runSettings.targetDrive, "A");
    // The lower-case "a" is the value AUTO is turned into, as in the table, not a letter that
    // missed the upper-casing.
    EXPECT_EQ(g_runSettings.volumeSize, "a");
}

TEST(StartUp, CapturesTheStartDirectoryAndRemovesTheScratchFile) {
    Session session;
    std::filesystem::create_directories(session.c / "work" / "sub");
    // The second argument makes a directory below the C drive's root the current one; the capture
    // must give it without drive or leading backslash.
    dos::configureDrives("C=" + session.c.string() + ",A=" + session.a.string(), session.c / "work" / "sub");
    captureStartDirectory();
    EXPECT_EQ(g_runSettings.startDrive, "C:");
    EXPECT_EQ(g_runSettings.startDir, "WORK\\SUB");
    EXPECT_FALSE(std::filesystem::exists(session.c / "work" / "sub" / "temp.@@@"));
}

TEST(StartUp, StartedAtTheTopOfADriveGivesAnEmptyStartDirectory) {
    Session session;
    captureStartDirectory();
    EXPECT_EQ(g_runSettings.startDrive, "C:");
    EXPECT_EQ(g_runSettings.startDir, "");
}

TEST(StartUp, BlankCommandLineStartsTheInteractiveFlow) {
    Session session;
    EXPECT_EQ(session.run("   "), std::nullopt);  // waiting on the credits screen
    EXPECT_EQ(session.text(24, 28, 25), "Press any key to continue");
    EXPECT_EQ(g_runSettings.rootPath, "");
}

TEST(StartUp, ACommandLineThatCannotBeSplitEndsWithAMessage) {
    // The first line has no blank after the path; the second has its blanks but no backslash after
    // the drive.
    for (const char* tail : {"C:\\WC30", "C: A 1440"}) {
        Session session;
        // This key answers the message; without it the run would stop there with nullopt instead
        // of reaching status 2.
        session.keys.pushKey("x");
        EXPECT_EQ(session.run(tail), 2) << tail;
        EXPECT_EQ(dos::openFileCount(), 0);
        session.keys.pushKey("x");
    }
}

TEST(StartUp, TheMessageForAnUnsplittableCommandLineNamesTheExpectedForm) {
    Session session;
    EXPECT_EQ(session.run("C:\\WC30"), std::nullopt);  // waiting for the key after the message
    EXPECT_NE(session.rowText(13).find("C:\\WC30 A 1440"), std::string::npos) << session.dump();
    // Attribute 0x0C is bright red on black.
    EXPECT_EQ(session.attr(13, 10), 0x0C);
}

}  // namespace
}  // namespace tallowcap
