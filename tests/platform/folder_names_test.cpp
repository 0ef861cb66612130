#include "platform/folder_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class FolderNames : public ::testing::Test {
protected:
    void SetUp() override {
        tmp.makeDir("f");
        folder = dos::UniqueFd(::open((tmp / "f").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder);
    }

    // Gives the folder a modification time of 2001-01-01, as its owner can with `touch -d`.
    void setFolderTimeBack() const {
        const timespec times[2] = {{978307200, 0}, {978307200, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "f").c_str(), times, 0), 0);
    }

    TempDir tmp;
    dos::UniqueFd folder;
};

// The owner can set a folder's modification time back after adding or removing a name; the next
// lookup still sees the folder as it is.
TEST_F(FolderNames, ATimeSetBackHidesNoSpellingMadeOrRemoved) {
    tmp.writeFile("f/bAcKuP.lOg", "");
    setFolderTimeBack();
    EXPECT_EQ(dos::spellingIn(folder.get(), "BACKUP.LOG"), "bAcKuP.lOg");

    tmp.writeFile("f/Backup.Log", "");
    setFolderTimeBack();
    EXPECT_EQ(dos::spellingIn(folder.get(), "BACKUP.LOG"), "Backup.Log");
    EXPECT_EQ(dos::spellingsIn(folder.get(), "backup.log"), (std::vector<std::string>{"Backup.Log", "bAcKuP.lOg"}));

    fs::remove(tmp / "f/Backup.Log");
    setFolderTimeBack();
    EXPECT_EQ(dos::spellingIn(folder.get(), "BACKUP.LOG"), "bAcKuP.lOg");
    fs::remove(tmp / "f/bAcKuP.lOg");
    setFolderTimeBack();
    EXPECT_EQ(dos::spellingIn(folder.get(), "BACKUP.LOG"), std::nullopt);
}

// Among thousands of other names (many reads of the folder's entries), every spelling is found,
// in byte order; the upper- and the lower-case spelling are a lookup each and read nothing.
TEST_F(FolderNames, SpellingsAmongManyEntriesComeInByteOrder) {
    for (int i = 0; i < 3000; ++i) tmp.writeFile("f/entry" + std::to_string(i) + ".dat", "");
    tmp.writeFile("f/bAcKuP.lOg", "");
    tmp.writeFile("f/Backup.Log", "");
    tmp.writeFile("f/BaCkUp.LoG", "");
    EXPECT_EQ(dos::spellingIn(folder.get(), "backup.log"), "BaCkUp.LoG");
    EXPECT_EQ(dos::spellingsIn(folder.get(), "Backup.log"),
              (std::vector<std::string>{"BaCkUp.LoG", "Backup.Log", "bAcKuP.lOg"}));
    EXPECT_EQ(dos::spellingIn(folder.get(), "backup.log", dos::Search::ToMake), std::nullopt);

    tmp.writeFile("f/backup.log", "");
    const long before = dos::folderReadings();
    EXPECT_EQ(dos::spellingIn(folder.get(), "Backup.Log"), "backup.log");
    EXPECT_EQ(dos::spellingsIn(folder.get(), "BACKUP.LOG"), (std::vector<std::string>{"backup.log"}));
    EXPECT_EQ(dos::spellingIn(folder.get(), "ENTRY7.DAT"), "entry7.dat");
    EXPECT_EQ(dos::folderReadings(), before);
}

}  // namespace
