// A backup's new set: made apart in a fresh folder that the archiver reaches through the job's own
// descriptor, swapped in whole with the set it replaces kept among the earlier nights', and what an
// earlier job left half-way settled before the next job uses the drive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/backup_set.h"
#include "platform/dos_error.h"
#include "platform/program_arguments.h"
#include "tests/platform/drive_fixture.h"

namespace fs = std::filesystem;

namespace {

class BackupSet : public DriveFixture {
protected:
    // A folder's names and what each holds ("(folder)" for a folder), below the target's top.
    std::map<std::string, std::string> folder(const std::string& below = "") const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(tmp / "a" / below))
            files[entry.path().filename().string()] = entry.is_directory() ? "(folder)" : tmp.readFile(entry.path());
        return files;
    }
    // Files of a set that was there before the job.
    void oldVolume(const std::string& name, const std::string& bytes) { tmp.writeFile("a/" + name, bytes); }
    // What an archiver writes through the drive's name while the new set stands in for it.
    void archiverWrites(const std::string& name, const std::string& bytes) {
        const dos::HostArgument host = dos::hostArgument("A:\\" + name);
        ASSERT_EQ(host.status, dos::HostArgument::Status::Ok);
        std::ofstream(host.text) << bytes;
    }
    static dos::SetRecord record(time_t made, bool unchanged = true) { return {{made, 0}, unchanged, 0}; }
    // A set's record as the program writes it.
    static std::string recordText(time_t made, bool unchanged = true, int nights = 0) {
        return "tallowcap set\nmade " + std::to_string(made) + " 0\nunchanged " + (unchanged ? "1" : "0") +
               "\nnights-without " + std::to_string(nights) + "\n";
    }
    // The name an earlier set made at that moment gets.
    static std::string keptName(time_t made) {
        char text[32];
        struct tm local {};
        ::localtime_r(&made, &local);
        std::strftime(text, sizeof text, "%Y-%m-%d_%H%M%S", &local);
        return text;
    }
    // One night: a new set of `volumes` volumes, each "night N volume V", swapped in.
    void night(int n, int volumes, dos::KeepRule keep = {}, bool unchanged = true) {
        dos::NewSet set('A', "backup", keep);
        for (int v = 0; v < volumes; ++v)
            archiverWrites("backup.00" + std::to_string(v),
                           "night " + std::to_string(n) + " volume " + std::to_string(v));
        set.swapIn(record(1767000000 + n * 86400, unchanged));
    }
};

TEST_F(BackupSet, TheArchiverWritesThroughTheJobsDescriptorAndTheCurrentSetJoinsTheEarlierOnes) {
    oldVolume("backup.000", "old 0");
    oldVolume("backup.001", "old 1");
    oldVolume("BACKUP.002", "old 2");  // another spelling of the old set's last volume
    oldVolume("backup.set", recordText(1767000000));
    tmp.writeFile("a/notes.txt", "the user's own");
    {
        dos::NewSet set('A', "backup", {});
        EXPECT_TRUE(set.hadSet());
        const std::string through = dos::hostArgument("A:\\backup.000").text;
        EXPECT_EQ(through.rfind("/proc/" + std::to_string(::getpid()) + "/fd/", 0), 0u) << through;
        archiverWrites("backup.000", "new 0");
        archiverWrites("backup.001", "new 1");
        // Until the swap-in the old set is untouched; the new one is in the job's folder.
        EXPECT_EQ(tmp.readFile(tmp / "a/backup.001"), "old 1");
        EXPECT_EQ(tmp.readFile(tmp / "a/.tallowcap-new/backup.001"), "new 1");
        set.swapIn(record(1767086400));
        EXPECT_EQ(set.volumeCount(), 2);
    }
    const std::map<std::string, std::string> top = {{"backup.000", "new 0"},
                                                    {"backup.001", "new 1"},
                                                    {"backup.set", recordText(1767086400)},
                                                    {"backup.kept", "(folder)"},
                                                    {"notes.txt", "the user's own"}};
    EXPECT_EQ(folder(), top);
    const std::map<std::string, std::string> kept = {{"backup.000", "old 0"},
                                                     {"backup.001", "old 1"},
                                                     {"BACKUP.002", "old 2"},
                                                     {"backup.set", recordText(1767000000)}};
    EXPECT_EQ(folder("backup.kept/" + keptName(1767000000)), kept);
    EXPECT_EQ(dos::hostArgument("A:\\backup.000").text, host("a/backup.000").string()) << "the drive is itself again";
}

