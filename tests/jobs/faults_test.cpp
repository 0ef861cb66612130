// Faults around a job: an archiver that cannot run, dies or fails; a target or root directory that
// cannot be written or goes away; a log that cannot be opened; scratch names that are taken by a
// link or a folder. Each must end on a screen that tells the truth or in an orderly end, with the
// earlier record in BACKUP.LOG and the tree itself untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "common/run_settings.h"
#include "console/console.h"
#include "console/headless_backend.h"
#include "flow/program.h"
#include "platform/files.h"
#include "platform/interpreter.h"
#include "tests/support/acting_keys.h"
#include "tests/support/outcomes.h"
#include "tests/support/paths.h"
#include "tests/support/read_only.h"
#include "tests/support/session.h"
#include "tests/support/tiny_file_system.h"

namespace tallowcap {
namespace {

namespace fs = std::filesystem;
using testing::ActingKeys;
using testing::Session;
using testing::Snapshot;

const std::string kEarlierLog = "earlier record of an older job\r\n";
const std::string kBoard = "board data\r\n";
const std::string kInvalidFile = "INVALID file/directory, hit a key to continue.";
const std::string kInvalidDirectory = "You've entered an INVALID directory, hit a key to continue.";

// The six outcomes as the completion screen and the log show them.
using testing::OutcomeText;
const OutcomeText& kSuccess = testing::outcomeText("ALLOK");
const OutcomeText& kWarning = testing::outcomeText("WARNING");
const OutcomeText& kFatal = testing::outcomeText("FATAL");
const OutcomeText& kDiskFull = testing::outcomeText("DSKFULL");
const OutcomeText& kBadCommand = testing::outcomeText("BADCOMN");
const OutcomeText& kNoMemory = testing::outcomeText("NOMEM");

// The real archiver's folder on PATH (the stand-in's folder left out); empty when there is none.
std::string realArchiverDir() {
    const char* path = std::getenv("PATH");
    const fs::path fakeDir = testsupport::fakeArchiverDir();
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        std::error_code ec;
        if (dir.empty() || dir[0] != '/' || fs::equivalent(dir, fakeDir, ec)) continue;
        if (::access((fs::path(dir) / "arj").c_str(), X_OK) == 0) return dir;
    }
    return {};
}

// Standard input at /dev/null while it lives, so that a question of the real archiver ends it
// instead of waiting for a terminal that no one watches.
class NoInput {
public:
    NoInput() : saved_(::dup(STDIN_FILENO)) {
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    ~NoInput() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    NoInput(const NoInput&) = delete;
    NoInput& operator=(const NoInput&) = delete;

private:
    int saved_;
};

struct FileImage {
    std::string bytes;
    timespec mtime{};
    bool operator==(const FileImage& other) const {
        return bytes == other.bytes && mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec;
    }
};

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        console::setBackend(&keys);
        fs::create_directories(s.c / "wc30");
        s.writeFile(s.c / "wc30" / "board.dat", kBoard);
        s.writeFile(s.c / "exclude.lst", "");
        s.writeFile(s.c / "wc30" / "backup.log", kEarlierLog);
    }

    void TearDown() override {
        // Whatever went wrong, the tree and the record of the earlier job are still there.
        EXPECT_EQ(s.readFile(tree / "board.dat"), kBoard);
        if (checkLog) {
            const std::string log = s.readFile(tree / "backup.log");
            EXPECT_EQ(log.substr(0, kEarlierLog.size()), kEarlierLog) << log;
        }
    }

    std::optional<int> unattended(const std::string& typed) {
        keys.type(typed);
        return s.run("C:\\WC30 A 1440");
    }

