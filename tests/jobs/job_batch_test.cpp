// TEMPWORK.BAT to the byte, and the hand-over through the real interpreter with a stand-in archiver.
#include <gtest/gtest.h>

#include "common/run_settings.h"
#include "common/scratch_files.h"
#include "jobs/jobs.h"
#include "platform/dos_text.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/interpreter.h"
#include "tests/support/session.h"

namespace tallowcap {
namespace {

using testing::Session;

// IF ERRORLEVEL n is true for exit code n and everything above it, so the tests must run from high
// to low. Code 6 fails the tests for 8 and 7, passes the one for 5 and ends at DSKFULL. With 0
// tested first, every code would end at OK.
const char* const kLadder =
    "IF ERRORLEVEL 8 GOTO NOMEM\r\n"
    "IF ERRORLEVEL 7 GOTO BADCOMN\r\n"
    "IF ERRORLEVEL 5 GOTO DSKFULL\r\n"
    "IF ERRORLEVEL 2 GOTO FATAL\r\n"
    "IF ERRORLEVEL 1 GOTO WARNING\r\n"
    "IF ERRORLEVEL 0 GOTO OK\r\n";
// Each block writes its word and jumps to END. Without that GOTO the interpreter would run on into
// the next block, whose ECHO would overwrite the word.
const char* const kLabels =
    ":OK\r\nECHO ALLOK > TEMP.$$$\r\nGOTO END\r\n"
    ":WARNING\r\nECHO WARNING > TEMP.$$$\r\nGOTO END\r\n"
    ":FATAL\r\nECHO FATAL > TEMP.$$$\r\nGOTO END\r\n"
    ":DSKFULL\r\nECHO DSKFULL > TEMP.$$$\r\nGOTO END\r\n"
    ":BADCOMN\r\nECHO BADCOMN > TEMP.$$$\r\nGOTO END\r\n"
    ":NOMEM\r\nECHO NOMEM > TEMP.$$$\r\nGOTO END\r\n"
    ":END\r\n";

// Leaves startDrive and startDir alone; a test that calls runArchiver sets its starting place
// itself.
void setRun(const char* rootPath, const char* drive, const char* dir, const char* target, const char* size) {
    g_runSettings.rootPath = rootPath;
    g_runSettings.rootDrive = drive;
    g_runSettings.rootDir = dir;
    g_runSettings.targetDrive = target;
    g_runSettings.volumeSize = size;
}

TEST(JobBatch, BackupTextToTheByte) {
    Session session;
    setRun("C:\\WC30", "C:", "WC30", "B", "720");
    EXPECT_EQ(jobBatchText(JobKind::Backup),
              std::string("@ECHO OFF\r\n"
                          "arj a B:\\backup.000 -r -vv720 -a1 -b2 -i1 -js -jt -xbackup.log "
                          "-x!C:\\exclude.lst -jiC:\\corbelix.idx -wC:\\ -jm\r\n") +
                  kLadder + "GOTO FATAL\r\n" + kLabels);
}

TEST(JobBatch, RestoreDiffersInLinesTwoAndNineOnly) {
    Session session;
    setRun("C:\\WC30", "C:", "WC30", "A", "1440");
    // The destination is the root path plus a closing backslash, and the volume size has no place
    // in the command. If no IF jumps, GOTO END leaves without writing a word, where a backup would
    // write FATAL.
    EXPECT_EQ(jobBatchText(JobKind::Restore),
              std::string("@ECHO OFF\r\narj x -& -i1 -jycn -vv A:\\backup.000 C:\\WC30\\\r\n") + kLadder +
                  "GOTO END\r\n" + kLabels);
}

TEST(JobBatch, OddVolumeSizesGoInUnchanged) {
    Session session;
    // The size is pasted straight after -vv with no check. The empty one leaves a bare switch, "
    // -vv -a1 ", with the blank after it intact.
    for (const char* size : {"a", "AS", "", "C:\\W"}) {
        setRun("C:\\WC30", "C:", "WC30", "A", size);
        const std::string text = jobBatchText(JobKind::Backup);
        EXPECT_NE(text.find(std::string(" -vv") + size + " -a1 "), std::string::npos) << size;
    }
}

TEST(JobBatch, RestoreDestinationWithABlankIsQuotedAsOneArgument) {
    Session session;
    setRun("C:\\WC30 ", "C:", "WC30", "A", "");
    // The added backslash goes inside the quotes, so the blank before it cannot split the path
    // into two arguments.
    EXPECT_NE(jobBatchText(JobKind::Restore).find("A:\\backup.000 \"C:\\WC30 \\\"\r\n"), std::string::npos);
    setRun("C:\\MY\"DIR", "C:", "MY\"DIR", "A", "");
    // A quote within the path is doubled, so it does not end the quoted argument early.
    EXPECT_NE(jobBatchText(JobKind::Restore).find("A:\\backup.000 \"C:\\MY\"\"DIR\\\"\r\n"), std::string::npos);
    setRun("C:\\A>B", "C:", "A>B", "A", "");
    // Unquoted, the > would be taken by the interpreter as a redirection.
    EXPECT_NE(jobBatchText(JobKind::Restore).find("A:\\backup.000 \"C:\\A>B\\\"\r\n"), std::string::npos);
}

struct ExitCodeCase {
    int exitCode;
    const char* word;
};

class ResultWordTest : public ::testing::TestWithParam<ExitCodeCase> {};

TEST_P(ResultWordTest, ArchiverExitCodeBecomesTheResultWord) {
    Session session;
    session.useFakeArchiver(GetParam().exitCode);
    std::filesystem::create_directories(session.c / "wc30");
    // Put there beforehand so that the loop below can tell that the run removes it, along with the
    // batch and the result file.
    session.writeFile(session.c / "wc30" / "test.tmp", "");
    setRun("C:\\WC30", "C:", "WC30", "A", "1440");
    g_runSettings.startDrive = "C:";
    // An empty directory stands for the root of the drive, which is also how currentDirectory
    // reports it below.
    g_runSettings.startDir = "";
    EXPECT_EQ(runArchiver(JobKind::Backup), GetParam().word);
    for (const char* name : {"tempwork.bat", "temp.$$$", "test.tmp"})
        EXPECT_FALSE(std::filesystem::exists(session.c / "wc30" / name)) << name;
    EXPECT_EQ(dos::currentDrive(), 'C');
    EXPECT_EQ(dos::currentDirectory('C'), "");
}

// Codes 4 and 6 have no IF of their own and take the word of the next lower rung, 2 and 5. Code
// 200 shows that the top rung has no upper limit.
INSTANTIATE_TEST_SUITE_P(Ladder, ResultWordTest,
                         ::testing::Values(ExitCodeCase{0, "ALLOK"}, ExitCodeCase{1, "WARNING"},
                                           ExitCodeCase{2, "FATAL"}, ExitCodeCase{4, "FATAL"},
                                           ExitCodeCase{5, "DSKFULL"}, ExitCodeCase{6, "DSKFULL"},
                                           ExitCodeCase{7, "BADCOMN"}, ExitCodeCase{8, "NOMEM"},
                                           ExitCodeCase{200, "NOMEM"}));

TEST(HandOver, RunsInTheRootDirectoryWithHostPathsAndReturnsToTheStart) {
    Session session;
    session.useFakeArchiver(0);
    std::filesystem::create_directories(session.c / "wc30");
    std::filesystem::create_directories(session.c / "work");
    session.writeFile(session.c / "wc30" / "test.tmp", "");
    dos::configureDrives("C=" + session.c.string() + ",A=" + session.a.string(), session.c / "work");
    setRun("C:\\WC30", "C:", "WC30", "A", "1440");
    g_runSettings.startDrive = "C:";
    g_runSettings.startDir = "WORK";
    EXPECT_EQ(runArchiver(JobKind::Backup), "ALLOK");
    const std::string log = session.archiverLog();
    EXPECT_NE(log.find((session.c / "wc30").string()), std::string::npos) << log;
    EXPECT_NE(log.find((session.a / "backup.000").string()), std::string::npos) << log;
    EXPECT_NE(log.find("-x!" + (session.c / "exclude.lst").string()), std::string::npos) << log;
    EXPECT_NE(log.find("-w" + session.c.string() + "/"), std::string::npos) << log;
    // Upper-cased first because the host directory is "work" and the setting "WORK"; the letter
    // case that comes back is not fixed by this test.
    EXPECT_EQ(dos::upperAscii(dos::currentDirectory('C')), "WORK");
    EXPECT_EQ(session.keys.events.front(), "suspend 18 1");
}

// The word is the first line of the file the batch's ECHO made, read through the handle it was made
// with: a file that someone else put at that name, before or after, is never read.
TEST(HandOver, ResultWordIsReadFromTheFileTheBatchMadeAndThatFileRemoved) {
    const struct {
        const char* name;
        const char* echo;     // run through the interpreter first; null: nothing
        const char* planted;  // then written at temp.$$$ by someone else; null: nothing
        const char* word;
        bool fileLeft;  // something is still at the name afterwards
    } cases[] = {
        {"made by ECHO", "ECHO allok > TEMP.$$$", nullptr, "allok ", false},
        {"planted, never made", nullptr, "ALLOK \r\n", "", true},
        {"made, then replaced", "ECHO FATAL > TEMP.$$$", "ALLOK \r\n", "FATAL ", true},
    };
    // The first case keeps its lower case and the blank before the >, since readResultWord returns
    // the line as ECHO wrote it. In the second nothing was made through the interpreter, so the
    // word is empty and the planted file stays. In the third FATAL is read although the name now
    // leads to ALLOK.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        if (c.echo) dos::runCommand(c.echo);
        if (c.planted) {
            // Removing the name first makes the planted file a new one. Writing over the existing
            // file could change the very contents that the open handle reads. When nothing was
            // made, remove merely returns false.
            std::filesystem::remove(session.c / "temp.$$$");
            session.writeFile(session.c / "temp.$$$", c.planted);
        }
        // Must come before the check for the file, because this call is what removes it.
        EXPECT_EQ(readResultWord(), c.word);
        EXPECT_EQ(std::filesystem::exists(session.c / "temp.$$$"), c.fileLeft);
    }
}

TEST(HandOver, MissingArchiverIsAFailureNotASuccess) {
    Session session;
    // With no usable search path the interpreter cannot find arj.
    setenv("PATH", "/nonexistent", 1);
    std::filesystem::create_directories(session.c / "wc30");
    session.writeFile(session.c / "wc30" / "test.tmp", "");
    setRun("C:\\WC30", "C:", "WC30", "A", "1440");
    g_runSettings.startDrive = "C:";
    // The ladder turns code 0 into ALLOK, so an unknown command must not pass for 0, or a backup
    // that did not run would be reported as done.
    EXPECT_EQ(runArchiver(JobKind::Backup), "FATAL");
    EXPECT_NE(session.dump().find("Bad command or file name"), std::string::npos) << session.dump();
}

}  // namespace
}  // namespace tallowcap
