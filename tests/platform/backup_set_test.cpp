// A backup's new set: made apart in a fresh folder that stands in for the target drive, swapped in
// whole, and what an earlier job left half-way settled before the next job uses the drive.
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
    // The target's top folder: each name and what it holds.
    std::map<std::string, std::string> top() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(tmp / "a"))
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
};

TEST_F(BackupSet, TheArchiverWritesApartAndTheWholeSetTakesTheOldOnesPlace) {
    oldVolume("backup.000", "old 0");
    oldVolume("backup.001", "old 1");
    oldVolume("BACKUP.002", "old 2");  // another spelling of the old set's last volume
    tmp.writeFile("a/notes.txt", "the user's own");
    {
        dos::NewSet set('A', "backup");
        EXPECT_EQ(dos::hostArgument("A:\\backup.000").text, host("a/.tallowcap-new/backup.000").string());
        archiverWrites("backup.000", "new 0");
        archiverWrites("backup.001", "new 1");
        // Until the swap-in the old set is untouched.
        EXPECT_EQ(tmp.readFile(tmp / "a/backup.001"), "old 1");
        set.swapIn();
        EXPECT_EQ(set.volumeCount(), 2);
    }
    const std::map<std::string, std::string> expected = {
        {"backup.000", "new 0"}, {"backup.001", "new 1"}, {"notes.txt", "the user's own"}};
    EXPECT_EQ(top(), expected);
    EXPECT_EQ(dos::hostArgument("A:\\backup.000").text, host("a/backup.000").string()) << "the drive is itself again";
}

TEST_F(BackupSet, ASetThatIsNotSwappedInLeavesTheOldSetAsItWas) {
    oldVolume("backup.000", "old 0");
    {
        dos::NewSet set('A', "backup");
        archiverWrites("backup.000", "half a volume");
    }
    EXPECT_EQ(top(), (std::map<std::string, std::string>{{"backup.000", "old 0"}}));
}

// What an earlier job left in the folder of its new set, and what the next job makes of it.
struct Leftover {
    const char* name;
    std::map<std::string, std::string> folder;  // the new set's folder: name and bytes
    std::map<std::string, std::string> after;   // the target's top once settled
};

const Leftover kLeftovers[] = {
    // Killed while ARJ wrote: no marker, so nothing of it was the set; it goes.
    {"AJobKilledWhileArjWrote",
     {{"backup.000", "new 0"}},
     {{"backup.000", "old 0"}, {"backup.001", "old 1"}, {"backup.002", "old 2"}}},
    // Killed during its swap-in, after the marker and the first rename: the next job finishes it.
    {"AJobKilledDuringItsSwapIn",
     {{"swap-in", "tallowcap new set\nSINCE 0\nbackup.000\nbackup.001\n"}, {"backup.001", "new 1"}},
     {{"backup.000", "new 0"}, {"backup.001", "new 1"}}},
    // A marker cut short was never finished: the swap-in had not begun.
    {"AMarkerCutShort",
     {{"swap-in", "tallowcap new set\nSINCE 0\nback"}, {"backup.000", "new 0"}},
     {{"backup.000", "old 0"}, {"backup.001", "old 1"}, {"backup.002", "old 2"}}},
};

class Leftovers : public BackupSet, public ::testing::WithParamInterface<Leftover> {};

TEST_P(Leftovers, AreSettledBeforeTheNextJobUsesTheDrive) {
    const Leftover& c = GetParam();
    oldVolume("backup.001", "old 1");
    oldVolume("backup.002", "old 2");
    // A swap-in that began had renamed its first volume already; otherwise the old one is there.
    if (c.folder.count("swap-in") && c.folder.at("swap-in").ends_with("\n")) {
        tmp.writeFile("a/backup.000", "new 0");
    } else {
        oldVolume("backup.000", "old 0");
    }
    // The job began after the old set was written (SINCE in its marker).
    const std::string since = std::to_string(::time(nullptr) + 10);
    for (auto [name, bytes] : c.folder) {
        if (const std::size_t at = bytes.find("SINCE"); at != std::string::npos) bytes.replace(at, 5, since);
        tmp.writeFile("a/.tallowcap-new/" + name, bytes);
    }
    dos::settleSet('A', "backup");
    EXPECT_EQ(top(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, Leftovers, ::testing::ValuesIn(kLeftovers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupSet, AFileOrLinkAtTheFolderNameGoesAndWhatItLeadsToStays) {
    tmp.writeFile("outside/kept", "outside");
    fs::create_directory_symlink(tmp / "outside", tmp / "a/.tallowcap-new");
    dos::settleSet('A', "backup");
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "a/.tallowcap-new")));
    EXPECT_EQ(tmp.readFile(tmp / "outside/kept"), "outside");
}

TEST_F(BackupSet, AnotherUsersFolderAtTheNameIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    tmp.writeFile("a/.tallowcap-new/backup.000", "theirs");
    ASSERT_EQ(::chown((tmp / "a/.tallowcap-new").c_str(), 65534, 65534), 0);
    try {
        dos::NewSet set('A', "backup");
        ADD_FAILURE() << "a set was made beside another user's folder";
    } catch (const dos::DosError& error) {
        EXPECT_EQ(error.number(), 75);
    }
    EXPECT_EQ(tmp.readFile(tmp / "a/.tallowcap-new/backup.000"), "theirs");
}

}  // namespace