TEST_F(BackupSet, ASetThatIsNotSwappedInLeavesTheOldSetAsItWas) {
    oldVolume("backup.000", "old 0");
    {
        dos::NewSet set('A', "backup", {});
        archiverWrites("backup.000", "half a volume");
    }
    EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"backup.000", "old 0"}}));
}

TEST_F(BackupSet, AFolderMovedDuringTheJobTakesTheVolumesAndIsNoSuccess) {
    oldVolume("backup.000", "old 0");
    dos::NewSet set('A', "backup", {});
    // The target's owner moves the job's folder away and puts one of their own at its name.
    fs::rename(tmp / "a/.tallowcap-new", tmp / "a/moved");
    tmp.makeDir("a/.tallowcap-new");
    archiverWrites("backup.000", "new 0");
    EXPECT_EQ(tmp.readFile(tmp / "a/moved/backup.000"), "new 0") << "the volume went where the job holds it";
    EXPECT_FALSE(fs::exists(tmp / "a/.tallowcap-new/backup.000"));
    try {
        set.swapIn(record(1767086400));
        ADD_FAILURE() << "a moved set was put in place";
    } catch (const dos::DosError& error) {
        EXPECT_NE(std::string(error.what()).find("the set is in " + host("a/moved").string()), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(tmp.readFile(tmp / "a/backup.000"), "old 0");
}

TEST_F(BackupSet, EarlierSetsBeyondTheBoundGoAndTheLastUnchangedOneStays) {
    night(1, 2);
    night(2, 1);
    night(3, 1, {.earlier = 1});
    // Night 1's set went, night 2's stays as the one earlier set.
    EXPECT_EQ(folder("backup.kept"),
              (std::map<std::string, std::string>{{keptName(1767000000 + 2 * 86400), "(folder)"}}));
    EXPECT_EQ(tmp.readFile(tmp / "a/backup.000"), "night 3 volume 0");
    // Two nights whose tree changed: night 3's set, the last unchanged one, stays beyond the bound.
    night(4, 1, {.earlier = 1}, false);
    night(5, 1, {.earlier = 1}, false);
    EXPECT_EQ(folder("backup.kept"),
              (std::map<std::string, std::string>{{keptName(1767000000 + 3 * 86400), "(folder)"},
                                                  {keptName(1767000000 + 4 * 86400), "(folder)"}}));
    // An unchanged night again: the bound alone counts.
    night(6, 1, {.earlier = 1});
    EXPECT_EQ(folder("backup.kept"),
              (std::map<std::string, std::string>{{keptName(1767000000 + 5 * 86400), "(folder)"}}));
    EXPECT_EQ(folder("backup.kept/" + keptName(1767000000 + 5 * 86400)),
              (std::map<std::string, std::string>{{"backup.000", "night 5 volume 0"},
                                                  {"backup.set", recordText(1767000000 + 5 * 86400, false)}}));
}

TEST_F(BackupSet, NoEarlierSetsAreKeptWhenTheBoundIsNone) {
    night(1, 2);
    night(2, 1, {.earlier = 0});
    EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"backup.000", "night 2 volume 0"},
                                                            {"backup.set", recordText(1767000000 + 2 * 86400)}}));
}

// What an earlier job left in the folder of its new set, and what the next job makes of it.
struct Leftover {
    const char* name;
    std::map<std::string, std::string> folder;  // the new set's folder: name and bytes
    std::map<std::string, std::string> after;   // the target's top once settled ("" = refused, as it was)
};

