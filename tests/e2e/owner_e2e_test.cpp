// Root never acts for the tree's owner. Run as root with the real arj, against a tree that another
// user (uid 65534) owns and changes between the backup and the restore: a restore writes with the
// owner's rights and gives the owner every file, set-uid files included; the set is private to the
// user who made it; a lock that cannot be taken ends the job before ARJ; and a FIFO, socket or
// device at one of ARJ's names is refused instead of hanging the job.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/as_user.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/special_files.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

constexpr uid_t kOwner = 65534;

void giveTo(const fs::path& path, uid_t uid) { ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path; }

void chownTree(const fs::path& dir, uid_t uid) {
    giveTo(dir, uid);
    for (const auto& entry : fs::recursive_directory_iterator(dir)) giveTo(entry.path(), uid);
}

struct stat statOf(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// The regular files of a tree that do not belong to `uid`, the log left out (the program writes it).
std::vector<std::string> filesNotOwnedBy(const fs::path& dir, uid_t uid) {
    std::vector<std::string> others;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().filename() == "backup.log") continue;
        if (statOf(entry.path()).st_uid != uid) others.push_back(fs::relative(entry.path(), dir).string());
    }
    return others;
}

// The parent's pid and the state letter of a process, from /proc/PID/stat; nullopt when it is gone.
struct ProcessState {
    pid_t parent = 0;
    char state = '?';
    std::string name;
};
std::optional<ProcessState> processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    const std::size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    ProcessState st;
    st.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    rest >> st.state >> st.parent;
    return st;
}

// The archiver a program of this test started (its parent a child of this process), or 0.
pid_t runningArchiver() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        const std::optional<ProcessState> arj = processState(pid);
        if (!arj || arj->name != "arj") continue;
        const std::optional<ProcessState> program = processState(arj->parent);
        if (program && program->parent == ::getpid()) return pid;
    }
    return 0;
}

