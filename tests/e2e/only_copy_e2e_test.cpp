// The set on the target is the user's only copy: night after night of scheduled backups onto one
// target, with the real arj, leave one whole set of the last good night there, and a night that fails
// leaves the set before it exactly as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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
using namespace std::chrono_literals;

class OnlyCopy : public testing::Test {
protected:
    void SetUp() override {
        if (!realArchiverAvailable()) GTEST_SKIP() << "arj is not on PATH";
        makeTree(wc30(), {.files = 24, .binaryBytes = 900000, .seed = 11});
        std::ofstream(drives.c() / "exclude.lst") << "tempwork.bat\n";
    }

    fs::path wc30() const { return drives.c() / "WC30"; }

    // One night's scheduled backup in 360 KB volumes, each question answered as `answers` says.
    Detached night(const std::string& answers = std::string(20, 'y')) {
        std::string lines;
        for (char answer : answers) lines += std::string(1, answer) + "\n";
        return runDetached(drives, {.args = {"--yes", "C:\\WC30", "A", "360"}, .realArchiver = true, .answers = lines});
    }

    // A set's volumes in a folder (the target's top, or an earlier set's): each name and its bytes.
    static std::map<std::string, std::string> volumesIn(const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.size() == 10 && name.rfind("backup.", 0) == 0 && name != "backup.set")
                files[name] = readBytes(entry.path());
        }
        return files;
    }
    std::map<std::string, std::string> target() const { return volumesIn(drives.a()); }
    // The earlier nights' sets on the target: each folder's name and its volumes.
    std::map<std::string, std::map<std::string, std::string>> earlier() const {
        std::map<std::string, std::map<std::string, std::string>> sets;
        if (!fs::exists(drives.a() / "backup.kept")) return sets;
        for (const auto& entry : fs::directory_iterator(drives.a() / "backup.kept"))
            sets[entry.path().filename().string()] = volumesIn(entry.path());
        return sets;
    }

    // What the set in a folder (by default the target's top) gives back, restored by arj on its own
    // into a fresh folder.
    fs::path restoreSet(const std::string& name, const fs::path& from = {}) const {
        const fs::path out = drives.root() / name;
        fs::create_directories(out);
        const std::string command = "cd '" + (from.empty() ? drives.a() : from).string() +
                                    "' && arj x -v -y backup.000 '" + out.string() + "/' </dev/null >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }

    // The tree as it is now, kept for comparing with a restore later.
    fs::path keepTree(const std::string& name) const {
        const fs::path copy = drives.root() / name;
        fs::copy(wc30(), copy, fs::copy_options::recursive);
        return copy;
    }

    void expectRestoresTo(const fs::path& tree, const std::string& name, const fs::path& from = {}) const {
        const fs::path restored = restoreSet(name, from);
        EXPECT_EQ(treeDifferences(tree, restored, {"backup.log", "tempwork.bat"}), std::vector<std::string>{});
    }

    std::vector<std::string> volumes() const {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : target()) names.push_back(name);
        return names;
    }

    Drives drives;
};

