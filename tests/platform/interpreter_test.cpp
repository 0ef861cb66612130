/*
 * Feeds commands to the DOS interpreter and checks what it prints, which files it leaves, the
 * current drive and directory, and the error level. Printed text goes through a callback into a
 * string, while programs are found through PATH, where a fake archiver comes first. Environment
 * variables steer that archiver, and it logs its working directory and arguments to a file the
 * fixture parses back into calls. Interpreter settings, hooks and the environment belong to the
 * process, so setup puts them into a known state before each test. Many case tables are walks in
 * which a step starts from what the one before left, so their order matters.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/interpreter.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "tests/platform/drive_fixture.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/paths.h"
#include "tests/support/tiny_file_system.h"

namespace fs = std::filesystem;

namespace {

// COMMAND.COM's message for a drive that is not there, word for word.
const std::string kInvalidDrive = "Invalid drive specification";

// Puts an environment variable back when it goes out of scope, even if an assertion leaves the
// test early. It keeps only the pointer to the name, so the name must outlive the object, as a
// string literal does.
class SavedEnv {
public:
    explicit SavedEnv(const char* name) : name_(name) {
        // The value is copied because a later setenv may invalidate the pointer getenv returned.
        if (const char* v = std::getenv(name)) value_ = v;
    }
    ~SavedEnv() {
        if (value_) {
            setenv(name_, value_->c_str(), 1);
        } else {
            // A variable that was not set is removed again, since unset and empty are different
            // states to a program that reads it.
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> value_;
};

class Interpreter : public DriveFixture {
protected:
    void SetUp() override {
        DriveFixture::SetUp();
        tmp.makeDir("c/WC30/SUB");
        tmp.makeDir("a/X");
        tmp.writeFile("c/WC30/BACKUP.LOG", "");
        dos::setInterpreterOutput([this](std::string_view text, std::string_view) { out += text; });
        dos::setProgramHooks({});
        // A test may leave echo off at the command line, as the one that runs "@ECHO OFF" does,
        // and the next test would start with it off.
        dos::runCommand("ECHO ON");
        // The fake archiver's folder comes first so that it wins over an installed arj; the system
        // folders supply programs such as printf.
        setenv("PATH", (testsupport::fakeArchiverDir().string() + ":/usr/bin:/bin").c_str(), 1);
        setenv("FAKE_ARJ_LOG", (tmp / "arj.log").c_str(), 1);
        // The exit code switch may still be set from an earlier test: the job batch test ends with
        // it at 200, which would change every later archiver run.
        unsetenv("FAKE_ARJ_EXIT");
        unsetenv("FAKE_ARJ_SIGNAL");
        unsetenv("FAKE_ARJ_SIGNAL_PARENT");
        dos::resetInterpreter();
        // Cleared last, so that nothing the setup commands printed counts as a test's output.
        out.clear();
    }
    void TearDown() override {
        // The callback holds a pointer to this fixture, so it must be dropped before the fixture
        // is destroyed.
        dos::setInterpreterOutput(nullptr);
        dos::setProgramHooks({});
        dos::closeAllFiles();
    }

    // Sets the error level the way DOS does: by running a program that exits with it.
    void setLevel(int level) {
        setenv("FAKE_ARJ_EXIT", std::to_string(level).c_str(), 1);
        dos::runCommand("arj");
        unsetenv("FAKE_ARJ_EXIT");
        // This helper run must not appear among the calls a test reads through arjCalls.
        fs::remove(tmp / "arj.log");
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_EQ(dos::errorLevel(), level);
    }

    // Each call the fake archiver recorded: working directory, then argv.
    std::vector<std::vector<std::string>> arjCalls() const {
        // One call is open from the start and each "--end--" line opens the next, so the last
        // entry is an unfinished one. Two logged calls give three entries, and dropping the last
        // leaves two. An empty argument is an empty line in the log and comes back as an empty
        // string.
        std::vector<std::vector<std::string>> calls(1);
        // No log means the archiver never ran, which is an answer and not an error.
        if (!fs::exists(tmp / "arj.log")) return {};
        std::string log = tmp.readFile("arj.log");
        size_t start = 0;
        for (size_t lf; (lf = log.find('\n', start)) != std::string::npos; start = lf + 1) {
            std::string line = log.substr(start, lf - start);
            if (line == "--end--") {
                calls.emplace_back();
            } else {
                calls.back().push_back(line);
            }
        }
        calls.pop_back();
        return calls;
    }

    std::string out;
    // Members are built before SetUp and destroyed after TearDown, so these two hold the values
    // from before the fixture's own setenv calls.
    SavedEnv savedPath{"PATH"};
    SavedEnv savedLog{"FAKE_ARJ_LOG"};
};

// Every line gets CR LF, the last one too, as both batch files and interpreter output have it.
std::string crlf(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
}

// The steps share the current drive: after "A:" the unmapped "q:" prints its message and leaves A
// current, and only "c:" moves back.
TEST_F(Interpreter, DriveChange) {
    const struct {
        const char* command;
        char drive;
        std::string output;
    } steps[] = {
        {"A:", 'A', ""},
        {"q:", 'A', kInvalidDrive + "\r\n"},
        {"c:", 'C', ""},
        {"  A:  ", 'A', ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.command);
        out.clear();
        dos::runCommand(s.command);
        EXPECT_EQ(dos::currentDrive(), s.drive);
        EXPECT_EQ(out, s.output);
    }
}

TEST_F(Interpreter, CdFormsAndMessages) {
    tmp.makeDir("c/Mixed");
    const struct {
        const char* command;
        const char* cDir;  // current directory of C: afterwards
        std::string output;
    } steps[] = {
        {"CD", "", "C:\\\r\n"},
        {"CD\\WC30", "WC30", ""},
        {"CD", "WC30", "C:\\WC30\r\n"},
        {"cd sub", "WC30\\SUB", ""},
        {"CD..", "WC30", ""},
        {"CD \\nope", "WC30", "Invalid directory\r\n"},
        {"CD BACKUP.LOG", "WC30", "Invalid directory\r\n"},
        {"CD Q:\\", "WC30", kInvalidDrive + "\r\n"},
        {"CD A:\\x", "WC30", ""},  // another drive's directory; C: stays current
        {"CD A:", "WC30", "A:\\X\r\n"},
        {"CD\\", "", ""},
        {"CD ..\\..", "", ""},
        {"CHDIR \\mixed\\ ", "Mixed", ""},
        {"CD", "Mixed", "C:\\Mixed\r\n"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.command);
        out.clear();
        dos::runCommand(s.command);
        EXPECT_EQ(dos::currentDrive(), 'C');
        EXPECT_EQ(dos::currentDirectory('C'), s.cDir);
        EXPECT_EQ(out, s.output);
    }
    EXPECT_EQ(dos::currentDirectory('A'), "X");
}

TEST_F(Interpreter, CdRedirectedWritesTheLineIntoALowerCaseFile) {
    dos::runCommand("CD > TEMP.@@@");
    EXPECT_EQ(tmp.readFile("c/temp.@@@"), "C:\\\r\n");
    dos::runCommand("CD\\WC30");
    // The redirected name is resolved in the current directory, so the same command now writes a
    // second file inside WC30.
    dos::runCommand("CD > TEMP.@@@");
    EXPECT_EQ(tmp.readFile("c/WC30/temp.@@@"), "C:\\WC30\r\n");
    // Reading the line back without its end gives a path that CD can take, which is how a program
    // learns its current directory.
    EXPECT_EQ(dos::readFirstLine("TEMP.@@@"), "C:\\WC30");
    EXPECT_EQ(out, "");
}

// One blank after ECHO separates and the rest is text, so two blanks leave one in front. The blank
// before '>' is text too, hence "ALLOK " against "ALLOK". Text after the redirection's file name
// is kept: "a " and " b" join into "a  b".
TEST_F(Interpreter, EchoOutputAndRedirectionBytes) {
    const struct {
        std::vector<const char*> commands;
        const char* bytes;  // of c/t.txt afterwards
    } cases[] = {
        {{"ECHO ALLOK > T.TXT"}, "ALLOK \r\n"},
        {{"ECHO ALLOK>T.TXT"}, "ALLOK\r\n"},
        {{"ECHO  two  blanks  > T.TXT"}, " two  blanks  \r\n"},
        {{"ECHO.> T.TXT"}, "\r\n"},
        {{"ECHO one > T.TXT", "ECHO two >> T.TXT"}, "one \r\ntwo \r\n"},
        {{"ECHO old > T.TXT", "ECHO new > t.txt"}, "new \r\n"},
        {{"ECHO a > \"T.TXT\" b"}, "a  b\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands.front());
        // Each case starts without the file, so an append in one cannot add to bytes left by
        // another.
        fs::remove(tmp / "c/t.txt");
        for (const char* command : c.commands) dos::runCommand(command);
        EXPECT_EQ(tmp.readFile("c/t.txt"), c.bytes);
    }
    EXPECT_EQ(out, "");

    dos::runCommand("ECHO hello,  world ");
    dos::runCommand("ECHO");
    dos::runCommand("@ECHO OFF");
    dos::runCommand("echo");
    // The whole line after REM is a remark, so its '>' must not make a file.
    dos::runCommand("REM ECHO x > R.TXT");
    EXPECT_EQ(out, crlf({"hello,  world ", "ECHO is on", "ECHO is off"}));
    EXPECT_FALSE(fs::exists(tmp / "c/r.txt"));
}

// '>' makes its file anew in place of a link (the link goes, its target stays as it was); '>>'
// appends to an existing file only, and refuses a link.
TEST_F(Interpreter, RedirectionNeverWritesThroughASymlink) {
    tmp.writeFile("outside/target", "keep");
    fs::create_symlink(tmp / "outside/target", tmp / "c/temp.$$$");
    fs::create_symlink(tmp / "outside/target", tmp / "c/log.txt");
    dos::runCommand("ECHO ALLOK > TEMP.$$$");
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fs::is_symlink(tmp / "c/temp.$$$"));
    EXPECT_EQ(tmp.readFile("c/temp.$$$"), "ALLOK \r\n");
    dos::runCommand("ECHO MORE >> LOG.TXT");
    EXPECT_EQ(out, "File creation error\r\n");
    EXPECT_TRUE(fs::is_symlink(tmp / "c/log.txt"));
    EXPECT_EQ(tmp.readFile("outside/target"), "keep");
    out.clear();
    // A folder that is not there gets the same message as a refused link, and nothing is raised to
    // the caller.
    dos::runCommand("ECHO ALLOK > NODIR\\TEMP.$$$");
    EXPECT_EQ(out, "File creation error\r\n");
}

// A redirection whose file the disk cannot take leaves no empty or half-written file behind.
TEST_F(Interpreter, ARedirectionThatCannotBeWrittenRemovesItsFile) {
    testsupport::privateMountNamespace();  // before the drives are held again below
    TinyFileSystem small(tmp / "c/WC30");
    // Without root a mount may be impossible, so the test is skipped; as root a failed mount is a
    // failure.
    if (!small.mounted && ::geteuid() != 0) GTEST_SKIP() << small.why;
    ASSERT_TRUE(small.mounted) << small.why;
    dos::configureDrives("C=c,A=a", tmp.path());  // the drives held open inside the mount
    // With no room left, the file can fail at the write, after its name was already made; that is
    // the case that could leave an empty file.
    TinyFileSystem::fill(tmp / "c/WC30/filler.dat");
    dos::runCommand("CD\\WC30");
    dos::runCommand("ECHO DSKFULL > TEMP.$$$");
    EXPECT_EQ(out, "File creation error\r\n");
    EXPECT_FALSE(fs::exists(tmp / "c/WC30/temp.$$$"));
    // The file is gone, so a caller can learn from madeFile that the write failed.
    EXPECT_EQ(dos::madeFile("TEMP.$$$").state, dos::MadeFile::State::WriteFailed);
}

// The job batch file as the backup writes it.
std::string backupBatch(const char* arjLine) {
    // IF ERRORLEVEL n holds for any level of n or more, so the tests must run from the highest
    // down. Level 6 fails the tests for 8 and 7 and jumps at 5 to DSKFULL; level 4 falls through
    // to 2 and becomes FATAL. With the order reversed, the test for 0 would catch every code.
    return crlf({"@ECHO OFF",
                 arjLine,
                 "IF ERRORLEVEL 8 GOTO NOMEM",
                 "IF ERRORLEVEL 7 GOTO BADCOMN",
                 "IF ERRORLEVEL 5 GOTO DSKFULL",
                 "IF ERRORLEVEL 2 GOTO FATAL",
                 "IF ERRORLEVEL 1 GOTO WARNING",
                 "IF ERRORLEVEL 0 GOTO OK",
                 "GOTO FATAL",
                 ":OK",
                 "ECHO ALLOK > TEMP.$$$",
                 "GOTO END",
                 ":WARNING",
                 "ECHO WARNING > TEMP.$$$",
                 "GOTO END",
                 ":FATAL",
                 "ECHO FATAL > TEMP.$$$",
                 "GOTO END",
                 ":DSKFULL",
                 "ECHO DSKFULL > TEMP.$$$",
                 "GOTO END",
                 ":BADCOMN",
                 "ECHO BADCOMN > TEMP.$$$",
                 "GOTO END",
                 ":NOMEM",
                 "ECHO NOMEM > TEMP.$$$",
                 "GOTO END",
                 ":END"});
}

// Drive names stand here alone and behind the switches -x!, -ji and -w, so one line covers each
// place where a path must be translated.
constexpr const char* kBackupLine =
    "arj a A:\\backup.000 -r -vv1440 -a1 -b2 -i1 -js -jt -xbackup.log -x!C:\\exclude.lst "
    "-jiC:\\corbelix.idx -wC:\\ -jm";

// The codes include ones with no test of their own, 4, 6 and 200, which must fall to the nearest
// lower test.
TEST_F(Interpreter, JobBatchTurnsEveryExitCodeIntoItsWord) {
    tmp.writeFile("c/WC30/tempwork.bat", backupBatch(kBackupLine));
    const struct {
        int code;
        const char* word;
    } cases[] = {{0, "ALLOK"},   {1, "WARNING"}, {2, "FATAL"}, {4, "FATAL"},  {5, "DSKFULL"},
                 {6, "DSKFULL"}, {7, "BADCOMN"}, {8, "NOMEM"}, {200, "NOMEM"}};
    dos::runCommand("CD\\WC30");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        setenv("FAKE_ARJ_EXIT", std::to_string(c.code).c_str(), 1);
        dos::runCommand("TEMPWORK");
        EXPECT_EQ(dos::errorLevel(), c.code);
        EXPECT_EQ(tmp.readFile("c/WC30/temp.$$$"), std::string(c.word) + " \r\n");
        // A word left from the last code could otherwise pass for this one's answer.
        fs::remove(tmp / "c/WC30/temp.$$$");
    }
    // The archiver must run exactly once for each code, whichever label the batch jumps to.
    EXPECT_EQ(arjCalls().size(), std::size(cases));
    EXPECT_EQ(out, "");
}

TEST_F(Interpreter, ArgumentsNamingDrivesBecomeHostPaths) {
    // This file exists, so its host spelling must reach the archiver, while the missing
    // corbelix.idx is passed in lower case.
    tmp.writeFile("c/Exclude.LST", "");
    tmp.writeFile("c/WC30/tempwork.bat", backupBatch(kBackupLine));
    dos::runCommand("CD\\WC30");
    dos::runCommand("tempwork.bat");
    const std::string c = host("c").string();
    const std::string a = host("a").string();
    const std::vector<std::vector<std::string>> expected = {
        {c + "/WC30", "arj", "a", a + "/backup.000", "-r", "-vv1440", "-a1", "-b2", "-i1", "-js", "-jt",
         // BACKUP.LOG as the tree holds it is left out too: ARJ matches names case-sensitively.
         "-xbackup.log", "-xBACKUP.LOG", "-x!" + c + "/Exclude.LST", "-ji" + c + "/corbelix.idx", "-w" + c + "/",
         "-jm"},
    };
    EXPECT_EQ(arjCalls(), expected);

    // The log grows with each run, so it is removed to leave only the two calls that follow.
    fs::remove(tmp / "arj.log");
    dos::runCommand("arj x -& -i1 -jycn -vv A:\\backup.000 C:\\WC30\\");
    // The program name keeps its typed case as the first argument. Quotes group and vanish, so
    // x""y becomes xy and a lone "" is an empty argument that must not be lost. The closing
    // backslash of a directory name becomes a closing slash.
    dos::runCommand("ARJ \"two  words\" x\"\"y \"\" a:\\new\\Dir\\");
    const std::vector<std::vector<std::string>> later = {
        {c + "/WC30", "arj", "x", "-&", "-i1", "-jycn", "-vv", a + "/backup.000", c + "/WC30/"},
        {c + "/WC30", "ARJ", "two  words", "xy", "", a + "/new/dir/"},
    };
    EXPECT_EQ(arjCalls(), later);
}

TEST_F(Interpreter, ADoubledQuoteInsideQuotesIsOneQuoteCharacter) {
    // The backslash before a closing quote does not escape it: the first name ends there, and the
    // blank after WC30 is dropped as in any DOS name.
    dos::runCommand("arj x \"C:\\WC30 \\\" \"say \"\"hi\"\"\"");
    const std::string c = host("c").string();
    const std::vector<std::vector<std::string>> expected = {{c, "arj", "x", c + "/WC30/", "say \"hi\""}};
    EXPECT_EQ(arjCalls(), expected);
}

// A name quoted for a command line comes back whole, as one program argument and as CD's name.
TEST(CommandLine, AQuotedNameIsReadBackAsItself) {
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"\\WORK>OLD", "\"\\WORK>OLD\""},
        {"C:\\SAY \"HI\"\\", "\"C:\\SAY \"\"HI\"\"\\\""},
        {"\"", "\"\"\"\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A single quote character becomes four: two that enclose the name and the doubled one
        // between them.
        EXPECT_EQ(dos::quoted(c.name), c.line);
        EXPECT_EQ(dos::splitArguments(c.line), std::vector<std::string>{c.name});
        EXPECT_EQ(dos::unquoted(c.line), c.name);
    }
}

// At level 3 the test for 3 holds and the one for 4 does not, so its NOT form does. EXIST sees
// files only, hence no output for the folder WC30, and a missing folder just counts as not
// existing. A bad number prints a syntax error and the batch goes on, but a missing label ends it
// before the last ECHO. Labels match in any case, with a leading colon or extra words.
TEST_F(Interpreter, GotoAndIfInABatch) {
    tmp.writeFile("c/labels.bat",
                  "@echo off\n"
                  "goto Middle\n"
                  "ECHO skipped\n"
                  ":MIDDLE extra words\n"
                  "IF EXIST WC30\\BACKUP.LOG ECHO exists\n"
                  "IF NOT EXIST WC30\\BACKUP.LOG ECHO wrong1\n"
                  "IF EXIST NOPE.TXT ECHO wrong2\n"
                  "IF NOT EXIST NODIR\\X ECHO missing\n"
                  "IF EXIST WC30 ECHO wrong3\n"
                  "IF ERRORLEVEL 3 ECHO three\n"
                  "IF ERRORLEVEL 4 ECHO wrong4\n"
                  "IF NOT ERRORLEVEL 4 ECHO below4\n"
                  "IF ERRORLEVEL 3 ECHO redirected > IF.TXT\n"
                  "IF ERRORLEVEL x ECHO wrong5\n"
                  "GOTO :end\n"
                  ":END\n"
                  "GOTO nowhere\n"
                  "ECHO wrong6\n");
    setLevel(3);
    dos::runCommand("LABELS");
    EXPECT_EQ(out, crlf({"exists", "missing", "three", "below4", "Syntax error", "Label not found"}));
    EXPECT_EQ(tmp.readFile("c/if.txt"), "redirected \r\n");
}

TEST_F(Interpreter, EchoOnShowsEachLineAfterThePrompt) {
    dos::runCommand("CD\\WC30");
    // Labels and blank lines are not shown, and '@' hides its own line. ECHO OFF still appears
    // because echo is on when it is read; ECHO ON does not, because echo is off by then.
    tmp.writeFile("c/WC30/show.bat", "ECHO one\r\n@ECHO two\r\n:LABEL\r\n\r\nECHO OFF\r\nECHO three\r\nECHO ON\r\n");
    dos::runCommand("show");
    EXPECT_EQ(out, crlf({"C:\\WC30>ECHO one", "one", "two", "C:\\WC30>ECHO OFF", "three"}));
    // ECHO OFF inside a batch ends with it.
    out.clear();
    tmp.writeFile("c/WC30/quiet.bat", "@ECHO OFF\r\n");
    dos::runCommand("QUIET.BAT");
    dos::runCommand("ECHO");
    EXPECT_EQ(out, "ECHO is on\r\n");
}

TEST_F(Interpreter, ProgramsComeFromPathOnlyNeverTheCurrentDirectory) {
    // The script leaves a marker beside itself, so the marker's place tells which copy ran.
    const char* script = "#!/bin/sh\necho ran > \"$0.ran\"\n";
    fs::path local = tmp.writeFile("c/WC30/tool", script);
    fs::path onPath = tmp.writeFile("bin/tool2", script);
    // Both scripts are executable, so a refusal of the local one comes from where it lies and not
    // from its permissions.
    fs::permissions(local, fs::perms::owner_all);
    fs::permissions(onPath, fs::perms::owner_all);
    // The working directory belongs to the process and the temporary tree is removed after the
    // test, so it is put back even when an assertion leaves early.
    struct RestoreCwd {
        fs::path saved = fs::current_path();
        ~RestoreCwd() { fs::current_path(saved); }
    } restoreCwd;
    fs::current_path(tmp / "c/WC30");  // the host's own working directory is no source either
    // The empty entries, "." and the relative "bin" would all lead a usual PATH search to the
    // working directory; only the absolute entries may count.
    setenv("PATH", ("::.:" + tmp.path().string() + "/bin:" + testsupport::fakeArchiverDir().string() + ":bin").c_str(),
           1);
    dos::runCommand("CD\\WC30");

    dos::runCommand("tool");
    EXPECT_EQ(out, "Bad command or file name\r\n");
    EXPECT_EQ(dos::errorLevel(), 2);
    EXPECT_FALSE(fs::exists(tmp / "c/WC30/tool.ran"));

    out.clear();
    dos::resetInterpreter();
    // The typed upper-case name must find the lower-case tool2 in the absolute bin folder.
    dos::runCommand("TOOL2");
    EXPECT_EQ(out, "");
    EXPECT_TRUE(fs::exists(tmp / "bin/tool2.ran"));
}

TEST_F(Interpreter, ProgramsThatCannotRunGiveErrorLevelTwo) {
    tmp.writeFile("bin/noexec", "#!/bin/sh\n");
    setenv("PATH", ((tmp / "bin").string() + ":" + testsupport::fakeArchiverDir().string()).c_str(), 1);
    const struct {
        const char* command;
        std::string message;
    } cases[] = {
        {"nosuchprogram", "Bad command or file name"},
        {"noexec", "Bad command or file name"},
        {"arj a Q:\\backup.000", kInvalidDrive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Without the reset, a level of 2 left by the previous case would satisfy the check below.
        dos::resetInterpreter();
        out.clear();
        dos::runCommand(c.command);
        EXPECT_EQ(dos::errorLevel(), 2);
        EXPECT_EQ(out, c.message + "\r\n");
        // An unmapped drive in an argument must stop the command before the archiver is started at
        // all.
        EXPECT_TRUE(arjCalls().empty());
    }
}

// What the job hands the archiver beside its command line: one more argument at the end, naming a
// file the archiver reads through a descriptor of its own; no other program gets it.
TEST_F(Interpreter, TheArchiverReadsTheExtraFileThroughTheLastArgument) {
    SavedEnv savedLists{"FAKE_ARJ_LISTS"};
    setenv("FAKE_ARJ_LISTS", (tmp / "lists").c_str(), 1);
    dos::ArchiverConditions conditions;
    conditions.extraFile = dos::ArchiverConditions::ExtraFile{"-x!", "MSGS/ABS.LNK\n"};
    dos::setArchiverConditions(conditions);
    dos::runCommand("CD\\WC30");
    dos::runCommand("arj a A:\\backup.000 -r");
    const auto calls = arjCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The recorded call starts with the working directory, so five entries are the command's own
    // and the sixth is the added argument.
    ASSERT_EQ(calls[0].size(), 6u) << testing::PrintToString(calls[0]);
    EXPECT_EQ(calls[0][4], "-r");
    EXPECT_TRUE(calls[0][5].starts_with("-x!/proc/self/fd/")) << calls[0][5];
    EXPECT_EQ(tmp.readFile("lists"), "MSGS/ABS.LNK\n");
    // The descriptor was the archiver's alone.
    const std::string number = calls[0][5].substr(std::string("-x!/proc/self/fd/").size());
    std::error_code ec;
    // The number may be closed here or already reused for something else, so the check is that it
    // does not lead to the list, not that it is missing. A closed one gives an error and an empty
    // path, which passes.
    EXPECT_EQ(fs::read_symlink("/proc/self/fd/" + number, ec).string().find("tallowcap-list"), std::string::npos);
    // The conditions stay in force for later commands until they are replaced, so the second run
    // checks that clearing them works.
    dos::setArchiverConditions({});
    fs::remove(tmp / "arj.log");
    dos::runCommand("arj a A:\\backup.000 -r");
    ASSERT_EQ(arjCalls().size(), 1u);
    EXPECT_EQ(arjCalls()[0].size(), 5u) << "without it, the line's arguments alone";
}

// A signal handler may write to this type without a data race with the code it interrupts.
volatile sig_atomic_t g_interrupts = 0;
void countInterrupt(int) { g_interrupts = g_interrupts + 1; }

// A program ended by any of the three signals gives 255, whichever it was. A counting handler is
// put in place before the run, so the test can see both that it stays silent during the run and
// that it is restored afterwards.
TEST_F(Interpreter, KilledProgramIs255WhileTheInterpreterIgnoresCtrlC) {
    for (int sig : {SIGINT, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(sig);
        struct sigaction counting {
        }, old{};
        counting.sa_handler = countInterrupt;
        sigemptyset(&counting.sa_mask);
        sigaction(sig, &counting, &old);
        g_interrupts = 0;
        setenv("FAKE_ARJ_SIGNAL", std::to_string(sig).c_str(), 1);
        // A terminal sends Ctrl+C to both processes, so SIGINT and SIGQUIT also go to this one;
        // SIGTERM is sent to the archiver alone.
        if (sig != SIGTERM) setenv("FAKE_ARJ_SIGNAL_PARENT", "1", 1);
        dos::runCommand("arj");
        unsetenv("FAKE_ARJ_SIGNAL");
        unsetenv("FAKE_ARJ_SIGNAL_PARENT");
        EXPECT_EQ(dos::errorLevel(), 255);
        EXPECT_EQ(g_interrupts, 0);  // the Ctrl+C sent to the interpreter as well was ignored
        raise(sig);                  // and afterwards its own handler is back
        // raise returns only after the handler has run, so the count can be read at once.
        EXPECT_EQ(g_interrupts, 1);
        sigaction(sig, &old, nullptr);
    }
}

// The archiver's log tells the order: the first hook must run before it exists and the second
// after. A program that is not found and a built-in command add no events.
TEST_F(Interpreter, HooksRunAroundTheProgramOnly) {
    std::vector<std::string> events;
    dos::setProgramHooks({[&] { events.push_back(fs::exists(tmp / "arj.log") ? "before:late" : "before"); },
                          [&] { events.push_back(fs::exists(tmp / "arj.log") ? "after" : "after:early"); },
                          {}});
    dos::runCommand("arj");
    dos::runCommand("nosuchprogram");
    dos::runCommand("ECHO x");
    EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
}

// The program's bytes go into the file as written: its LF gets no CR, and the second run is
// appended right behind it.
TEST_F(Interpreter, ProgramOutputCanBeRedirected) {
    dos::runCommand("printf \"hi there\\n\" > OUT.TXT");
    dos::runCommand("printf again >> out.txt");
    EXPECT_EQ(tmp.readFile("c/out.txt"), "hi there\nagain");
}

}  // namespace

namespace {

// SIGTERM or SIGHUP to the front end while the archiver runs: the signal is passed on, the
// archiver is waited for (killed when it will not stop), and the interpreter then ends the program
// in order rather than carrying on with the batch.
TEST_F(Interpreter, AnEndingSignalIsPassedOnAndEndsTheProgramInOrder) {
    dos::setUpSignals();
    const struct {
        int signal;
        bool archiverIgnoresIt;
        bool atOnce;  // the signal arrives while the terminal is handed over, before the wait
    } cases[] = {{SIGTERM, false, false}, {SIGHUP, false, false}, {SIGTERM, true, false}, {SIGTERM, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.archiverIgnoresIt ? " ignored" : "") + (c.atOnce ? " at once" : ""));
        // A signal noted in the previous case would otherwise count as already received in this
        // one.
        dos::forgetSignals();
        // The sleep is twice the time limit checked below, so a quick return proves the archiver
        // was stopped and did not end by itself.
        setenv("FAKE_ARJ_SLEEP_MS", "20000", 1);
        if (c.archiverIgnoresIt) setenv("FAKE_ARJ_IGNORE_TERM", "1", 1);
        dos::setProgramHooks({});
        // The hook runs before the program starts, which puts the signal ahead of the wait without
        // relying on timing.
        if (c.atOnce) dos::setProgramHooks({[&] { kill(getpid(), c.signal); }, {}, {}});
        // runCommand blocks this thread, so another one sends the signal, after a pause that gives
        // the archiver time to start.
        std::thread sender([&] {
            if (c.atOnce) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(getpid(), c.signal);
        });
        const auto start = std::chrono::steady_clock::now();
        int ended = 0;
        try {
            dos::runCommand("arj");
        } catch (const dos::ProgramEnd& end) {
            ended = end.signal;
            // The status follows the shell's rule of 128 plus the signal: 143 for SIGTERM and 129
            // for SIGHUP.
            EXPECT_EQ(end.status, 128 + c.signal);
        }
        // The thread must be joined before it is destroyed, and it reads the case by reference, so
        // it may not outlast the loop pass.
        sender.join();
        const auto took = std::chrono::steady_clock::now() - start;
        dos::setProgramHooks({});
        for (const char* name : {"FAKE_ARJ_SLEEP_MS", "FAKE_ARJ_IGNORE_TERM"}) unsetenv(name);
        EXPECT_EQ(ended, c.signal);
        EXPECT_LT(took, std::chrono::seconds(10)) << "the archiver was not stopped";
        // With no child left waitpid gives -1; 0 would mean one still running, and a process id
        // one that ended without being waited for.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "an archiver process is left";
        EXPECT_EQ(arjCalls().size(), c.atOnce ? 0u : 1u) << "a program started after the front end was told to end";
        fs::remove(tmp / "arj.log");
    }
    dos::forgetSignals();
}

}  // namespace
