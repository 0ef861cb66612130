// A backup program must never report a backup that did not happen, and must never write where it
// was not asked to. Each class of name, path and program that the system resolves gets a table of
// cases here, run through the real job, batch file and interpreter with the stand-in archiver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "console/console.h"
#include "flow/program.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/interpreter.h"
#include "platform/signals.h"
#include "tests/support/outcomes.h"
#include "tests/support/session.h"
#include "tests/support/tiny_file_system.h"
#include "tests/support/tree_check.h"

namespace tallowcap {
namespace {

namespace fs = std::filesystem;
using testing::Session;

// What the completion screen says for the outcomes these tests meet.
const std::string kSuccess = testing::outcomeText("ALLOK").message;
const std::string kBadCommand = testing::outcomeText("BADCOMN").message;
const std::string kFatal = testing::outcomeText("FATAL").message;

using testsupport::scratchFilesIn;
using testsupport::treeImage;

class Trust : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tree);
        s.writeFile(tree / "board.dat", "board data\r\n");
        s.writeFile(s.c / "exclude.lst", "");
        s.writeFile(outside / "kept.txt", "outside words\r\n");
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, (outside / "kept.txt").c_str(), past, 0);
        before = treeImage(outside);
    }
    void TearDown() override {
        EXPECT_EQ(treeImage(outside), before) << "a file outside every drive was written";
        EXPECT_FALSE(fs::exists(s.root / "ran")) << "a program from the tree or from a path ran";
        EXPECT_EQ(dos::openFileCount(), 0);
    }

    std::optional<int> unattended(const std::string& commandLine, const std::string& typed = "yxxx") {
        s.keys.type(typed);
        return s.run(commandLine);
    }
    std::string screen() const { return s.dump(); }
    std::string completion(const std::string& message) const {
        return s.text(12, static_cast<int>(80 - message.size()) / 2, static_cast<int>(message.size()));
    }
    // An executable that leaves a mark outside the drives if it is ever started.
    void plantProgram(const fs::path& file) const {
        s.writeFile(file, "#!/bin/sh\necho ran >> '" + (s.root / "ran").string() + "'\nexit 0\n");
        fs::permissions(file, fs::perms::owner_all);
    }
    fs::path outsideFile() const { return outside / "kept.txt"; }

    Session s;
    fs::path tree = s.c / "WC30";
    fs::path outside = s.root / "outside";
    std::map<std::string, std::string> before;
};

// ---- 1. Programs come from PATH alone, and the archiver is the only one ------------------------

struct PlantedCase {
    const char* name;
    const char* file;     // planted in the root directory
    bool treeOnPath;      // the root directory is put on PATH too
    const char* content;  // null: an executable that leaves a mark
};

class PlantedProgram : public Trust, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedProgram, NeverRunsInPlaceOfTheArchiver) {
    const PlantedCase& c = GetParam();
    s.useFakeArchiver(2);
    if (c.content) {
        s.writeFile(tree / c.file, c.content);
    } else {
        plantProgram(tree / c.file);
    }
    if (c.treeOnPath) setenv("PATH", (tree.string() + ":" + std::getenv("PATH")).c_str(), 1);
    EXPECT_EQ(unattended("C:\\WC30 A 1440"), 3);
    EXPECT_EQ(completion(kFatal), kFatal) << screen();
    EXPECT_FALSE(s.archiverLog().empty()) << "the archiver itself did not run";
    EXPECT_FALSE(fs::exists(tree / "planted.ran"));
}

const char* const kPlantedBatch = "@ECHO ALLOK > TEMP.$$$\r\n@ECHO ran > PLANTED.RAN\r\n";