const Leftover kLeftovers[] = {
    // Killed while ARJ wrote: no marker, so nothing of it was the set; it goes.
    {"AJobKilledWhileArjWrote",
     {{"made", "tallowcap new set\n"}, {"backup.000", "new 0"}},
     {{"backup.000", "old 0"}, {"backup.001", "old 1"}}},
    // Killed before the folder was marked as the program's: it is empty, and goes.
    {"AJobKilledBeforeItMarkedItsFolder", {}, {{"backup.000", "old 0"}, {"backup.001", "old 1"}}},
    // A marker cut short was never finished: the swap-in had not begun.
    {"AMarkerCutShort",
     {{"made", "tallowcap new set\n"},
      {"swap-in", "tallowcap swap-in 2\nkept -\nfile 1 back"},
      {"backup.000", "new 0"}},
     {{"backup.000", "old 0"}, {"backup.001", "old 1"}}},
    // A folder the program did not make (a stick's lost+found renamed to the name): refused, and
    // nothing in it is touched.
    {"AFolderOfOtherFiles", {{"#12345", "someone's data"}, {"backup.000", "theirs"}}, {}},
    {"AFolderWithoutTheMark", {{"backup.000", "theirs"}}, {}},
};

class Leftovers : public BackupSet, public ::testing::WithParamInterface<Leftover> {};

TEST_P(Leftovers, AreSettledBeforeTheNextJobUsesTheDrive) {
    const Leftover& c = GetParam();
    oldVolume("backup.000", "old 0");
    oldVolume("backup.001", "old 1");
    tmp.makeDir("a/.tallowcap-new");
    for (const auto& [name, bytes] : c.folder) tmp.writeFile("a/.tallowcap-new/" + name, bytes);
    if (c.after.empty()) {
        EXPECT_THROW(dos::settleSet('A', "backup"), dos::DosError);
        EXPECT_EQ(folder(".tallowcap-new"), c.folder);
        return;
    }
    dos::settleSet('A', "backup");
    EXPECT_EQ(folder(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, Leftovers, ::testing::ValuesIn(kLeftovers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupSet, ALinkAtTheFolderNameGoesAndWhatItLeadsToStays) {
    tmp.writeFile("outside/kept", "outside");
    fs::create_directory_symlink(tmp / "outside", tmp / "a/.tallowcap-new");
    dos::settleSet('A', "backup");
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "a/.tallowcap-new")));
    EXPECT_EQ(tmp.readFile(tmp / "outside/kept"), "outside");
}

TEST_F(BackupSet, AFileAtTheFolderNameIsRefusedAndStays) {
    tmp.writeFile("a/.tallowcap-new", "someone's file");
    EXPECT_THROW(dos::settleSet('A', "backup"), dos::DosError);
    EXPECT_EQ(tmp.readFile(tmp / "a/.tallowcap-new"), "someone's file");
}

TEST_F(BackupSet, AnotherUsersFolderAtTheNameIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    tmp.writeFile("a/.tallowcap-new/made", "tallowcap new set\n");
    tmp.writeFile("a/.tallowcap-new/backup.000", "theirs");
    ASSERT_EQ(::chown((tmp / "a/.tallowcap-new").c_str(), 65534, 65534), 0);
    try {
        dos::NewSet set('A', "backup", {});
        ADD_FAILURE() << "a set was made beside another user's folder";
    } catch (const dos::DosError& error) {
        EXPECT_EQ(error.number(), 75);
    }
    EXPECT_EQ(tmp.readFile(tmp / "a/.tallowcap-new/backup.000"), "theirs");
}

TEST_F(BackupSet, ANightWithoutANewSetIsCountedInTheRecord) {
    oldVolume("backup.000", "old 0");
    oldVolume("backup.set", recordText(1767000000, true, 2));
    {
        dos::NewSet set('A', "backup", {});
        EXPECT_EQ(set.countNightWithout()->nightsWithout, 3);
    }
    EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"backup.000", "old 0"},
                                                            {"backup.set", recordText(1767000000, true, 3)}}));
}

}  // namespace
