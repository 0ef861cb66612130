// The medium itself, with the real arj: a set is written only where the job holds the target (a
// folder swapped during the job redirects nothing), it counts only once it was read back whole from
// the medium, its swap-in never leaves a chain that plain arj takes for whole, and a scheduled night
// writes nothing onto what is plainly not the medium the administrator meant.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/mount_namespace.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

using Files = std::map<std::string, std::string>;
using namespace std::chrono_literals;

class Medium : public testing::Test {
protected:
    void SetUp() override {
        if (!realArchiverAvailable()) GTEST_SKIP() << "arj is not on PATH";
        makeTree(wc30(), {.files = 12, .binaryBytes = 900000, .seed = 41});
        std::ofstream(drives.c() / "exclude.lst") << "tempwork.bat\n";
    }

    fs::path wc30() const { return drives.c() / "WC30"; }

    // A scheduled night in 360 KB volumes.
    Detached night(const std::vector<std::string>& launcher = {}, const std::string& map = "",
                   const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--yes", "C:\\WC30", "A", "360"});
        return runDetached(drives, {.args = args,
                                    .realArchiver = true,
                                    .answers =
                                        [] {
                                            std::string lines;
                                            for (int i = 0; i < 40; ++i) lines += "y\n";
                                            return lines;
                                        }(),
                                    .drives = map,
                                    .launcher = launcher});
    }