    // The completion screen with this outcome's message, and the log's trailer for it: ARJ's fixed
    // details where the outcome is what ARJ's exit code said, else the job's own first cause line.
    void expectReported(const OutcomeText& outcome, const std::string& cause = {}) {
        const std::string message = outcome.message;
        const int column = static_cast<int>(80 - message.size()) / 2;
        EXPECT_EQ(s.text(12, column, static_cast<int>(message.size())), message) << s.dump();
        EXPECT_EQ(s.attr(12, column), 0x3F);
        if (&outcome != &kSuccess) {
            EXPECT_EQ(s.dump().find("successfully"), std::string::npos) << "a false success:\n" << s.dump();
        }
        const std::string log = s.readFile(tree / "backup.log");
        const std::string rule(78, '\xC4');
        EXPECT_NE(log.find(rule + "\r\n" + outcome.heading + "\r\n\r\n" +
                           (cause.empty() ? outcome.details.front() + "\r\n" : cause)),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.substr(log.size() - rule.size() - 2), rule + "\r\n");
        EXPECT_EQ(dos::openFileCount(), 0);
        // The job's scratch files are gone again.
        EXPECT_FALSE(fs::exists(tree / "tempwork.bat"));
        EXPECT_FALSE(fs::exists(tree / "temp.$$$"));
        EXPECT_FALSE(fs::exists(tree / "test.tmp"));
    }

    // A file outside both drives, with an mtime in the past so that any write shows.
    fs::path outsideFile(const std::string& bytes) {
        const fs::path file = s.root / "outside.txt";
        s.writeFile(file, bytes);
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), past, 0);
        return file;
    }
    static FileImage image(const fs::path& file) {
        FileImage out;
        std::ifstream in(file, std::ios::binary);
        out.bytes.assign(std::istreambuf_iterator<char>(in), {});
        struct stat st {};
        ::stat(file.c_str(), &st);
        out.mtime = st.st_mtim;
        return out;
    }

    Session s;
    ActingKeys keys;
    fs::path tree = s.c / "wc30";  // where the tree and its log are at the end
    bool checkLog = true;
};

// ---- The archiver's exit codes -------------------------------------------------------------------

struct ExitCase {
    int code;
    const OutcomeText* outcome;
};