INSTANTIATE_TEST_SUITE_P(Cases, PlantedProgram,
                         ::testing::Values(PlantedCase{"ArjBat", "ARJ.BAT", false, kPlantedBatch},
                                           PlantedCase{"ArjBatLowerCase", "arj.bat", false, kPlantedBatch},
                                           PlantedCase{"ArjBatMixedCase", "Arj.Bat", false, kPlantedBatch},
                                           PlantedCase{"ArjInTheTree", "arj", false, nullptr},
                                           PlantedCase{"ArjInTheTreeOnPath", "arj", true, nullptr},
                                           PlantedCase{"ArjUpperCaseOnPath", "ARJ", true, nullptr},
                                           PlantedCase{"ArjExe", "ARJ.EXE", true, nullptr},
                                           PlantedCase{"ArjCom", "arj.com", true, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// A root path whose first two characters are no drive (the form check passes AB\CD): the drive
// change starts nothing, and the job reports a bad command instead of archiving somewhere else.
struct NoDriveCase {
    const char* name;
    const char* commandLine;
    const char* folder;   // below C:'s folder, where the probe then finds the root directory
    const char* program;  // a program of that name on PATH
};

class RootWithoutDrive : public Trust, public ::testing::WithParamInterface<NoDriveCase> {};

TEST_P(RootWithoutDrive, StartsNothingAndReportsABadCommand) {
    const NoDriveCase& c = GetParam();
    s.useFakeArchiver(0);
    s.writeFile(s.c / c.folder / "board.dat", "board data\r\n");
    if (c.program) {
        plantProgram(s.root / "bin" / c.program);
        setenv("PATH", ((s.root / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    }
    EXPECT_EQ(unattended(c.commandLine), 5);
    EXPECT_EQ(completion(kBadCommand), kBadCommand) << screen();
    EXPECT_EQ(s.archiverLog(), "");
    EXPECT_EQ(dos::currentDrive(), 'C');
    EXPECT_EQ(dos::currentDirectory('C'), "");  // back where it started
}

INSTANTIATE_TEST_SUITE_P(Cases, RootWithoutDrive,
                         ::testing::Values(NoDriveCase{"TwoLetters", "AB\\CD A 1440", "AB/CD", "ab"},
                                           NoDriveCase{"TwoLettersUpperCaseProgram", "AB\\CD A 1440", "AB/CD", "AB"},
                                           NoDriveCase{"DigitAndColon", "1:\\WC30 A 1440", "1:/WC30", nullptr},
                                           NoDriveCase{"DotAndColon", ".:\\WC30 A 1440", ".:/WC30", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- 2. Arguments shaped like DOS paths that name no mapped drive --------------------------------

struct NotAPathCase {
    const char* name;
    const char* commandLine;
};

class NotAPath : public Trust, public ::testing::WithParamInterface<NotAPathCase> {};

TEST_P(NotAPath, ReachesNoProgramAndIsReportedAsAFailure) {
    s.useFakeArchiver(0);
    const auto treeBefore = treeImage(s.c);
    EXPECT_EQ(unattended(GetParam().commandLine), 3);
    EXPECT_EQ(completion(kFatal), kFatal) << screen();
    EXPECT_EQ(s.archiverLog(), "") << "the archiver was started";
    // Nothing was made in the tree or on the drives but the log's new lines.
    auto treeAfter = treeImage(s.c);
    treeAfter.erase("WC30/backup.log");
    EXPECT_EQ(treeAfter, treeBefore);
    EXPECT_TRUE(fs::is_empty(s.a));
}

INSTANTIATE_TEST_SUITE_P(Cases, NotAPath,
                         ::testing::Values(NotAPathCase{"DotAsTargetDrive", "C:\\WC30 . 1440"},
                                           NotAPathCase{"DigitAsTargetDrive", "C:\\WC30 1 1440"},
                                           NotAPathCase{"NoTargetDrive", "C:\\WC30  A 1440"},
                                           NotAPathCase{"UnmappedTargetDrive", "C:\\WC30 Q 1440"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- 3. Names that differ only in case -----------------------------------------------------------

TEST_F(Trust, TheLogInUpperCaseIsLeftOutOfTheArchive) {
    s.useFakeArchiver(0);
    s.writeFile(tree / "BACKUP.LOG", "older record\r\n");
    EXPECT_EQ(unattended("C:\\WC30 A 1440"), 0);
    EXPECT_EQ(completion(kSuccess), kSuccess) << screen();
    const std::string args = s.archiverLog();
    EXPECT_NE(args.find("\n-xbackup.log\n-xBACKUP.LOG\n"), std::string::npos) << args;
    EXPECT_EQ(s.readFile(tree / "BACKUP.LOG").rfind("older record\r\n", 0), 0u);
    EXPECT_FALSE(fs::exists(tree / "backup.log")) << "a second log was started beside the first";
}

struct StaleCase {
    const char* name;
    std::vector<const char*> files;  // planted in the root directory, each holding `content`
    const char* content;
    bool readOnly;
    std::vector<std::string> left;  // what stays: a spelling the system neither makes nor reads
};

class StaleScratch : public Trust, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleScratch, NeverTurnsAFailureIntoASuccess) {
    const StaleCase& c = GetParam();
    s.useFakeArchiver(2);
    for (const char* file : c.files) {
        s.writeFile(tree / file, c.content);
        if (c.readOnly) fs::permissions(tree / file, fs::perms::owner_read);
    }
    EXPECT_EQ(unattended("C:\\WC30 A 1440"), 3);
    EXPECT_EQ(completion(kFatal), kFatal) << screen();
    EXPECT_EQ(scratchFilesIn(tree), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleScratch,
    ::testing::Values(
        StaleCase{"WordInTwoCases", {"TEMP.$$$", "temp.$$$"}, "ALLOK \r\n", false, {}},
        StaleCase{"WordInTwoCasesReadOnly", {"TEMP.$$$", "Temp.$$$"}, "ALLOK \r\n", true, {"Temp.$$$"}},
        StaleCase{
            "BatchInTwoCases", {"TEMPWORK.BAT", "TempWork.Bat"}, "@ECHO ALLOK > TEMP.$$$\r\n", false, {"TempWork.Bat"}},
        StaleCase{"BatchReadOnly", {"TEMPWORK.BAT"}, "@ECHO ALLOK > TEMP.$$$\r\n", true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both wc30 and WC30: whatever spelling reaches each step, the probe, the batch, the archiver and
// the log all work in one of them, and the other is not touched.
TEST_F(Trust, TwoFoldersThatDifferInCaseAreOneRootDirectory) {
    s.useFakeArchiver(0);
    fs::create_directories(s.c / "wc30");
    s.writeFile(s.c / "wc30" / "other.dat", "the other folder\r\n");
    const auto otherBefore = treeImage(s.c / "wc30");
    // The restore wizard keeps the path as typed: c:\wc30, while the directory part is WC30.
    s.keys.type("xra");
    s.keys.pushKeys({std::string("\0\x4f", 2)});  // End
    for (int i = 0; i < 7; ++i) s.keys.pushKey("\b");
    s.keys.type("c:\\wc30\ryx");
    EXPECT_EQ(s.run(""), 0);
    EXPECT_EQ(completion(kSuccess), kSuccess) << screen();
    EXPECT_EQ(g_runSettings.rootPath, "c:\\wc30");
    const std::string args = s.archiverLog();
    EXPECT_EQ(args.rfind(tree.string() + "\n", 0), 0u) << "the archiver ran elsewhere:\n" << args;
    // The destination reaches the archiver as the folder the job holds, through its descriptor.
    EXPECT_TRUE(std::regex_search(s.archiverPlaces(), std::regex("/proc/self/fd/[0-9]+/ -> " + tree.string() + "\n")))
        << s.archiverPlaces();
    EXPECT_NE(s.readFile(tree / "backup.log").find("Restore operation was started"), std::string::npos);
    EXPECT_EQ(treeImage(s.c / "wc30"), otherBefore);
}

// ---- 4. Links at scratch names ---------------------------------------------------------------------

struct LinkCase {
    const char* name;
    const char* file;  // relative to C:'s folder
};

class HardLinkAtScratchName : public Trust, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(HardLinkAtScratchName, IsReplacedAndItsOtherNameKeepsItsBytes) {
    s.useFakeArchiver(0);
    fs::create_hard_link(outsideFile(), s.c / GetParam().file);
    EXPECT_EQ(unattended("C:\\WC30 A 1440"), 0);
    EXPECT_EQ(completion(kSuccess), kSuccess) << screen();
    // TearDown proves that the outside file kept its bytes and its time.
}

INSTANTIATE_TEST_SUITE_P(Cases, HardLinkAtScratchName,
                         ::testing::Values(LinkCase{"ProbeFile", "WC30/test.tmp"},
                                           LinkCase{"ProbeFileUpperCase", "WC30/TEST.TMP"},
                                           LinkCase{"BatchFile", "WC30/tempwork.bat"},
                                           LinkCase{"WordFile", "WC30/temp.$$$"}, LinkCase{"CaptureFile", "temp.@@@"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- 5. The process environment -------------------------------------------------------------------

// Started with SIGCHLD ignored, the kernel would reap the archiver by itself and its exit code be
// lost (every job "Not enough memory"); signals blocked by the parent likewise.
TEST(ProcessEnvironment, AnIgnoredSigchldOrABlockedMaskDoesNotHideTheExitCode) {
    Session s;
    s.useFakeArchiver(3);
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &saved);
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &old);
    dos::setUpSignals();
    dos::runCommand("arj");
    const int level = dos::errorLevel();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGCHLD, &saved, nullptr);
    EXPECT_EQ(level, 3);
}

// ---- 6. Two runs on one root directory -------------------------------------------------------------

// Another job's lock, held by another process (a child that takes the lock and waits).
class OtherJob {
public:
    explicit OtherJob(const std::string& dosFolder) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            dos::DirectoryLock lock;
            const char byte = lock.take(dosFolder) == dos::DirectoryLock::Result::Taken ? 1 : 0;
            [[maybe_unused]] ssize_t n = ::write(ready[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        char byte = 0;
        holding = ::read(ready[0], &byte, 1) == 1 && byte == 1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~OtherJob() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool holding = false;

private:
    pid_t pid_ = -1;
};

// A second job on a place the first one writes (its root directory, the top of its drive, its
// target) says where the other job is at work and writes nothing; its status says so too.
TEST_F(Trust, ASecondJobOnAPlaceOfTheFirstSaysSoAndWritesNothing) {
    const struct {
        const char* held;
        const char* message;
        int column;
    } cases[] = {
        {"C:\\WC30", "Another job is running on C:\\WC30, hit a key to end.", 14},
        {"C:\\", "Another job is running on C:\\, hit a key to end.", 15},
        {"A:\\", "Another job is running on A:\\, hit a key to end.", 15},
    };
    s.useFakeArchiver(0);
    s.writeFile(tree / "backup.log", "first job's record\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        const OtherJob other(c.held);
        ASSERT_TRUE(other.holding);
        const auto treeBefore = treeImage(tree);
        s.keys.type("yx");
        EXPECT_EQ(s.run("C:\\WC30 A 1440"), 8);
        EXPECT_EQ(s.text(1, 1, 80), std::string(80, ' ')) << screen();  // cleared at the end
        EXPECT_EQ(s.archiverLog(), "");
        auto treeAfter = treeImage(tree);
        treeAfter.erase("test.tmp");  // the confirmation's probe, before the job
        EXPECT_EQ(treeAfter, treeBefore) << "the second job wrote into the root directory";
    }
    // The message, as it stands before its key.
    const OtherJob other("C:\\WC30");
    s.keys.type("y");
    EXPECT_EQ(s.run("C:\\WC30 A 1440"), std::nullopt);
    EXPECT_EQ(s.text(13, 14, 52), "Another job is running on C:\\WC30, hit a key to end.") << screen();
    EXPECT_EQ(s.attr(13, 14), 0x0C);
}

// Anyone who can read the root directory can flock it; that must not stop the backup of a tree
// they cannot write.
TEST_F(Trust, AReadersLockOnTheRootDirectoryDoesNotBlockTheJob) {
    s.useFakeArchiver(0);
    const int reader = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(reader, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(unattended("C:\\WC30 A 1440", "yx"), 0);
    ::close(reader);
    EXPECT_EQ(completion(kSuccess), kSuccess) << screen();
}

// ---- 7. No end leaves a scratch file behind --------------------------------------------------------

TEST(Leftovers, NoEndLeavesAScratchFileBehind) {
    const std::string end = std::string("\0\x4f", 2);
    struct End {
        const char* name;
        std::string commandLine;
        std::vector<std::string> keys;
        const char* archiverDeletes;       // the archiver takes this file away while it runs
        const char* hardLinked = nullptr;  // in the root directory, a second link to a file outside
    };
    const End ends[] = {
        {"success", "C:\\WC30 A 1440", {"y", "x"}, nullptr},
        {"the archiver took the batch file (error 53, retried, then an end)",
         "C:\\WC30 A 1440",
         {"y", "x", "x", "x", "x"},
         "tempwork.bat"},
        {"N, then the menu's exit", "C:\\WC30 A 1440", {"n", "e"}, nullptr},
        // The probe makes the file anew in place of the link, and that new file is removed at the end.
        {"a hard-linked TEST.TMP, N, then the menu's exit", "C:\\WC30 A 1440", {"n", "e"}, nullptr, "TEST.TMP"},
        // The editor turns C:\ into "C: ", which the probe passes and the confirmation refuses.
        {"a drive root refused as restore target",
         "",
         {"x", "r", "a", end, "\b", "\b", "\b", "\b", "\r", "k", "e"},
         nullptr},
    };
    for (const End& end : ends) {
        SCOPED_TRACE(end.name);
        Session run;
        run.writeFile(run.c / "WC30" / "board.dat", "board data\r\n");
        run.useFakeArchiver(0);
        if (end.archiverDeletes) setenv("FAKE_ARJ_DELETE", end.archiverDeletes, 1);
        if (end.hardLinked) {
            run.writeFile(run.root / "outside.txt", "outside\r\n");
            fs::create_hard_link(run.root / "outside.txt", run.c / "WC30" / end.hardLinked);
        }
        run.keys.pushKeys(end.keys);
        EXPECT_EQ(run.run(end.commandLine), 0) << run.dump();
        EXPECT_EQ(scratchFilesIn(run.c / "WC30"), std::vector<std::string>{}) << run.dump();
        EXPECT_EQ(scratchFilesIn(run.c), std::vector<std::string>{}) << run.dump();
    }
}

TEST_F(Trust, AFullRootDiskLeavesNoHalfWrittenBatchFile) {
    s.useFakeArchiver(0);
    TinyFileSystem small(tree);
    if (!small.mounted && ::geteuid() != 0) GTEST_SKIP() << small.why;
    ASSERT_TRUE(small.mounted) << small.why;
    s.writeFile(tree / "backup.log", "record\r\n");
    // Fill what is left, so that the log's lines still fit its first block but a new file does not.
    TinyFileSystem::fill(tree / "filler.dat");
    EXPECT_EQ(unattended("C:\\WC30 A 1440", "yxxxxx"), 4);
    EXPECT_EQ(s.archiverLog(), "");
    EXPECT_EQ(scratchFilesIn(tree), std::vector<std::string>{}) << s.dump();
}

// A success is said only once its record is on the disk too: a log that cannot take its trailer
// (the root directory's disk filled while the set was read back) turns it into a disk write error
// that says so.
TEST(LogRecord, ALogThatCannotTakeItsTrailerTurnsASuccessIntoADiskError) {
    Session s;
    fs::create_directories(s.c / "wc30");
    TinyFileSystem small(s.c / "wc30");
    if (!small.mounted && ::geteuid() != 0) GTEST_SKIP() << small.why;
    ASSERT_TRUE(small.mounted) << small.why;
    s.writeFile(s.c / "wc30" / "board.dat", "board data\r\n");
    s.writeFile(s.c / "exclude.lst", "");
    // The log's block holds its header and 40 bytes more; the trailer's first line is 80.
    s.writeFile(s.c / "wc30" / "backup.log", std::string(4096 - 213 - 40, 'x'));
    s.useFakeArchiver(0);
    setenv("FAKE_ARJ_FILL_AT_TEST", "wc30/filler.dat", 1);  // the test runs in the top of C:
    s.keys.type("yx");
    EXPECT_EQ(s.run("C:\\WC30 A 1440"), 4) << s.dump();
    unsetenv("FAKE_ARJ_FILL_AT_TEST");
    EXPECT_NE(s.dump().find("Disk full and/or disk write error."), std::string::npos) << s.dump();
    EXPECT_EQ(s.text(21, 1, 55), "BACKUP.LOG in C:\\WC30 could not be written to the disk.") << s.dump();
}

TEST_F(Trust, StaleScratchFilesDoNotTripTheNextRun) {
    s.useFakeArchiver(0);
    for (const char* file : {"TEMP.@@@", "temp.@@@"}) {
        s.writeFile(s.c / file, "Z:\\NOWHERE\r\n");
        fs::permissions(s.c / file, fs::perms::owner_read);
    }
    for (const char* file : {"TEMPWORK.BAT", "TEMP.$$$", "TEST.TMP"}) {
        s.writeFile(tree / file, "stale\r\n");
        fs::permissions(tree / file, fs::perms::owner_read);
    }
    fs::permissions(tree / "TEST.TMP", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(unattended("C:\\WC30 A 1440", "yx"), 0);
    EXPECT_EQ(completion(kSuccess), kSuccess) << screen();
    EXPECT_EQ(scratchFilesIn(tree), std::vector<std::string>{});
    EXPECT_EQ(scratchFilesIn(s.c), std::vector<std::string>{});
}

// ---- A start directory whose name the command lines must quote ----------------------------------

TEST(StartDirectory, AStartDirectoryWithARedirectionSignOrAQuoteIsReturnedTo) {
    const testing::OutcomeText& success = testing::outcomeText("ALLOK");
    for (const char* name : {"WORK>OLD", "SAY \"HI\"", "TWO  BLANKS"}) {
        SCOPED_TRACE(name);
        Session run;
        run.writeFile(run.c / "WC30" / "board.dat", "board data\r\n");
        fs::create_directories(run.c / name);
        dos::configureDrives("C=" + run.c.string() + ",A=" + run.a.string(), run.c / name);
        run.useFakeArchiver(0);
        run.keys.type("yx");
        EXPECT_EQ(run.run("C:\\WC30 A 1440"), 0);
        EXPECT_EQ(run.text(12, success.column, static_cast<int>(success.message.size())), success.message)
            << run.dump();
        EXPECT_EQ(dos::currentDirectory('C'), name);
        EXPECT_FALSE(run.archiverLog().empty());
        EXPECT_TRUE(fs::is_empty(run.c / name)) << "a redirection wrote into the start directory";
    }
}

}  // namespace
}  // namespace tallowcap