// Sends a signal as another user would, from a process with that uid alone; true when it went.
bool signalAsUser(pid_t pid, int signal, uid_t uid) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!testsupport::becomeUser(uid, uid)) ::_exit(2);
        ::_exit(::kill(pid, signal) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Stops the test's archiver as soon as it runs: once, or again and again until it is gone. Counts
// the times it was seen stopped.
class ArchiverStopper {
public:
    ArchiverStopper(uid_t as, bool again) : thread_([this, as, again] { run(as, again); }) {}
    ~ArchiverStopper() {
        done_ = true;
        thread_.join();
    }
    int stopsSent() const { return stops_; }
    bool seenStopped() const { return seenStopped_; }

private:
    void run(uid_t as, bool again) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        pid_t arj = 0;
        while (!done_ && arj == 0 && std::chrono::steady_clock::now() < giveUp) {
            arj = runningArchiver();
            if (arj == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (!done_ && arj != 0) {
            const std::optional<ProcessState> st = processState(arj);
            if (!st || st->name != "arj") break;
            if (st->state == 'T') seenStopped_ = true;
            if (stops_ == 0 || again) {
                if (signalAsUser(arj, SIGSTOP, as)) ++stops_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(again ? 20 : 5));
        }
    }

    std::atomic<bool> done_{false};
    std::atomic<int> stops_{0};
    std::atomic<bool> seenStopped_{false};
    std::thread thread_;
};

bool saidLine(const std::vector<std::string>& out, const std::string& line) {
    return std::find(out.begin(), out.end(), line) != out.end();
}

class OwnersTree : public testing::Test {
protected:
    void SetUp() override {
        if (!realArchiverAvailable()) GTEST_SKIP() << "arj is not on PATH";
        if (::geteuid() != 0) GTEST_SKIP() << "acting for another user needs root";
        makeTree(wc30(), {.files = 12, .binaryBytes = 60000, .seed = 21});
        fs::create_directories(wc30() / "TOOLS");
        fs::copy_file("/usr/bin/id", wc30() / "TOOLS" / "ID");
        std::ofstream(wc30() / "USERS.DAT") << "passwords\r\n";
        fs::permissions(wc30() / "USERS.DAT", fs::perms::owner_read | fs::perms::owner_write);
        std::ofstream(drives.c() / "exclude.lst") << "tempwork.bat\n";
        chownTree(wc30(), kOwner);
        ::chmod((wc30() / "TOOLS" / "ID").c_str(), 06755);
        fs::create_directories(outside);
    }

    fs::path wc30() const { return drives.c() / "WC30"; }

    Detached backup(const std::function<void()>& inChild = {}, std::optional<uid_t> asUser = std::nullopt) {
        return runDetached(drives, {.args = {"--yes", "C:\\WC30", "A", "1440"},
                                    .realArchiver = true,
                                    .answers = "y\ny\ny\n",
                                    .inChild = inChild,
                                    .asUser = asUser});
    }

    // A restore from A: into C:\<folder>, through the screens, every "Overwrite?" answered yes (and
    // each question first given to `decide`, when set).
    int restoreInto(const std::string& folder, const ArchiverAnswers& answers = {.overwrite = "y"}) {
        auto term = startProgram(drives, {.args = {}, .archiver = Archiver::Real, .env = env});
        VtermHarness& t = *term;
        startRestore(t);
        t.sendKeys(keys::End);
        for (int i = 0; i < 4; ++i) t.sendKeys(keys::Backspace);
        t.sendKeys(folder);
        EXPECT_TRUE(t.waitFor([&] { return pathField(t) == "C:\\" + folder; }, kScreenWait)) << t.screenDump();
        t.sendKeys(keys::Enter);
        EXPECT_TRUE(t.waitForText("Files will be restore to:", kScreenWait)) << t.screenDump();
        t.sendKeys("y");
        const JobOutcome outcome = finishJob(t, answers);
        EXPECT_TRUE(outcome.completed) << t.screenDump();
        t.sendKeys(keys::Enter);
        return t.waitForExit(kScreenWait).value_or(-1);
    }

    Drives drives;
    fs::path outside = drives.root() / "outside";
    std::vector<std::pair<std::string, std::optional<std::string>>> env;  // the program's, changed
};

// The owner's archiver holds the right to read and search (to read root's private set) and nothing
// else, and can gain nothing more from a set-uid program: as the kernel sees it, its status.
TEST_F(OwnersTree, ARestoresArchiverHasTheOwnersIdsReadAndSearchAndNoNewPrivileges) {
    ASSERT_EQ(backup().status, 0);
    const fs::path into = drives.c() / "FRESH";
    fs::create_directories(into);
    giveTo(into, kOwner);
    // An arj in front of the real one notes its own status, as the archiver starts.
    const fs::path bin = drives.root() / "bin";
    fs::create_directories(bin);
    const fs::path status = drives.root() / "notes";
    fs::create_directories(status);
    fs::permissions(status, fs::perms::all);
    std::ofstream(bin / "arj") << "#!/bin/sh\ngrep -E '^(Uid|NoNewPrivs|CapEff|CapPrm|CapAmb):' /proc/self/status > '"
                               << (status / "arj").string() << "'\nexec /usr/bin/arj \"$@\"\n";
    fs::permissions(bin / "arj", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(drives.root(), fs::perms::all);
    env = {{"PATH", bin.string() + ":" + plainPath()}};
    EXPECT_EQ(restoreInto("FRESH"), 0);
    EXPECT_EQ(readBytes(status / "arj"),
              "Uid:\t65534\t65534\t65534\t65534\nCapPrm:\t0000000000000004\nCapEff:\t0000000000000004\n"
              "CapAmb:\t0000000000000004\nNoNewPrivs:\t1\n");
}

TEST_F(OwnersTree, ARestoreWritesWithTheOwnersRightsAndGivesTheOwnerEveryFile) {
    ASSERT_EQ(backup().status, 0);
    struct Case {
        const char* name;
        uid_t folderOwner;  // who owns the folder restored into
        uid_t filesOwner;   // whom every restored file belongs to
    };
    for (const Case& c : {Case{"another user's folder", kOwner, kOwner}, Case{"root's own folder", 0, 0}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = c.folderOwner == 0 ? "ROOTS" : "FRESH";
        const fs::path into = drives.c() / folder;
        fs::create_directories(into);
        giveTo(into, c.folderOwner);
        EXPECT_EQ(restoreInto(folder), 0);
        EXPECT_EQ(treeDifferences(wc30(), into, {"backup.log", "tempwork.bat"}), std::vector<std::string>{});
        EXPECT_EQ(filesNotOwnedBy(into, c.filesOwner), std::vector<std::string>{});
        // The set-uid program comes back set-uid for its owner only, never for root.
        const struct stat id = statOf(into / "TOOLS" / "ID");
        EXPECT_EQ(id.st_uid, c.filesOwner);
        EXPECT_EQ(id.st_mode & 07777, 06755u);
    }
}

TEST_F(OwnersTree, ALinkTheOwnerPlantsInTheDestinationLeadsNowhereOutsideTheOwnersRights) {
    ASSERT_EQ(backup().status, 0);
    // Between the backup and the restore the owner swaps a folder of the tree for a link to a folder
    // of root's outside every drive.
    fs::remove_all(wc30() / "TOOLS");
    fs::create_directory_symlink(outside, wc30() / "TOOLS");
    giveTo(wc30() / "TOOLS", kOwner);
    const int status = restoreInto("WC30");
    EXPECT_NE(status, 0) << "ARJ could not write where the link leads";
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(filesNotOwnedBy(wc30(), kOwner), std::vector<std::string>{});
}

TEST_F(OwnersTree, TheSetIsPrivateWhateverTheUmask) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        fs::remove(drives.c() / "corbelix.idx");
        ASSERT_EQ(backup([mask] { ::umask(mask); }).status, 0);
        for (const fs::path& file : {drives.a() / "backup.000", drives.c() / "corbelix.idx"})
            EXPECT_EQ(statOf(file).st_mode & 0777, 0600u) << file;
    }
    // The modes ARJ restores are the tree's own, whatever umask the backup ran with.
    const fs::path into = drives.c() / "BACK";
    fs::create_directories(into);
    EXPECT_EQ(restoreInto("BACK"), 0);
    EXPECT_EQ(statOf(into / "USERS.DAT").st_mode & 0777, 0600u);
    EXPECT_EQ(statOf(into / "TOOLS" / "ID").st_mode & 07777, 06755u);
}

// A FIFO, a socket or a device at a name ARJ opens: the job is refused at once, ARJ never starts,
// and the run ends instead of hanging in ARJ's open.
TEST_F(OwnersTree, ASpecialFileAtOneOfArjsNamesIsRefused) {
    enum class Kind { Fifo, Socket, Device };
    struct Case {
        const char* name;
        fs::path (*place)(const Drives& d);
        Kind kind;
        bool restore;
    };
    const Case cases[] = {
        {"exclusion list, a FIFO", [](const Drives& d) { return d.c() / "exclude.lst"; }, Kind::Fifo, false},
        {"index, a FIFO", [](const Drives& d) { return d.c() / "corbelix.idx"; }, Kind::Fifo, false},
        {"index, a socket", [](const Drives& d) { return d.c() / "corbelix.idx"; }, Kind::Socket, false},
        {"index, a device", [](const Drives& d) { return d.c() / "CORBELIX.IDX"; }, Kind::Device, false},
        {"work file, a FIFO", [](const Drives& d) { return d.c() / "ARJTEMP.$00"; }, Kind::Fifo, false},
        {"first volume of a restore, a FIFO", [](const Drives& d) { return d.a() / "backup.000"; }, Kind::Fifo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path place = c.place(drives);
        fs::remove(place);
        if (c.kind == Kind::Fifo) {
            ASSERT_EQ(::mkfifo(place.c_str(), 0666), 0);
        } else if (c.kind == Kind::Device) {
            ASSERT_EQ(::mknod(place.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // /dev/null's numbers
        } else {
            ASSERT_TRUE(testsupport::makeSocket(place));
        }
        fs::remove(drives.archiverRecord());
        int status = 0;
        if (c.restore) {
            status = restoreInto("WC30");
        } else {
            const Detached run = backup();
            status = run.status;
            bool denied = false;
            for (const std::string& line : run.out) denied = denied || line.rfind("Access denied: ", 0) == 0;
            EXPECT_TRUE(denied) << testing::PrintToString(run.out);
        }
        EXPECT_EQ(status, 3);
        fs::remove(place);
        if (c.place(drives).filename() == "exclude.lst") std::ofstream(place) << "tempwork.bat\n";
    }
}

// The user's lock folder, arranged in a /run of this test's own: a job that cannot lock is refused
// before ARJ with a line that says why and status 7, and never runs unlocked.
TEST_F(OwnersTree, ALockFolderThatCannotBeUsedEndsTheJobBeforeArj) {
    if (!testsupport::privateMountNamespace()) GTEST_SKIP() << "no mount namespace of the test's own";
    ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755"), 0);
    const fs::path lock = "/run/tallowcap";
    struct Case {
        const char* name;
        void (*arrange)(const fs::path& lock, const fs::path& elsewhere);
        const char* why;
    };
    const Case cases[] = {
        {"a link", [](const fs::path& l, const fs::path& e) { fs::create_directory_symlink(e, l); },
         "is not a folder of its own"},
        {"open to others",
         [](const fs::path& l, const fs::path&) {
             fs::create_directory(l);
             ::chmod(l.c_str(), 0777);
         },
         "is open to other users"},
        {"another user's",
         [](const fs::path& l, const fs::path&) {
             fs::create_directory(l);
             ::chmod(l.c_str(), 0700);
             giveTo(l, kOwner);
         },
         "is another user's folder"},
        {"a read-only /run",
         [](const fs::path&, const fs::path&) { ::mount(nullptr, "/run", nullptr, MS_REMOUNT | MS_RDONLY, nullptr); },
         "cannot be made (Read-only file system)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(lock);
        c.arrange(lock, drives.root());
        fs::remove(drives.archiverRecord());
        const Detached run = backup();
        EXPECT_EQ(run.status, 7);
        ASSERT_FALSE(run.out.empty());
        const std::string expected = "No job can be locked: the lock folder /run/tallowcap " + std::string(c.why) + ".";
        bool said = false;
        for (const std::string& line : run.out) said = said || line == expected;
        EXPECT_TRUE(said) << expected << "\n" << testing::PrintToString(run.out);
        EXPECT_FALSE(fs::exists(drives.a() / "backup.000"));
        ::mount(nullptr, "/run", nullptr, MS_REMOUNT, nullptr);
    }
}

// A file-size limit is a write error, not ARJ killed half-way.
TEST_F(OwnersTree, AFileSizeLimitIsADiskWriteError) {
    const Detached run = backup([] {
        const rlimit small{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &small);
    });
    EXPECT_EQ(run.status, 4) << testing::PrintToString(run.out);
    EXPECT_FALSE(fs::exists(drives.a() / "backup.000"));
}

}  // namespace

namespace {

// A stopped archiver is continued, and the job goes on to its end.
TEST_F(OwnersTree, AnArchiverStoppedOnceIsContinued) {
    makeTree(wc30() / "BULK", {.files = 30, .binaryBytes = 4000000, .seed = 5});
    chownTree(wc30(), kOwner);
    Detached run;
    {
        const ArchiverStopper stopper(0, false);
        run = backup();
        EXPECT_EQ(stopper.stopsSent(), 1);
    }
    EXPECT_EQ(run.status, 0) << testing::PrintToString(run.out);
    EXPECT_TRUE(fs::exists(drives.a() / "backup.000"));
}

// Waits, as a user who has gone away from the question, until the test's archiver is gone.
std::optional<std::string> waitUntilArchiverGone(std::size_t, const std::string&) {
    for (int i = 0; i < 2000 && runningArchiver() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::nullopt;
}

// One that is stopped again and again, here while it waits at its question for the next volume, is
// ended after 5 seconds: the job fails with a line that says so, and its locks go with it, so the
// next job runs.
TEST_F(OwnersTree, AnArchiverKeptStoppedIsEndedAndItsLocksReleased) {
    makeTree(wc30() / "BULK", {.files = 30, .binaryBytes = 4000000, .seed = 5});
    chownTree(wc30(), kOwner);
    const auto started = std::chrono::steady_clock::now();
    {
        const ArchiverStopper stopper(0, true);
        auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "1440"}, .archiver = Archiver::Real});
        VtermHarness& t = *term;
        ASSERT_NO_FATAL_FAILURE(expectScreen(t, "Ok to continue? ["));
        t.sendKeys("y");
        const JobOutcome outcome = finishJob(t, {.decide = waitUntilArchiverGone});
        EXPECT_TRUE(outcome.completed) << t.screenDump();
        EXPECT_GT(stopper.stopsSent(), 1);
        EXPECT_NE(t.screenText().find("ARJ was kept stopped by SIGSTOP, so it was ended after 5 seconds."),
                  std::string::npos)
            << t.screenDump();
        t.sendKeys(keys::Enter);
        EXPECT_EQ(t.waitForExit(kScreenWait), 3);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    const TextLines log = readCrLfLines(wc30() / "backup.log");
    EXPECT_TRUE(saidLine(log.lines, "ARJ was kept stopped by SIGSTOP, so it was ended after 5 seconds."));
    EXPECT_FALSE(fs::exists(drives.a() / "backup.000"));
    EXPECT_EQ(backup().status, 0);
}

// A restore's archiver runs with the owner's uid, so the owner may stop it: kept stopped, it is
// ended all the same; and so is one that runs as root, restoring into root's own folder.
TEST_F(OwnersTree, ARestoresArchiverKeptStoppedIsEnded) {
    makeTree(wc30() / "BULK", {.files = 30, .binaryBytes = 4000000, .seed = 5});
    chownTree(wc30(), kOwner);
    ASSERT_EQ(backup().status, 0);
    struct Case {
        const char* name;
        uid_t folderOwner;  // the archiver runs as this user
        uid_t stopper;      // who stops it
    };
    for (const Case& c : {Case{"as the owner, stopped by the owner", kOwner, kOwner}, Case{"as root", 0, 0}}) {
        SCOPED_TRACE(c.name);
        const fs::path into = drives.c() / "FRESH";
        fs::remove_all(into);
        fs::create_directories(into);
        giveTo(into, c.folderOwner);
        const ArchiverStopper stopper(c.stopper, true);
        auto term = startProgram(drives, {.args = {}, .archiver = Archiver::Real});
        VtermHarness& t = *term;
        startRestore(t);
        t.sendKeys(keys::End);
        for (int i = 0; i < 4; ++i) t.sendKeys(keys::Backspace);
        t.sendKeys("FRESH");
        ASSERT_TRUE(t.waitFor([&] { return pathField(t) == "C:\\FRESH"; }, kScreenWait)) << t.screenDump();
        t.sendKeys(keys::Enter);
        ASSERT_NO_FATAL_FAILURE(expectScreen(t, "Files will be restore to:"));
        t.sendKeys("y");
        const JobOutcome outcome = finishJob(t, {.decide = waitUntilArchiverGone});
        EXPECT_TRUE(outcome.completed) << t.screenDump();
        EXPECT_GT(stopper.stopsSent(), 1) << "the archiver could not be signalled";
        t.sendKeys(keys::Enter);
        EXPECT_EQ(t.waitForExit(kScreenWait), 3);
        const TextLines log = readCrLfLines(into / "backup.log");
        EXPECT_TRUE(saidLine(log.lines, "ARJ was kept stopped by SIGSTOP, so it was ended after 5 seconds."));
    }
}

}  // namespace

namespace {

// A user without a home (nobody, home /nonexistent) runs jobs all the same: the lock folder is in
// their runtime folder where they have one, else in /run/lock, each made 0700 and theirs; one that
// another user made first there is refused with a sentence that names it.
TEST_F(OwnersTree, AUserWithoutAHomeGetsALockFolderOfTheirOwn) {
    if (!testsupport::privateMountNamespace()) GTEST_SKIP() << "no mount namespace of the test's own";
    ASSERT_TRUE(testsupport::bindUserDatabase(drives.root() / "passwd", "/nonexistent"));
    ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755"), 0);
    fs::permissions(drives.root(), fs::perms::all);
    chownTree(drives.root(), kOwner);
    struct Case {
        const char* name;
        void (*arrange)();
        const char* folder;
        int status;
        const char* line;  // the line that says why, for a refusal
    };
    const Case cases[] = {
        {"a runtime folder",
         [] {
             fs::create_directories("/run/user/65534");
             ::chmod("/run/user/65534", 0700);
             giveTo("/run/user/65534", kOwner);
         },
         "/run/user/65534/tallowcap", 0, nullptr},
        {"none: /run/lock",
         [] {
             fs::create_directories("/run/lock");
             ::chmod("/run/lock", 01777);
         },
         "/run/lock/tallowcap-65534", 0, nullptr},
        {"none, and another user's folder in /run/lock",
         [] {
             fs::create_directories("/run/lock/tallowcap-65534");
             ::chmod("/run/lock", 01777);
             ::chmod("/run/lock/tallowcap-65534", 0700);
         },
         "/run/lock/tallowcap-65534", 7,
         "No job can be locked: the lock folder /run/lock/tallowcap-65534 is another user's folder."},
        {"none, and no /run/lock", [] {}, "/run/lock/tallowcap-65534", 7,
         "No job can be locked: the lock folder /run/lock/tallowcap-65534 cannot be made (No such file or directory)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("/run/user");
        fs::remove_all("/run/lock");
        c.arrange();
        fs::remove_all(drives.a() / "backup.000");
        const Detached run = backup({}, kOwner);
        EXPECT_EQ(run.status, c.status) << testing::PrintToString(run.out);
        if (c.line != nullptr) {
            EXPECT_TRUE(saidLine(run.out, c.line)) << testing::PrintToString(run.out);
            continue;
        }
        EXPECT_TRUE(fs::exists(drives.a() / "backup.000"));
        const struct stat folder = statOf(c.folder);
        EXPECT_TRUE(S_ISDIR(folder.st_mode)) << c.folder;
        EXPECT_EQ(folder.st_uid, kOwner);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
    }
    ::umount("/etc/passwd");
}

}  // namespace

namespace {

// What root's jobs make in the owner's tree is the owner's: the log of a backup and of a restore,
// and ARJ's index in the top of the root drive, so that the owner's own backup still works after
// root's (ARJ crashes on an index it cannot open).
TEST_F(OwnersTree, WhatRootsJobsMakeInTheOwnersTreeIsTheOwners) {
    if (!testsupport::privateMountNamespace()) GTEST_SKIP() << "no mount namespace of the test's own";
    const fs::path home = drives.root() / "home";
    fs::create_directories(home);
    ASSERT_TRUE(testsupport::bindUserDatabase(drives.root() / "passwd", home.string()));
    fs::permissions(drives.root(), fs::perms::all);
    chownTree(drives.root(), kOwner);
    fs::remove(drives.c() / "corbelix.idx");
    fs::remove(wc30() / "backup.log");

    ASSERT_EQ(backup().status, 0);
    EXPECT_EQ(statOf(wc30() / "backup.log").st_uid, kOwner);
    EXPECT_EQ(statOf(drives.c() / "corbelix.idx").st_uid, kOwner);
    EXPECT_EQ(statOf(drives.c() / "corbelix.idx").st_mode & 0777, 0600u);

    const Detached owners = backup({}, kOwner);
    EXPECT_EQ(owners.status, 0) << testing::PrintToString(owners.out);

    // Root's restore, from a set on a drive only root can write.
    const fs::path into = drives.c() / "FRESH";
    fs::create_directories(into);
    giveTo(into, kOwner);
    giveTo(drives.a(), 0);
    ASSERT_EQ(backup().status, 0);
    EXPECT_EQ(restoreInto("FRESH"), 0);
    EXPECT_EQ(statOf(into / "backup.log").st_uid, kOwner);
    ::umount("/etc/passwd");
}

}  // namespace

namespace {

// The lines of a restore's log entry, in the folder restored into.
std::vector<std::string> logLines(const fs::path& folder) { return readCrLfLines(folder / "backup.log").lines; }

// Every name below a folder, relative, in order.
std::vector<std::string> namesBelow(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(entry.path(), dir));
    std::sort(names.begin(), names.end());
    return names;
}

// A set of three volumes on A: of the owner's tree, and one of root's own, private, kept outside
// every drive: a tree with a secret in it, which must never reach the owner's tree.
class RestoreSource : public OwnersTree {
protected:
    void SetUp() override {
        OwnersTree::SetUp();
        if (IsSkipped()) return;
        makeTree(wc30() / "BULK", {.files = 20, .binaryBytes = 3400000, .seed = 8});
        chownTree(wc30(), kOwner);
        // Root's set first, from a tree of root's, moved into a folder only root can read.
        const fs::path kept = drives.root() / "kept";
        fs::rename(wc30(), kept);
        makeTree(wc30(), {.files = 6, .binaryBytes = 3400000, .seed = 9});
        std::ofstream(wc30() / "SECRET.TXT") << "root's secret\r\n";
        ASSERT_EQ(backup().status, 0);
        fs::create_directories(rootsSet);
        fs::permissions(rootsSet, fs::perms::owner_all);
        for (const char* volume : {"backup.000", "backup.001", "backup.002"})
            fs::rename(drives.a() / volume, rootsSet / volume);
        fs::remove_all(wc30());
        fs::rename(kept, wc30());
        ASSERT_EQ(backup().status, 0);
        ASSERT_TRUE(fs::exists(drives.a() / "backup.002")) << "three volumes";
        fs::create_directories(into());
        giveTo(into(), kOwner);
    }

    fs::path into() const { return drives.c() / "FRESH"; }

    fs::path rootsSet = drives.root() / "roots";
};

// What the owner, who can write the source drive, or anyone can do to the set before a restore:
// each is refused before ARJ with a line that says why, and nothing of root's reaches the tree.
TEST_F(RestoreSource, AVolumeThatIsNotTheSetsOwnIsRefused) {
    struct Case {
        const char* name;
        void (*tamper)(const fs::path& a, const fs::path& roots);
        const char* line;
    };
    const Case cases[] = {
        {"the owner's drive, a volume swapped for a link to root's private set",
         [](const fs::path& a, const fs::path& roots) {
             chownTree(a, kOwner);
             fs::remove(a / "backup.001");
             fs::create_symlink(roots / "backup.001", a / "backup.001");
         },
         "The set on A:\\ is not restored: A:\\backup.001 is a symbolic link."},
        {"the owner's drive, a private volume of root's moved in",
         [](const fs::path& a, const fs::path& roots) {
             chownTree(a, kOwner);
             fs::rename(roots / "backup.001", a / "backup.001");
         },
         "The set on A:\\ is not restored: A:\\backup.001 cannot be read by nobody, who owns A:\\."},
        {"a second hard link",
         [](const fs::path& a, const fs::path& roots) { fs::create_hard_link(a / "backup.001", roots / "linked"); },
         "The set on A:\\ is not restored: A:\\backup.001 has a second hard link."},
        {"a drive every user can write", [](const fs::path& a, const fs::path&) { ::chmod(a.c_str(), 0777); },
         "The set on A:\\ is not restored: A:\\ can be written by other users (mode 0777)."},
        {"a set that goes on beyond the drive",
         [](const fs::path& a, const fs::path&) { fs::remove(a / "backup.002"); },
         "The set on A:\\ is not restored: it goes on after A:\\backup.001, and a set is restored from one "
         "folder that holds all its volumes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(drives.a());
        fs::create_directories(drives.a());
        ASSERT_EQ(backup().status, 0);
        for (const char* volume : {"backup.000", "backup.001", "backup.002"})
            if (!fs::exists(rootsSet / volume)) fs::copy_file(drives.a() / volume, rootsSet / volume);
        fs::remove(rootsSet / "linked");
        c.tamper(drives.a(), rootsSet);
        fs::remove(into() / "backup.log");
        EXPECT_EQ(restoreInto("FRESH"), 3);
        const std::vector<std::string> log = logLines(into());
        EXPECT_TRUE(saidLine(log, c.line)) << testing::PrintToString(log);
        EXPECT_EQ(namesBelow(into()), std::vector<std::string>{"backup.log"}) << "ARJ never ran";
        fs::remove_all(rootsSet / "backup.001");
    }
}

// The owner's own set on the owner's own drive is theirs to restore: root restores it.
TEST_F(RestoreSource, TheOwnersOwnSetOnTheOwnersDriveIsRestored) {
    chownTree(drives.a(), kOwner);
    EXPECT_EQ(restoreInto("FRESH"), 0);
    EXPECT_EQ(treeDifferences(wc30(), into(), {"backup.log", "tempwork.bat"}), std::vector<std::string>{});
}

// ARJ reads the volumes the job opened, not their names: a volume swapped at ARJ's question for the
// next one is not what it reads.
TEST_F(RestoreSource, AVolumeSwappedAtArjsQuestionIsNotRead) {
    ArchiverAnswers answers{.overwrite = "y"};
    const fs::path a = drives.a();
    const fs::path roots = rootsSet;
    answers.decide = [a, roots](std::size_t number, const std::string&) -> std::optional<std::string> {
        if (number == 0) {
            fs::rename(a / "backup.001", a / "backup.001.away");
            fs::rename(a / "backup.002", a / "backup.002.away");
            fs::copy_file(roots / "backup.001", a / "backup.001");
            fs::copy_file(roots / "backup.002", a / "backup.002");
        }
        return std::nullopt;
    };
    EXPECT_EQ(restoreInto("FRESH", answers), 0);
    EXPECT_EQ(treeDifferences(wc30(), into(), {"backup.log", "tempwork.bat"}), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(into() / "SECRET.TXT"));
}

// ARJ restores with the destination owner's rights only: a destination with a folder of another
// user than its own owner, or one every user can write, is refused with a line that names it, and
// ARJ never runs.
TEST_F(OwnersTree, ADestinationWithAnotherUsersFolderIsRefused) {
    ASSERT_EQ(backup().status, 0);
    struct Case {
        const char* name;
        uid_t top, folder;
        mode_t mode;
        const char* line;
    };
    const Case cases[] = {
        {"root's top, the owner's folder", 0, kOwner, 0755,
         "The restore into C:\\MIXED is refused: C:\\MIXED\\TOOLS belongs to nobody, and C:\\MIXED to root."},
        {"the owner's top, root's folder", kOwner, 0, 0755,
         "The restore into C:\\MIXED is refused: C:\\MIXED\\TOOLS belongs to root, and C:\\MIXED to nobody."},
        {"a folder every user can write", 0, 0, 0777,
         "The restore into C:\\MIXED is refused: C:\\MIXED\\TOOLS can be written by every user."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path mixed = drives.c() / "MIXED";
        fs::remove_all(mixed);
        fs::create_directories(mixed / "TOOLS");
        giveTo(mixed, c.top);
        giveTo(mixed / "TOOLS", c.folder);
        ::chmod((mixed / "TOOLS").c_str(), c.mode);
        EXPECT_EQ(restoreInto("MIXED"), 3);
        const std::vector<std::string> log = logLines(mixed);
        EXPECT_TRUE(saidLine(log, c.line)) << testing::PrintToString(log);
        EXPECT_FALSE(fs::exists(mixed / "TOOLS" / "ID")) << "ARJ never ran";
    }
    // A folder every user can write, but with the sticky bit, keeps their links from being followed.
    const fs::path mixed = drives.c() / "MIXED";
    ::chmod((mixed / "TOOLS").c_str(), 01777);
    EXPECT_EQ(restoreInto("MIXED"), 0);
    EXPECT_EQ(statOf(mixed / "TOOLS" / "ID").st_mode & 07777, 06755u);
}

// The destination is held from the check to ARJ's end: root's folder in the owner's C:\, swapped
// at ARJ's question for a link to a folder only root can write, gets nothing, although root's ARJ
// could write there; everything lands in the folder the job checked.
TEST_F(RestoreSource, ADestinationSwappedAtArjsQuestionGetsNothing) {
    fs::permissions(outside, fs::perms::owner_all);
    giveTo(into(), 0);
    giveTo(drives.c(), kOwner);
    ArchiverAnswers answers{.overwrite = "y"};
    const fs::path fresh = into();
    const fs::path elsewhere = outside;
    answers.decide = [fresh, elsewhere](std::size_t number, const std::string&) -> std::optional<std::string> {
        if (number == 0) {
            fs::rename(fresh, fs::path(fresh) += ".held");
            fs::create_directory_symlink(elsewhere, fresh);
        }
        return std::nullopt;
    };
    EXPECT_EQ(restoreInto("FRESH", answers), 0);
    EXPECT_TRUE(fs::is_empty(outside)) << testing::PrintToString(namesBelow(outside));
    EXPECT_EQ(treeDifferences(wc30(), fs::path(fresh) += ".held", {"backup.log", "tempwork.bat"}),
              std::vector<std::string>{});
}

}  // namespace