class ArchiverExit : public Faults, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ArchiverExit, GivesItsOutcomeOnTheCompletionScreenAndInTheLog) {
    s.useFakeArchiver(GetParam().code);
    EXPECT_EQ(unattended("yx"), GetParam().outcome->status);
    expectReported(*GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Codes, ArchiverExit,
                         ::testing::Values(ExitCase{0, &kSuccess}, ExitCase{1, &kWarning}, ExitCase{2, &kFatal},
                                           ExitCase{3, &kFatal}, ExitCase{4, &kFatal}, ExitCase{5, &kDiskFull},
                                           ExitCase{6, &kDiskFull}, ExitCase{7, &kBadCommand}, ExitCase{8, &kNoMemory},
                                           ExitCase{9, &kNoMemory}, ExitCase{10, &kNoMemory}, ExitCase{11, &kNoMemory},
                                           ExitCase{12, &kNoMemory}, ExitCase{255, &kNoMemory}),
                         [](const auto& info) { return "Exit" + std::to_string(info.param.code); });

// ---- An archiver that cannot run, or dies ----------------------------------------------------------

struct CannotRunCase {
    const char* name;
    // Leaves PATH so that `arj` cannot be started; `bin` is a fresh folder for such programs.
    void (*arrange)(const fs::path& bin);
};

// Only this folder: the real arj elsewhere on PATH must not stand in.
void putOnPath(const fs::path& bin) { setenv("PATH", bin.c_str(), 1); }

void writeProgram(const fs::path& file, const std::string& text, fs::perms mode) {
    std::ofstream(file, std::ios::binary) << text;
    fs::permissions(file, mode);
}

const CannotRunCase kCannotRun[] = {
    {"NotOnPath", [](const fs::path&) { setenv("PATH", "/nonexistent", 1); }},
    {"NoPathAtAll", [](const fs::path&) { unsetenv("PATH"); }},
    {"NotExecutable",
     [](const fs::path& bin) {
         writeProgram(bin / "arj", "#!/bin/sh\nexit 0\n", fs::perms::owner_read | fs::perms::owner_write);
         putOnPath(bin);
     }},
    {"NotAProgram",
     [](const fs::path& bin) {
         writeProgram(bin / "arj", "this is no program\n", fs::perms::owner_all);
         putOnPath(bin);
     }},
    {"InterpreterMissing",
     [](const fs::path& bin) {
         writeProgram(bin / "arj", "#!/nonexistent/sh\nexit 0\n", fs::perms::owner_all);
         putOnPath(bin);
     }},
    {"AFolderByThatName",
     [](const fs::path& bin) {
         fs::create_directories(bin / "arj");
         putOnPath(bin);
     }},
};

class ArchiverCannotRun : public Faults, public ::testing::WithParamInterface<CannotRunCase> {};

TEST_P(ArchiverCannotRun, IsReportedAsAFatalErrorNeverAsSuccess) {
    const fs::path bin = s.root / "bin";
    fs::create_directories(bin);
    GetParam().arrange(bin);
    EXPECT_EQ(unattended("yx"), 3);
    expectReported(kFatal);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiverCannotRun, ::testing::ValuesIn(kCannotRun),
                         [](const auto& info) { return std::string(info.param.name); });

struct SignalCase {
    int signal;
    bool wholeGroup;  // sent to the front end too, as Ctrl+C at the terminal does
};

class ArchiverKilled : public Faults, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ArchiverKilled, IsReportedAsAFailureNeverAsSuccess) {
    s.useFakeArchiver(0);  // it would succeed, had it not been killed
    setenv("FAKE_ARJ_SIGNAL", std::to_string(GetParam().signal).c_str(), 1);
    if (GetParam().wholeGroup) setenv("FAKE_ARJ_SIGNAL_PARENT", "1", 1);
    EXPECT_EQ(unattended("yx"), 3);
    unsetenv("FAKE_ARJ_SIGNAL");
    unsetenv("FAKE_ARJ_SIGNAL_PARENT");
    // A killed archiver reaches the ladder as error level 255, which would read as ARJ's own "not
    // enough memory": it is a fatal error, and the job says what ended ARJ.
    // ARJ reported nothing: the log says what ended it in place of ARJ's fatal error.
    const std::string cause = std::string("ARJ was ended by SIG") + sigabbrev_np(GetParam().signal) + ".";
    expectReported(kFatal, cause);
    EXPECT_EQ(s.text(21, 1, static_cast<int>(cause.size())), cause) << s.dump();
    EXPECT_EQ(s.readFile(tree / "backup.log").find("ARJ reported a FATAL error!"), std::string::npos);
    EXPECT_NE(s.archiverLog().find("--end--"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, ArchiverKilled,
                         ::testing::Values(SignalCase{SIGKILL, false}, SignalCase{SIGTERM, false},
                                           SignalCase{SIGINT, true}),
                         [](const auto& info) {
                             return std::string(sigabbrev_np(info.param.signal)) +
                                    (info.param.wholeGroup ? "ToTheGroup" : "");
                         });

// ---- The target cannot take the archive -----------------------------------------------------------

TEST_F(Faults, AReadOnlyTargetFolderIsReportedAsADiskWriteError) {
    const std::string arj = realArchiverDir();
    if (arj.empty()) GTEST_SKIP() << "needs the real arj on PATH";
    ReadOnly target(s.a);
    if (!target.ok) GTEST_SKIP() << "cannot make a folder read-only here (neither permissions nor chattr +i work)";
    setenv("PATH", (arj + ":/usr/bin:/bin").c_str(), 1);
    NoInput quiet;
    EXPECT_EQ(unattended("yx"), 4);
    // The job cannot make the folder of its new set: a disk write error, said as the job's own.
    expectReported(kDiskFull, "No new set could be made on A:\\: ");
    EXPECT_TRUE(fs::is_empty(s.a));
}

TEST_F(Faults, AFullTargetIsADiskErrorAndTheOldSetStays) {
    // ARJ ends with exit code 2 when the target fills up, and the job finds the target full: a disk
    // error of its own. With the real archiver this is a real full file system; where no arj is
    // installed, or mounting is not permitted, the stand-in exits 2, which is ARJ's fatal error.
    std::mt19937 random(7);
    std::string noise(400000, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    s.writeFile(tree / "noise.bin", noise);
    const std::string arj = realArchiverDir();
    std::optional<TinyFileSystem> tiny;
    if (!arj.empty()) tiny.emplace(s.a);
    if (tiny && tiny->mounted) {
        setenv("PATH", (arj + ":/usr/bin:/bin").c_str(), 1);
    } else {
        s.useFakeArchiver(2);
    }
    // Last night's set is on the nearly full target: the new one cannot fit beside it, the job ends
    // (ARJ updating a set in place there would work for ever), and the old set stays.
    const std::string old(20000, 'o');
    s.writeFile(s.a / "backup.000", old);
    NoInput quiet;
    if (tiny && tiny->mounted) {
        EXPECT_EQ(unattended("yx"), 4);
        const std::string dump = s.dump();
        EXPECT_NE(dump.find("A:\\ has no room for the new set beside the sets it must keep:"), std::string::npos)
            << dump;
        expectReported(kDiskFull, "A:\\ has no room for the new set beside the sets it must keep: ");
    } else {
        EXPECT_EQ(unattended("yx"), 3);
        expectReported(kFatal);
    }
    EXPECT_EQ(s.readFile(tree / "noise.bin"), noise);
    EXPECT_EQ(s.readFile(s.a / "backup.000"), old);
    EXPECT_FALSE(fs::exists(s.a / ".tallowcap-new"));
}

// ---- The root directory changes between two screens -------------------------------------------------

TEST_F(Faults, RootDirectoryGoneBeforeTheConfirmationGivesTheTrapsMessageAndARestart) {
    s.useFakeArchiver(0);
    // Menu C probes the tree; before the target drive is chosen it is moved away.
    keys.before(1, [&] { fs::rename(s.c / "wc30", s.c / "moved"); });
    tree = s.c / "moved";
    Snapshot message;
    keys.snapshotBefore(3, message);
    keys.type("cadk");
    g_runSettings.rootPath = "C:\\WC30";
    EXPECT_EQ(s.runFrom(Step{[] { return mainMenu("C:\\WC30"); }}), std::nullopt);
    ASSERT_TRUE(message.taken);
    EXPECT_EQ(message.text(13, 11, 59), kInvalidDirectory);
    EXPECT_EQ(message.attr(13, 11), 0x0C);
    EXPECT_EQ(message.text(21, 1, 80), std::string(80, ' '));  // the confirmation was cleared away
    // After the key the system starts again: the credits and their prompt.
    EXPECT_EQ(s.text(24, 28, 25), "Press any key to continue") << s.dump();
    EXPECT_EQ(s.archiverLog(), "");
    EXPECT_FALSE(fs::exists(s.c / "wc30"));  // nothing was created in its place
}

// The probe makes its file anew, so a root directory that can no longer take a file is refused at
// the confirmation, before any job begins.
TEST_F(Faults, RootDirectoryMadeReadOnlyBeforeTheConfirmationIsRefusedByItsProbe) {
    s.useFakeArchiver(0);
    std::unique_ptr<ReadOnly> lock;
    keys.before(1, [&] { lock = std::make_unique<ReadOnly>(tree); });
    Snapshot message;
    keys.snapshotBefore(3, message);
    keys.type("cadk");
    g_runSettings.rootPath = "C:\\WC30";
    const std::optional<int> status = s.runFrom(Step{[] { return mainMenu("C:\\WC30"); }});
    if (!lock->ok) GTEST_SKIP() << "cannot make a folder read-only here (neither permissions nor chattr +i work)";
    EXPECT_EQ(status, std::nullopt);  // at the credits' prompt again
    ASSERT_TRUE(message.taken);
    EXPECT_EQ(message.text(13, 21, 46), kInvalidFile);
    EXPECT_EQ(message.attr(13, 21), 0x0C);
    EXPECT_EQ(message.text(21, 30, 16), "Ok to continue? ");  // over the confirmation
    EXPECT_EQ(s.text(24, 28, 25), "Press any key to continue") << s.dump();
    EXPECT_EQ(s.archiverLog(), "");
    EXPECT_EQ(s.readFile(tree / "backup.log"), kEarlierLog);
}

TEST_F(Faults, AReadOnlyRootInAnUnattendedRunEndsAfterTheTrapsMessage) {
    ReadOnly lock(tree);
    if (!lock.ok) GTEST_SKIP() << "cannot make a folder read-only here (neither permissions nor chattr +i work)";
    s.useFakeArchiver(0);
    Snapshot message;
    keys.snapshotBefore(0, message);
    EXPECT_EQ(unattended("k"), 7);
    ASSERT_TRUE(message.taken);
    EXPECT_EQ(message.text(13, 21, 46), kInvalidFile);
    EXPECT_EQ(s.rowText(13), std::string(80, ' '));
    EXPECT_EQ(s.archiverLog(), "");
    EXPECT_EQ(s.readFile(tree / "backup.log"), kEarlierLog);
}

// ---- BACKUP.LOG cannot be opened ------------------------------------------------------------------

enum class Blocked { Folder, LinkOutside, ReadOnly };
struct LogCase {
    const char* name;
    Blocked how;
};

class LogBlocked : public Faults, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogBlocked, StopsTheJobBeforeTheArchiverWithTheTrapsMessage) {
    const fs::path log = tree / "backup.log";
    std::optional<fs::path> outside;
    std::optional<FileImage> before;
    std::optional<ReadOnly> lock;
    switch (GetParam().how) {
        case Blocked::Folder:
            // Works as root too: no permission bit is involved.
            fs::remove(log);
            fs::create_directory(log);
            checkLog = false;
            break;
        case Blocked::LinkOutside:
            fs::remove(log);
            outside = outsideFile(kEarlierLog);
            before = image(*outside);
            fs::create_symlink(*outside, log);
            break;
        case Blocked::ReadOnly:
            lock.emplace(log);
            if (!lock->ok) GTEST_SKIP() << "cannot make a file read-only here (neither permissions nor chattr +i work)";
            break;
    }
    s.useFakeArchiver(0);
    Snapshot message;
    keys.snapshotBefore(1, message);
    EXPECT_EQ(unattended("yk"), 7);
    ASSERT_TRUE(message.taken);
    EXPECT_EQ(message.text(13, 21, 46), kInvalidFile);
    EXPECT_EQ(message.text(6, 17, 46), "Program execution will now be passed on to ARJ");
    EXPECT_EQ(s.rowText(13), std::string(80, ' '));  // cleared, then the end
    // No archive is made that the log would not record.
    EXPECT_EQ(s.archiverLog(), "");
    EXPECT_FALSE(fs::exists(tree / "tempwork.bat"));
    if (outside) {
        EXPECT_TRUE(image(*outside) == *before) << "the link's target was written";
    }
    if (GetParam().how == Blocked::Folder) {
        EXPECT_TRUE(fs::is_empty(log));
    }
    if (GetParam().how == Blocked::ReadOnly) {
        EXPECT_EQ(s.readFile(log), kEarlierLog);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LogBlocked,
                         ::testing::Values(LogCase{"Folder", Blocked::Folder},
                                           LogCase{"LinkOutside", Blocked::LinkOutside},
                                           LogCase{"ReadOnly", Blocked::ReadOnly}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Scratch names already taken ------------------------------------------------------------------

enum class Taken { LinkToFile, DanglingLink, Folder };
struct ScratchCase {
    const char* name;
    const char* file;  // in the root directory
    Taken how;
    bool archiverRuns;
};

class ScratchTaken : public Faults, public ::testing::WithParamInterface<ScratchCase> {};

TEST_P(ScratchTaken, LeavesWhatItPointsAtAloneAndEndsInOrder) {
    const ScratchCase& c = GetParam();
    const fs::path name = tree / c.file;
    const fs::path outside = s.root / "outside.txt";
    std::optional<FileImage> before;
    switch (c.how) {
        case Taken::LinkToFile:
            outsideFile("outside words\r\n");
            before = image(outside);
            fs::create_symlink(outside, name);
            break;
        case Taken::DanglingLink:
            fs::create_symlink(outside, name);
            break;
        case Taken::Folder:
            fs::create_directory(name);
            break;
    }
    s.useFakeArchiver(2);
    Snapshot stopped;
    keys.snapshotBefore(1, stopped);
    // Y, then a key for whatever the job stops on, and spare keys in case a trap asks again.
    EXPECT_EQ(unattended("ykkk"), 3) << s.dump();
    ASSERT_TRUE(stopped.taken);
    // The job ran to the report of the archiver's own exit code 2, or, where the name could not be
    // cleared, reported the fatal error without the archiver.
    EXPECT_EQ(stopped.text(12, 28, 24), "FATAL error encountered!");
    if (before) {
        EXPECT_TRUE(image(outside) == *before) << "the link's target was written";
    } else {
        EXPECT_FALSE(fs::exists(outside)) << "a file was created through the link";
    }
    EXPECT_EQ(s.archiverLog().empty(), !c.archiverRuns);
    EXPECT_EQ(dos::openFileCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScratchTaken,
                         ::testing::Values(
                             // A link at the batch file's name is cleared away like any stale scratch file; the batch
                             // is written anew, and the link's target is untouched.
                             ScratchCase{"BatchLinkToFile", "tempwork.bat", Taken::LinkToFile, true},
                             ScratchCase{"BatchDanglingLink", "tempwork.bat", Taken::DanglingLink, true},
                             // A folder at a scratch name cannot be cleared away: the job reports a fatal error and
                             // never starts the archiver.
                             ScratchCase{"BatchFolder", "tempwork.bat", Taken::Folder, false},
                             ScratchCase{"WordLinkToFile", "temp.$$$", Taken::LinkToFile, true},
                             // A link left at the word file's name is cleared away before the batch runs.
                             ScratchCase{"WordDanglingLink", "temp.$$$", Taken::DanglingLink, true},
                             ScratchCase{"WordFolder", "temp.$$$", Taken::Folder, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A link at the word file's name to a file outside the tree: were the word read through it, the
// outside file's first line would become the result word, and any word but the five failure
// words is a success, so the archiver's fatal error (exit 2) would be reported and logged as
// "Operation successfully completed with no errors.".
TEST_F(Faults, AWordFileLinkNeverTurnsAFailureIntoASuccess) {
    const fs::path outside = outsideFile("outside words\r\n");
    fs::create_symlink(outside, tree / "temp.$$$");
    s.useFakeArchiver(2);
    Snapshot end;
    keys.snapshotBefore(1, end);
    EXPECT_EQ(unattended("yk"), 3);
    ASSERT_TRUE(end.taken);
    std::string screen;
    for (int row = 1; row <= console::kRows; ++row) screen += end.text(row, 1, 80) + "\n";
    EXPECT_EQ(screen.find("successfully"), std::string::npos) << screen;
    EXPECT_EQ(s.readFile(tree / "backup.log").find("successfully"), std::string::npos);
}

// ---- A command line whose fields the batch line cannot carry -------------------------------------

// The unattended command line "C:\WC30 > 1440" makes ">" the target drive; written into the batch
// line as it stands, "arj a >:\backup.000 -r ..." would be an output redirection to a file that
// cannot be created, and "C:\WC30 A >U:O" the same through the volume size ("-vv>U:O"). The
// archiver would never run, the ladder would see the error level a fresh program starts with (0),
// and the job would report and log a success with no archive made.
TEST(BatchLine, AFieldThatTheBatchLineCannotCarryNeverGivesASuccess) {
    for (const char* line : {"C:\\WC30 > 1440", "C:\\WC30 A >U:O"}) {
        SCOPED_TRACE(line);
        Session run;
        run.writeFile(run.c / "wc30" / "board.dat", kBoard);
        run.writeFile(run.c / "exclude.lst", "");
        run.useFakeArchiver(0);  // the session starts the interpreter at error level 0
        run.keys.type("yx");
        EXPECT_EQ(run.run(line), 5);
        EXPECT_EQ(run.dump().find("successfully"), std::string::npos) << run.dump() << run.archiverLog();
        EXPECT_EQ(run.readFile(run.c / "wc30" / "backup.log").find("successfully"), std::string::npos);
    }
}

// ---- The start directory's scratch file ----------------------------------------------------------

TEST_F(Faults, AStartDirectoryScratchLinkThatLeadsNowhereIsClearedAway) {
    const fs::path outside = s.root / "outside.txt";
    fs::create_symlink(outside, s.c / "temp.@@@");
    EXPECT_EQ(s.run("C:\\WC30 A 1440"), std::nullopt);  // at the confirmation
    EXPECT_EQ(s.text(21, 30, 16), "Ok to continue? ") << s.dump();
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::is_symlink(s.c / "temp.@@@"));
}

TEST_F(Faults, AStartDirectoryScratchLinkToAFileLeavesTheFileAlone) {
    const fs::path outside = outsideFile("Z:\\ELSEWHERE\r\n");
    const FileImage before = image(outside);
    fs::create_symlink(outside, s.c / "temp.@@@");
    s.useFakeArchiver(0);
    EXPECT_EQ(unattended("yx"), 0);
    EXPECT_TRUE(image(outside) == before);
    expectReported(kSuccess);
}

// A link at start-up's TEMP.@@@: were the start directory read through it, the outside file's first
// line would become the start drive and directory, and at the job's end the start "drive" is run as
// a command, so a first line beginning "zz" would run a program zz found on PATH.
TEST_F(Faults, AStartDirectoryScratchLinkNeverDecidesWhatRuns) {
    const fs::path bin = s.root / "bin";
    fs::create_directories(bin);
    const fs::path ran = s.root / "ran";
    writeProgram(bin / "zz", "#!/bin/sh\ntouch '" + ran.string() + "'\n", fs::perms::owner_all);
    s.useFakeArchiver(0);
    setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    fs::create_symlink(outsideFile("zz:\\anything\r\n"), s.c / "temp.@@@");
    EXPECT_EQ(unattended("yx"), 0);
    EXPECT_FALSE(fs::exists(ran)) << "a program named by a file outside the tree was run";
    EXPECT_EQ(g_runSettings.startDrive, "C:");
}

// A folder named TEMP.@@@ in the start directory: start-up cannot write the start directory, gets
// the access error, shows its message and restarts, which runs start-up again into the same error.
// Without a bound each key would only bring the same message back; the run must end in order.
TEST_F(Faults, AFolderInTheWayOfTheStartDirectoryFileDoesNotRestartForever) {
    fs::create_directory(s.c / "temp.@@@");
    keys.type("kkkkkkkkkk");
    EXPECT_EQ(s.run("C:\\WC30 A 1440"), 7) << s.dump();
}

}  // namespace
}  // namespace tallowcap