TEST_F(OnlyCopy, NightsWithDeletionsKeepEachSetAndAFailingNightLeavesThemAsTheyWere) {
    // Night 1: three volumes.
    Detached run = night();
    ASSERT_EQ(run.status, 0) << run.err << testing::PrintToString(run.out);
    const std::vector<std::string> three = {"backup.000", "backup.001", "backup.002"};
    EXPECT_EQ(volumes(), three);
    // ARJ's progress redraws are collapsed: its lines as a mail shows them, no control codes.
    for (const std::string& line : run.out) EXPECT_EQ(line.find_first_of("\b\r\a\x1b"), std::string::npos) << line;
    const fs::path first = keepTree("night1");
    expectRestoresTo(first, "restored1");

    // Night 2: a file deleted and the largest one gone, so the set is one volume shorter; the deleted
    // file does not come back, and night 1's set, third volume and all, is kept among the earlier.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(wc30()))
        if (entry.is_regular_file() && entry.path().filename() != "backup.log") files.push_back(entry.path());
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return fs::file_size(a) != fs::file_size(b) ? fs::file_size(a) > fs::file_size(b) : a < b;
    });
    ASSERT_GE(files.size(), 4u);
    fs::remove(files[0]);
    fs::remove(files[3]);
    run = night();
    ASSERT_EQ(run.status, 0) << run.err << testing::PrintToString(run.out);
    const fs::path second = keepTree("night2");
    EXPECT_EQ(volumes(), std::vector<std::string>(three.begin(), three.end() - 1));
    expectRestoresTo(second, "restored2");
    const std::map<std::string, std::string> good = target();
    const auto goodEarlier = earlier();
    ASSERT_EQ(goodEarlier.size(), 1u);
    EXPECT_EQ(goodEarlier.begin()->second.size(), 3u);
    expectRestoresTo(first, "restored1again", drives.a() / "backup.kept" / goodEarlier.begin()->first);

    // Night 3 fails: more data than before, and the input ends at the second volume question. The
    // medium holds night 2's set, byte for byte, and nothing of night 3's.
    std::ofstream(wc30() / "new.dat", std::ios::binary) << std::string(400000, 'n');
    makeTree(wc30() / "MORE", {.files = 6, .binaryBytes = 500000, .seed = 12});
    run = night("y");
    EXPECT_EQ(run.status, 3) << run.err << testing::PrintToString(run.out);
    ASSERT_FALSE(run.out.empty());
    // The report says that the set stays, and when it was made.
    const auto at = std::find(run.out.begin(), run.out.end(), "The set already on A:\\ was left as it was.");
    ASSERT_NE(at, run.out.end()) << testing::PrintToString(run.out);
    ASSERT_NE(at + 1, run.out.end());
    EXPECT_EQ(*(at + 1), "It was made at hh:mm:ss on mm-dd-yyyy, earlier the same day.");
    EXPECT_EQ(target(), good);
    EXPECT_EQ(earlier(), goodEarlier);
    expectRestoresTo(second, "restored3");

    // Night 4: one more file deleted; the restore gives exactly this night's tree.
    fs::remove(files[5]);
    run = night();
    ASSERT_EQ(run.status, 0) << run.err << testing::PrintToString(run.out);
    const fs::path fourth = keepTree("night4");
    expectRestoresTo(fourth, "restored4");
    EXPECT_FALSE(fs::exists(drives.a() / ".tallowcap-new"));
    // Nights 1 and 2 are kept, each whole; the failed night left nothing.
    const auto sets = earlier();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets.begin()->second.size(), 3u);
    EXPECT_EQ(std::next(sets.begin())->second, good);
    // The set is private to the user who made it, whatever the caller's umask.
    for (const std::string& name : volumes()) {
        struct stat st {};
        ASSERT_EQ(::stat((drives.a() / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

// Media changed at ARJ's question for the next volume, as a user with removable disks does it: the
// target's folder is a mount point, the first medium is unmounted (lazily: the program still holds
// it) and another one is mounted there before the answer. Each medium's part is read back and put
// in place before ARJ goes on.
class ChangedMedia : public OnlyCopy {
protected:
    void SetUp() override {
        OnlyCopy::SetUp();
        if (IsSkipped()) return;
        if (!testsupport::privateMountNamespace()) GTEST_SKIP() << "no mount namespace of the test's own";
        ASSERT_TRUE(mountMedium());
    }
    void TearDown() override {
        for (int fd : media) ::close(fd);
        ::umount2(drives.a().c_str(), MNT_DETACH);
    }
    // A fresh medium at the target; the one before stays readable through a descriptor.
    bool mountMedium() {
        if (::mount("tmpfs", drives.a().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755") != 0) return false;
        media.push_back(::open(drives.a().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        return true;
    }
    std::vector<std::string> namesOn(std::size_t medium) const {
        std::vector<std::string> names;
        const fs::path top = "/proc/self/fd/" + std::to_string(media[medium]);
        for (const auto& entry : fs::directory_iterator(top)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path onMedium(std::size_t medium, const std::string& name) const {
        return fs::path("/proc/self/fd/" + std::to_string(media[medium])) / name;
    }
    // An unattended backup through the terminal, each question answered as `decide` says.
    int backupWith(const ArchiverAnswers& answers) {
        auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "360"}, .archiver = Archiver::Real});
        EXPECT_TRUE(term->waitForText("Ok to continue? [", kScreenWait)) << term->screenDump();
        term->sendKeys("y");
        const JobOutcome outcome = finishJob(*term, answers);
        EXPECT_TRUE(outcome.completed) << term->screenDump();
        term->sendKeys(keys::Enter);
        return term->waitForExit(kScreenWait).value_or(-1);
    }

    std::vector<int> media;
};

TEST_F(ChangedMedia, AnotherMediumAtTheQuestionTakesTheRestInPlace) {
    std::ofstream(drives.a() / "backup.000") << "an old set's first volume";
    std::ofstream(drives.a() / "backup.001") << "an old set's second volume";
    const int status = backupWith({.decide = [this](std::size_t n, const std::string&) -> std::optional<std::string> {
        if (n == 0) {
            ::umount2(drives.a().c_str(), MNT_DETACH);
            EXPECT_TRUE(mountMedium());
            // A person answers a moment later, once the program has seen the new medium.
            const auto until = std::chrono::steady_clock::now() + kScreenWait;
            while (!fs::is_directory(drives.a() / ".tallowcap-new") && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }});
    EXPECT_EQ(status, 0);
    // The first medium holds the first volume in place, and the old set among the earlier ones; the
    // second the rest, made apart there too.
    EXPECT_EQ(namesOn(0), (std::vector<std::string>{"backup.000", "backup.kept", "backup.set"}));
    EXPECT_EQ(namesOn(1), (std::vector<std::string>{"backup.001", "backup.002", "backup.set"}));
    std::vector<std::string> old;
    for (const auto& set : fs::directory_iterator(onMedium(0, "backup.kept")))
        for (const char* name : {"backup.000", "backup.001"}) old.push_back(readBytes(set.path() / name));
    EXPECT_EQ(old, (std::vector<std::string>{"an old set's first volume", "an old set's second volume"}));
    // Both media together give the tree back.
    const fs::path together = drives.root() / "together";
    fs::create_directories(together);
    fs::copy_file(onMedium(0, "backup.000"), together / "backup.000");
    for (const char* name : {"backup.001", "backup.002"}) fs::copy_file(onMedium(1, name), together / name);
    const fs::path out = drives.root() / "out";
    fs::create_directories(out);
    const std::string command =
        "cd '" + together.string() + "' && arj x -v -y backup.000 '" + out.string() + "/' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(treeDifferences(wc30(), out, {"backup.log", "tempwork.bat"}), std::vector<std::string>{});
}

// A medium changed while the archiver still writes to it (an arj that holds a volume open) cannot
// hold its part whole: the archiver is ended, and the job says why.
TEST_F(ChangedMedia, AMediumTakenWhileTheArchiverWritesToItIsNoSuccess) {
    std::ofstream(drives.a() / "backup.000") << "an old set's first volume";
    const fs::path bin = drives.root() / "bin", writing = drives.root() / "writing";
    fs::create_directories(bin);
    std::ofstream(bin / "arj") << "#!/bin/sh\n[ \"$1\" = a ] || exec /usr/bin/arj \"$@\"\n"
                               << "exec 3>\"$(dirname \"$2\")/backup.000\"; printf X >&3; touch '" << writing.string()
                               << "'; sleep 30\n";
    fs::permissions(bin / "arj", fs::perms::owner_all);
    std::thread user([&] {
        const auto until = std::chrono::steady_clock::now() + kScreenWait;
        while (!fs::exists(writing) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        ::umount2(drives.a().c_str(), MNT_DETACH);
        mountMedium();
    });
    const Detached run =
        runDetached(drives, {.args = {"--yes", "C:\\WC30", "A", "360"},
                             .realArchiver = true,
                             .answers = "y\ny\n",
                             .launcher = {"/usr/bin/env", "PATH=" + bin.string() + ":" + plainPath()}});
    user.join();
    EXPECT_EQ(run.status, 4) << testing::PrintToString(run.out);
    const std::string a = fs::canonical(drives.a()).string();
    EXPECT_NE(
        std::find(run.out.begin(), run.out.end(), "A medium was taken from " + a + " while the archiver wrote to it."),
        run.out.end())
        << testing::PrintToString(run.out);
    EXPECT_EQ(readBytes(onMedium(0, "backup.000")), "an old set's first volume");
}

TEST_F(ChangedMedia, AMediumThatVanishedTakesNothingOntoTheHostsDisk) {
    std::ofstream(drives.a() / "backup.000") << "an old set's first volume";
    const int status = backupWith({.decide = [this](std::size_t n, const std::string&) -> std::optional<std::string> {
        if (n == 0) ::umount2(drives.a().c_str(), MNT_DETACH);  // and nothing mounted in its place
        return n == 0 ? std::nullopt : std::optional<std::string>("n");
    }});
    EXPECT_NE(status, 0);
    EXPECT_TRUE(fs::is_empty(drives.a())) << "the bare mount point on the host's disk";
    EXPECT_EQ(namesOn(0), std::vector<std::string>{"backup.000"});
    EXPECT_EQ(readBytes(onMedium(0, "backup.000")), "an old set's first volume");
}

// Success is said only once it is on the medium: the volumes, the folders of the set and the log
// are synced before the program ends, as strace sees the run.
TEST_F(OnlyCopy, EveryVolumeTheTargetAndTheLogAreSynced) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "needs strace (tools/install-deps.sh installs it)";
    const fs::path trace = drives.root() / "sync.trace";
    // A sanitizer's leak check cannot run under a tracer, and would end the run with status 1.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string saved = sanitizer ? sanitizer : "";
    setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    const Detached run = runDetached(drives, {.args = {"--yes", "C:\\WC30", "A", "360"},
                                              .realArchiver = true,
                                              .answers = "y\ny\ny\ny\ny\ny\n",
                                              .launcher = {"/usr/bin/strace", "-f", "-y", "-e",
                                                           "trace=fsync,fdatasync,syncfs", "-o", trace.string()}});
    if (sanitizer) {
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
    std::string out;
    for (const std::string& line : run.out) out += line + "\n";
    ASSERT_EQ(run.status, 0) << out;
    const std::string synced = readBytes(trace);
    const std::string a = fs::canonical(drives.a()).string();
    for (const std::string& place :
         {a + "/.tallowcap-new/backup.000", a + "/.tallowcap-new/backup.001", a + "/.tallowcap-new/backup.002",
          a + "/.tallowcap-new", a + "/.tallowcap-new/swap-in", a, fs::canonical(wc30()).string() + "/backup.log"})
        EXPECT_NE(synced.find("<" + place + ">) = 0"), std::string::npos) << place << "\n" << synced;
}

}  // namespace