    // A set's volumes in a folder: each name and its bytes.
    static Files volumesIn(const fs::path& folder) {
        Files files;
        if (!fs::exists(folder)) return files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.size() == 10 && name.rfind("backup.", 0) == 0 &&
                name.find_first_not_of("0123456789", 7) == std::string::npos)
                files[name] = readBytes(entry.path());
        }
        return files;
    }
    // Every file below a folder, with its bytes (a folder's own entry marked as such).
    static Files everythingIn(const fs::path& folder) {
        Files files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            files[fs::relative(entry.path(), folder).string()] = entry.is_directory() ? "(folder)"
                                                                 : entry.is_symlink() ? "(link)"
                                                                                      : readBytes(entry.path());
        return files;
    }
    // The earlier nights' sets: each folder's name and its volumes.
    std::map<std::string, Files> earlier() const {
        std::map<std::string, Files> sets;
        if (!fs::exists(drives.a() / "backup.kept")) return sets;
        for (const auto& entry : fs::directory_iterator(drives.a() / "backup.kept"))
            sets[entry.path().filename().string()] = volumesIn(entry.path());
        return sets;
    }
    // What plain arj gives back from a folder's backup.000, into a fresh folder: its exit status.
    int plainRestore(const fs::path& from, const fs::path& out) const {
        fs::create_directories(out);
        const std::string command =
            "cd '" + from.string() + "' && arj x -v -y backup.000 '" + out.string() + "/' </dev/null >/dev/null 2>&1";
        return WEXITSTATUS(std::system(command.c_str()));
    }
    fs::path keepTree(const std::string& name) const {
        const fs::path copy = drives.root() / name;
        fs::copy(wc30(), copy, fs::copy_options::recursive);
        return copy;
    }
    static std::vector<std::string> differences(const fs::path& tree, const fs::path& restored) {
        return treeDifferences(tree, restored, {"backup.log", "tempwork.bat"});
    }
    std::string log() const { return readBytes(wc30() / "backup.log"); }
    static bool said(const Detached& run, const std::string& line) {
        return std::find(run.out.begin(), run.out.end(), line) != run.out.end();
    }
    static bool saidStarting(const Detached& run, const std::string& start) {
        return std::any_of(run.out.begin(), run.out.end(),
                           [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }

    Drives drives;
};

// ---- A folder swapped under the job --------------------------------------------------------------

struct Swap {
    const char* name;
    // What the target's owner puts at the new set's name once it has moved the job's folder away.
    void (*put)(const fs::path& at, const fs::path& outside);
};

const Swap kSwaps[] = {
    {"AFolderInItsPlace", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
    {"ALinkToARootOnlyFolder",
     [](const fs::path& at, const fs::path& outside) { fs::create_directory_symlink(outside, at); }},
    {"NothingPutBack", [](const fs::path&, const fs::path&) {}},
};

class FolderSwapped : public Medium, public testing::WithParamInterface<Swap> {};

TEST_P(FolderSwapped, WhileArjWritesTheVolumesGoWhereTheJobHoldsThemAndTheNightIsNoSuccess) {
    ASSERT_EQ(night().status, 0);
    const Files before = volumesIn(drives.a());
    ASSERT_EQ(before.size(), 3u);
    const fs::path outside = drives.root() / "root-only";
    fs::create_directory(outside);
    fs::permissions(outside, fs::perms::owner_all);
    std::ofstream(wc30() / "tonight.dat") << "a second night";
    const fs::path moved = drives.a() / "elsewhere";
    {
        auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "360"}, .archiver = Archiver::Real});
        ASSERT_TRUE(term->waitForText("Ok to continue? [", kScreenWait)) << term->screenDump();
        term->sendKeys("y");
        // At ARJ's first volume question the owner moves the folder away and puts something there.
        const JobOutcome outcome = finishJob(*term, {.decide = [&](std::size_t n, const std::string&) {
            if (n == 0) {
                fs::rename(drives.a() / ".tallowcap-new", moved);
                GetParam().put(drives.a() / ".tallowcap-new", outside);
            }
            return std::optional<std::string>();
        }});
        ASSERT_TRUE(outcome.completed) << term->screenDump();
        EXPECT_TRUE(term->waitForRowText(12, "FATAL error encountered!", kScreenWait)) << term->screenDump();
        term->sendKeys(keys::Enter);
        EXPECT_EQ(term->waitForExit(kScreenWait), 3);
    }
    // Every volume went into the folder the job held, wherever it was moved; none anywhere else.
    EXPECT_EQ(volumesIn(moved).size(), 3u);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(volumesIn(drives.a()), before);
    EXPECT_EQ(earlier().size(), 0u);
    const std::string host = fs::canonical(drives.a()).string();
    EXPECT_NE(log().find("The new set on A:\\ was not put in place: " + host +
                         "/.tallowcap-new was moved while the archiver wrote the set; the set is in " + host +
                         "/elsewhere.\r\n"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("The set already on A:\\ was left as it was.\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderSwapped, testing::ValuesIn(kSwaps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Medium, SomeoneElsesFolderAtTheWorkingNameIsRefusedAndNothingInItIsTouched) {
    ASSERT_EQ(night().status, 0);
    const Files before = volumesIn(drives.a());
    // A stick's lost+found, renamed to the new set's name by a user who can write the stick's top.
    const fs::path found = drives.a() / ".tallowcap-new";
    fs::create_directory(found);
    std::ofstream(found / "#1234") << "a file fsck found";
    std::ofstream(found / "backup.000") << "someone's";
    const Files theirs = everythingIn(found);
    const Detached run = night();
    EXPECT_EQ(run.status, 4) << testing::PrintToString(run.out);
    EXPECT_TRUE(saidStarting(run, "No new set could be made on A:\\: " + fs::canonical(found).string() + "/#1234: "))
        << testing::PrintToString(run.out);
    EXPECT_FALSE(said(run, "Program execution will now be passed on to ARJ"));
    EXPECT_EQ(everythingIn(found), theirs);
    EXPECT_EQ(volumesIn(drives.a()), before);
    EXPECT_EQ(log().find("ARJ invoked.", log().rfind("started at")), std::string::npos) << log();
}

// ---- Read back from the medium -------------------------------------------------------------------

struct Spoil {
    const char* name;
    const char* action;  // shell words run on the new set's folder once ARJ ended well
    const char* line;
};

const Spoil kSpoils[] = {
    {"AVolumeLost", "rm \"$dir/backup.001\"", "The new set on A:\\ is not whole: backup.001 is missing."},
    {"AByteChanged", "printf X | dd of=\"$dir/backup.001\" bs=1 seek=20000 conv=notrunc 2>/dev/null",
     "ARJ's test of the new set read back from A:\\ failed in backup.001 (exit code 3); the set is not whole."},
    {"TheLastVolumeLost", "rm \"$dir/backup.002\"",
     "The new set on A:\\ is not whole: backup.001 says the set goes on in backup.002, which is missing."},
};

class SpoiledOnTheMedium : public Medium, public testing::WithParamInterface<Spoil> {};

TEST_P(SpoiledOnTheMedium, AfterArjEndedWellIsNoSuccessAndTheOldSetStays) {
    ASSERT_EQ(night().status, 0);
    const Files before = volumesIn(drives.a());
    std::ofstream(wc30() / "tonight.dat") << "a second night";
    // An arj that ends well, after which the medium loses or changes what it was given.
    const fs::path bin = drives.root() / "bin";
    fs::create_directory(bin);
    std::ofstream(bin / "arj") << "#!/bin/sh\n/usr/bin/arj \"$@\"; status=$?\n"
                                  "if [ \"$1\" = a ] && [ $status = 0 ]; then dir=$(dirname \"$2\"); "
                               << GetParam().action << "; fi\nexit $status\n";
    fs::permissions(bin / "arj", fs::perms::owner_all);
    const Detached run = night({"/usr/bin/env", "PATH=" + bin.string() + ":" + plainPath()});
    EXPECT_EQ(run.status, 3) << testing::PrintToString(run.out);
    EXPECT_TRUE(said(run, GetParam().line)) << testing::PrintToString(run.out);
    EXPECT_TRUE(said(run, "The set already on A:\\ was left as it was."));
    EXPECT_EQ(volumesIn(drives.a()), before);
    EXPECT_EQ(earlier().size(), 0u);
    EXPECT_FALSE(fs::exists(drives.a() / ".tallowcap-new"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SpoiledOnTheMedium, testing::ValuesIn(kSpoils),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A swap-in cut off ---------------------------------------------------------------------------

// The program killed at each rename of its swap-in (strace stops it there), and then a person with
// plain arj: the target holds one night's whole chain, or none arj opens; never a chain of two.
TEST_F(Medium, AKillAtEachStepOfTheSwapInLeavesOneNightsChainForPlainArj) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "needs strace (tools/install-deps.sh installs it)";
    ASSERT_EQ(night().status, 0);
    const fs::path first = keepTree("night1");
    const fs::path target1 = drives.root() / "target1";
    fs::copy(drives.a(), target1, fs::copy_options::recursive);
    // Night 2's tree: larger files, so that a volume of each night would make a chain of two.
    makeTree(wc30() / "MORE", {.files = 3, .binaryBytes = 150000, .seed = 42});
    const fs::path second = keepTree("night2");
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string saved = sanitizer ? sanitizer : "";
    setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    int killedAt = 0;
    for (int step = 1; step < 20; ++step) {
        SCOPED_TRACE("killed at rename " + std::to_string(step));
        fs::remove_all(drives.a());
        fs::copy(target1, drives.a(), fs::copy_options::recursive);
        const Detached run = night({"/usr/bin/strace", "-o", "/dev/null", "-e", "trace=renameat,renameat2", "-e",
                                    "inject=renameat,renameat2:signal=KILL:when=" + std::to_string(step)});
        if (run.status != 128 + SIGKILL) {
            EXPECT_EQ(run.status, 0) << testing::PrintToString(run.out);
            break;
        }
        killedAt = step;
        const fs::path out = drives.root() / ("plain" + std::to_string(step));
        if (plainRestore(drives.a(), out) == 0) {
            const bool one = differences(first, out).empty() || differences(second, out).empty();
            EXPECT_TRUE(one) << "a chain of two nights";
        } else {
            EXPECT_FALSE(fs::exists(drives.a() / "backup.000")) << "a chain arj opens but cannot read";
        }
        // The next job finishes the swap-in: night 2's set at the top, night 1's among the earlier.
        fs::remove_all(drives.c() / "ARJTEMP.$00");
        ASSERT_EQ(night().status, 0);
        EXPECT_EQ(plainRestore(drives.a(), drives.root() / ("next" + std::to_string(step))), 0);
        EXPECT_EQ(differences(second, drives.root() / ("next" + std::to_string(step))), std::vector<std::string>{});
        ASSERT_FALSE(earlier().empty());
        const fs::path oldest = drives.a() / "backup.kept" / earlier().begin()->first;
        EXPECT_EQ(plainRestore(oldest, drives.root() / ("kept" + std::to_string(step))), 0);
        EXPECT_EQ(differences(first, drives.root() / ("kept" + std::to_string(step))), std::vector<std::string>{});
    }
    if (sanitizer) {
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
    EXPECT_GE(killedAt, 5) << "the swap-in's renames: the old set's volumes and record out, the new ones in";
}

// ---- The target the administrator meant ----------------------------------------------------------

struct Placement {
    const char* name;
    const char* folder;  // below the drives' folder, the target A:
    const char* line;    // with <A> for the target's host path
};

const Placement kPlacements[] = {
    {"AtTheTree", "c/WC30",
     "A:\\ (<A>) is the root directory C:\\WC30 itself: ARJ would read its own volumes. Choose a target outside the "
     "tree."},
    {"InsideTheTree", "c/WC30/BK",
     "A:\\ (<A>) lies inside the root directory C:\\WC30: ARJ would read its own volumes. Choose a target outside the "
     "tree."},
    {"HoldingTheTree", "c",
     "A:\\ (<A>) holds the root directory C:\\WC30: a set there would lie beside the tree it is to keep. Choose a "
     "target "
     "outside the tree."},
};

class TargetPlacement : public Medium, public testing::WithParamInterface<Placement> {};

TEST_P(TargetPlacement, IsRefusedBeforeArjAndBeforeAnyVolume) {
    const fs::path target = drives.root() / GetParam().folder;
    fs::create_directories(target);
    const Detached run = night({}, "C=" + drives.c().string() + ",A=" + target.string());
    EXPECT_EQ(run.status, 3) << testing::PrintToString(run.out);
    std::string line = GetParam().line;
    line.replace(line.find("<A>"), 3, fs::canonical(target).string());
    EXPECT_TRUE(said(run, line)) << line << "\n" << testing::PrintToString(run.out);
    EXPECT_FALSE(said(run, "Program execution will now be passed on to ARJ"));
    EXPECT_EQ(everythingIn(target).count(".tallowcap-new"), 0u);
    EXPECT_EQ(volumesIn(target), Files{});
    EXPECT_NE(log().find(line + "\r\n"), std::string::npos) << log();
    EXPECT_EQ(log().find("ARJ invoked."), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetPlacement, testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

// Sticks at a mount point: a scheduled night with none mounted writes nothing onto the host's disk
// beneath it, however the program knows that one belongs there; a first night onto a new stick, and
// sticks taken in turn, work as ever.
class Sticks : public Medium {
protected:
    void SetUp() override {
        Medium::SetUp();
        if (IsSkipped()) return;
        if (!testsupport::privateMountNamespace()) GTEST_SKIP() << "no mount namespace of the test's own";
        // The program's record of media, and the system's mount table, are the test's own here.
        ASSERT_EQ(::mount("tmpfs", "/var/lib", "tmpfs", 0, "size=1m,mode=0755"), 0);
        const fs::path fstab = drives.root() / "fstab";
        std::ofstream(fstab) << "# <file system> <mount point> <type> <options> <dump> <pass>\n";
        ASSERT_EQ(::mount(fstab.c_str(), "/etc/fstab", nullptr, MS_BIND, nullptr), 0);
    }
    void TearDown() override {
        ::umount2(drives.a().c_str(), MNT_DETACH);
        ::umount2("/etc/fstab", MNT_DETACH);
        ::umount2("/var/lib", MNT_DETACH);
    }
    void insertStick() { ASSERT_EQ(::mount("tmpfs", drives.a().c_str(), "tmpfs", 0, "size=8m,mode=0755"), 0); }
    void removeStick() { ASSERT_EQ(::umount2(drives.a().c_str(), MNT_DETACH), 0); }
};

TEST_F(Sticks, AStickOutOnAScheduledNightIsRefusedAndTheNextStickIsTaken) {
    insertStick();
    ASSERT_EQ(night().status, 0) << "a first night onto a new stick";
    removeStick();
    const Detached out = night();
    EXPECT_EQ(out.status, 3) << testing::PrintToString(out.out);
    const std::string a = fs::canonical(drives.a()).string();
    EXPECT_TRUE(said(out, "No medium is mounted at " + a +
                              ", where the last good night's set went, so A:\\ is the "
                              "bare folder of the host's disk; nothing was written."))
        << testing::PrintToString(out.out);
    EXPECT_TRUE(fs::is_empty(drives.a())) << "the bare mount point on the host's disk";
    // Another stick, new and empty, at the same place: taken as the first was.
    insertStick();
    const Detached next = night();
    EXPECT_EQ(next.status, 0) << testing::PrintToString(next.out);
    EXPECT_EQ(volumesIn(drives.a()).size(), 3u);
}

TEST_F(Sticks, AMountPointThatFstabNamesIsKnownOnTheFirstNight) {
    std::ofstream(drives.root() / "fstab", std::ios::app)
        << "LABEL=BACKUP " << fs::canonical(drives.a()).string() << " vfat noauto,user 0 0\n";
    const Detached run = night();
    EXPECT_EQ(run.status, 3) << testing::PrintToString(run.out);
    EXPECT_TRUE(said(run, "No medium is mounted at " + fs::canonical(drives.a()).string() +
                              ", where /etc/fstab mounts one, so A:\\ is the bare folder of the host's disk; nothing "
                              "was written."))
        << testing::PrintToString(run.out);
    EXPECT_TRUE(fs::is_empty(drives.a()));
    insertStick();
    EXPECT_EQ(night().status, 0);
}

// ---- Room --------------------------------------------------------------------------------------------

class Room : public Medium {
protected:
    void SetUp() override {
        Medium::SetUp();
        if (IsSkipped()) return;
        if (!testsupport::privateMountNamespace()) GTEST_SKIP() << "no mount namespace of the test's own";
    }
    void TearDown() override { ::umount2(drives.a().c_str(), MNT_DETACH); }
    void target(int kib) {
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
        ASSERT_EQ(::mount("tmpfs", drives.a().c_str(), "tmpfs", 0, options.c_str()), 0);
    }
};

TEST_F(Room, ATargetWithRoomForOneAndAHalfSetsIsADiskErrorAndKeepsTheSet) {
    target(1200);  // a set is about 900 KB
    ASSERT_EQ(night().status, 0);
    const Files before = volumesIn(drives.a());
    std::ofstream(wc30() / "tonight.dat") << "a second night";
    const Detached run = night();
    EXPECT_EQ(run.status, 4) << testing::PrintToString(run.out);
    EXPECT_TRUE(saidStarting(run, "A:\\ has no room for the new set beside the sets it must keep: "))
        << testing::PrintToString(run.out);
    EXPECT_TRUE(said(run, "The set already on A:\\ was left as it was."));
    EXPECT_EQ(volumesIn(drives.a()), before);
    EXPECT_FALSE(fs::exists(drives.a() / ".tallowcap-new"));
}

TEST_F(Room, TheOldestEarlierSetGivesWayForTheNewOne) {
    target(2200);  // room for two sets of about 900 KB, and a little
    for (int n = 1; n <= 4; ++n) {
        std::ofstream(wc30() / ("night" + std::to_string(n) + ".dat")) << "night " << n;
        const Detached run = night();
        ASSERT_EQ(run.status, 0) << "night " << n << testing::PrintToString(run.out);
    }
    // Nights 1 and 2 gave way; night 3's set is kept whole beside night 4's.
    const auto sets = earlier();
    ASSERT_EQ(sets.size(), 1u);
    const fs::path out = drives.root() / "kept";
    EXPECT_EQ(plainRestore(drives.a() / "backup.kept" / sets.begin()->first, out), 0);
    EXPECT_TRUE(fs::exists(out / "night3.dat"));
    EXPECT_FALSE(fs::exists(out / "night4.dat"));
}

TEST_F(Medium, TheBoundOnEarlierSetsKeepsTheNewestOnes) {
    for (int n = 1; n <= 4; ++n) {
        std::ofstream(wc30() / ("night" + std::to_string(n) + ".dat")) << "night " << n;
        const Detached run = night({}, "", {"--keep", "2"});
        ASSERT_EQ(run.status, 0) << "night " << n << testing::PrintToString(run.out) << run.err;
    }
    const auto sets = earlier();
    ASSERT_EQ(sets.size(), 2u);
    const fs::path older = drives.root() / "older", newer = drives.root() / "newer";
    EXPECT_EQ(plainRestore(drives.a() / "backup.kept" / sets.begin()->first, older), 0);
    EXPECT_EQ(plainRestore(drives.a() / "backup.kept" / std::next(sets.begin())->first, newer), 0);
    EXPECT_TRUE(fs::exists(older / "night2.dat") && !fs::exists(older / "night3.dat"));
    EXPECT_TRUE(fs::exists(newer / "night3.dat") && !fs::exists(newer / "night4.dat"));
}

}  // namespace

namespace {

// A board that stays online, over ten nights with the real arj and at most two earlier sets: its
// message base is written every few milliseconds while ARJ reads the tree (not on nights 3 and 7),
// and node files that exclude.lst leaves out come and go all the while. Every night puts its set at
// the top; the busy ones are warnings that name the message base, the quiet ones no warning at all,
// and the last quiet night's set stays among the earlier ones whatever the bound.
TEST_F(Medium, TenNightsOfABusyBoardEachPutACurrentSetAndKeepTheLastQuietOne) {
    std::ofstream(drives.c() / "exclude.lst") << "tempwork.bat\n*.tmp\n";
    fs::create_directories(wc30() / "MSGS");
    std::ofstream(wc30() / "MSGS" / "AREA1.DAT") << "the first message\r\n";
    std::map<int, fs::path> quiet;  // a quiet night's tree, as it was
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE("night " + std::to_string(n));
        const bool busy = n != 3 && n != 7;
        std::atomic<bool> done{false};
        std::thread board([&] {
            for (int i = 0; !done; ++i) {
                if (busy) std::ofstream(wc30() / "MSGS" / "AREA1.DAT", std::ios::app) << "message " << i << "\r\n";
                const fs::path node = wc30() / "MSGS" / ("NODE" + std::to_string(i % 3) + ".tmp");
                if (i % 2 == 0) {
                    std::ofstream(node) << "node in use";
                } else {
                    fs::remove(node);
                }
                std::this_thread::sleep_for(2ms);
            }
        });
        const Detached run = night({}, "", {"--keep", "2"});
        done = true;
        board.join();
        const std::string change =
            "C:\\WC30\\MSGS\\AREA1.DAT changed while ARJ read the tree, so the new set may not hold it whole.";
        EXPECT_EQ(run.status, busy ? 1 : 0) << testing::PrintToString(run.out);
        EXPECT_EQ(said(run, change), busy) << testing::PrintToString(run.out);
        EXPECT_FALSE(saidStarting(run, "C:\\WC30\\MSGS changed")) << "the node files are no part of the set";
        // Tonight's set is the current one, whole.
        const fs::path out = drives.root() / ("night" + std::to_string(n));
        EXPECT_EQ(plainRestore(drives.a(), out), 0);
        EXPECT_TRUE(fs::exists(out / "MSGS" / "AREA1.DAT"));
        if (!busy) {
            for (const auto& entry : fs::directory_iterator(wc30() / "MSGS"))
                if (entry.path().extension() == ".tmp") fs::remove(entry.path());
            quiet[n] = keepTree("quiet" + std::to_string(n));
        }
        // The earlier sets: the bound's two newest, and, on a busy night, the last quiet night's where
        // it is older than those.
        const auto sets = earlier();
        const int lastQuiet = n > 7 ? 7 : n > 3 ? 3 : 0;
        const bool extra = busy && lastQuiet != 0 && n - lastQuiet > 2;
        EXPECT_EQ(static_cast<int>(sets.size()), std::min(n - 1, 2) + (extra ? 1 : 0));
        if (lastQuiet != 0 && n > lastQuiet && (extra || n - lastQuiet <= 2)) {
            // One of them is the last quiet night's set, and it gives that night's tree back.
            bool found = false;
            for (const auto& [name, volumes] : sets) {
                const fs::path back = drives.root() / ("kept" + std::to_string(n) + "-" + name);
                if (plainRestore(drives.a() / "backup.kept" / name, back) != 0) continue;
                std::vector<std::string> diff = differences(quiet[lastQuiet], back);
                std::erase_if(diff, [](const std::string& d) { return d.find(".tmp") != std::string::npos; });
                found = found || diff.empty();
            }
            EXPECT_TRUE(found) << "night " << lastQuiet << "'s set";
        }
    }
}

}  // namespace
