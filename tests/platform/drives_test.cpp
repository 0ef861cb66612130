#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/dos_error.h"
#include "platform/drives.h"
#include "tests/platform/drive_fixture.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class DosNames : public DriveFixture {
protected:
    void SetUp() override {
        DriveFixture::SetUp();
        tmp.makeDir("c/WC30/SUB");
        tmp.writeFile("c/WC30/BACKUP.LOG", "");
        tmp.writeFile("c/WC30/abc", "");
        tmp.writeFile("c/WC30/ABC", "");
    }
};

struct NameCase {
    const char* currentDir;  // of C:, the current drive
    const char* dosPath;
    const char* host;  // relative to the temp dir; nullptr: path not found (76)
};

const NameCase kNameCases[] = {
    // Existing components keep their host case; a missing last one is lower-cased.
    {"", "C:\\WC30\\TEST.TMP", "c/WC30/test.tmp"},
    {"", "c:\\wc30\\backup.log", "c/WC30/BACKUP.LOG"},
    {"", "C:\\", "c"},
    // Names that differ only in case: every spelling finds the same one, the first in byte order,
    // so that the probe, the log, the batch and the archiver all use one folder and one file.
    {"", "C:\\WC30\\abc", "c/WC30/ABC"},
    {"", "C:\\WC30\\ABC", "c/WC30/ABC"},
    {"", "C:\\WC30\\Abc", "c/WC30/ABC"},
    // Trailing blanks of a component do not count; empty components vanish.
    {"", "C:\\WC30 \\TEST.TMP", "c/WC30/test.tmp"},
    {"", "C:\\WC30\\BACKUP.LOG  ", "c/WC30/BACKUP.LOG"},
    {"", "C:\\\\TEST.TMP", "c/test.tmp"},
    {"", "C:\\WC30\\\\SUB\\\\X", "c/WC30/SUB/x"},
    // ".." never climbs above the drive's directory.
    {"", "C:\\..\\..\\X", "c/x"},
    {"WC30", "..\\..\\..\\F", "c/f"},
    {"", "C:\\WC30\\SUB\\..\\.\\BACKUP.LOG", "c/WC30/BACKUP.LOG"},
    // Relative, rooted and drive-relative names.
    {"WC30", "TEST.TMP", "c/WC30/test.tmp"},
    {"WC30", "sub\\F", "c/WC30/SUB/f"},
    {"WC30", "\\F", "c/f"},
    {"WC30", "C:F", "c/WC30/f"},
    {"WC30", "A:\\backup.000", "a/backup.000"},
    {"WC30", "a:X", "a/x"},
    // Path not found: a missing directory, a file used as one, an unmapped drive.
    {"", "C:\\NOPE\\X", nullptr},
    {"", "C:\\WC30\\BACKUP.LOG\\X", nullptr},
    {"", "Q:\\X", nullptr},
};

TEST_F(DosNames, ResolveFollowsDosNameRules) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(std::string(c.dosPath) + " in C:\\" + c.currentDir);
        dos::setCurrentDirectory('C', c.currentDir);
        const std::optional<dos::HostName> tried = dos::tryLocate(c.dosPath);
        if (c.host == nullptr) {
            EXPECT_FALSE(tried.has_value());
            try {
                dos::locate(c.dosPath);
                ADD_FAILURE() << "no error raised";
            } catch (const dos::DosError& e) {
                EXPECT_EQ(e.number(), 76);
            }
        } else {
            EXPECT_EQ(dos::locate(c.dosPath).host, host(c.host));
            ASSERT_TRUE(tried.has_value());
            EXPECT_EQ(tried->host, host(c.host));
        }
    }
}

TEST_F(DosNames, LenientResolveMapsMissingDirectoriesToo) {
    const std::optional<dos::HostName> lenient = dos::locateForProgram("C:\\wc30\\NEW\\Dir\\F.TXT");
    ASSERT_TRUE(lenient.has_value());
    EXPECT_EQ(lenient->host, host("c/WC30/new/dir/f.txt"));
    EXPECT_FALSE(dos::locateForProgram("Q:\\X").has_value());
}

std::string withTempDir(std::string spec, const TempDir& tmp) {
    for (size_t at; (at = spec.find('@')) != std::string::npos;) spec.replace(at, 1, tmp.path().string());
    return spec;
}

// The drive map, with "@" standing for the temp dir.
struct MapCase {
    const char* spec;
    const char* cRoot;      // expected root of C: relative to the temp dir, nullptr: unmapped
    const char* aRoot;      // same for A:
    const char* errorPart;  // nullptr: valid; else a part of the one-line message
};

const MapCase kMapCases[] = {
    {"C=@/c", "c", nullptr, nullptr},
    {"C=c,A=a", "c", "a", nullptr},
    {"c=c,a=a", "c", "a", nullptr},
    {" C = c , A=a ", "c", "a", nullptr},
    {"A=a", nullptr, "a", nullptr},
    {"", nullptr, nullptr, "TALLOWCAP_DRIVES is empty"},
    {"C", nullptr, nullptr, "'C' is not a drive mapping"},
    {"C=", nullptr, nullptr, "'C=' is not a drive mapping"},
    {"=c", nullptr, nullptr, "'=c' is not a drive mapping"},
    {"CC=c", nullptr, nullptr, "'CC=c' is not a drive mapping"},
    {"1=c", nullptr, nullptr, "'1=c' is not a drive mapping"},
    {"C=c,", nullptr, nullptr, "'' is not a drive mapping"},
    {"C=c,c=a", nullptr, nullptr, "drive C: is mapped twice"},
    {"C=nope", nullptr, nullptr, "nope, which does not exist"},
    {"C=file", nullptr, nullptr, "file, which is not a directory"},
};

TEST(DriveMap, ParsesLettersAndDirectoriesOrFailsWithOneMessage) {
    TempDir tmp;
    tmp.makeDir("c");
    tmp.makeDir("a");
    tmp.writeFile("file", "");
    const fs::path base = fs::canonical(tmp.path());
    for (const MapCase& c : kMapCases) {
        std::string spec = withTempDir(c.spec, tmp);
        SCOPED_TRACE("TALLOWCAP_DRIVES=" + spec);
        try {
            dos::configureDrives(spec, tmp.path());
            ASSERT_EQ(c.errorPart, nullptr) << "accepted";
            ASSERT_EQ(dos::isDriveMapped('C'), c.cRoot != nullptr);
            if (c.cRoot) {
                EXPECT_EQ(dos::driveRoot('c'), base / c.cRoot);
            }
            ASSERT_EQ(dos::isDriveMapped('A'), c.aRoot != nullptr);
            if (c.aRoot) {
                EXPECT_EQ(dos::driveRoot('A'), base / c.aRoot);
            }
            EXPECT_FALSE(dos::isDriveMapped('B'));
        } catch (const dos::DriveConfigError& e) {
            ASSERT_NE(c.errorPart, nullptr) << e.what();
            std::string message = e.what();
            EXPECT_NE(message.find("TALLOWCAP_DRIVES"), std::string::npos) << message;
            EXPECT_NE(message.find(c.errorPart), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST(DriveMap, UnsetMapsOnlyCToHome) {
    TempDir tmp;
    tmp.makeDir("home");
    const char* old = std::getenv("HOME");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("HOME", (tmp / "home").c_str(), 1);
    dos::configureDrives(std::nullopt, "/");
    EXPECT_EQ(dos::driveRoot('C'), fs::canonical(tmp / "home"));
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (letter != 'C') {
            EXPECT_FALSE(dos::isDriveMapped(letter)) << letter;
        }
    }
    setenv("HOME", (tmp / "gone").c_str(), 1);
    EXPECT_THROW(dos::configureDrives(std::nullopt, "/"), dos::DriveConfigError);
    if (saved) {
        setenv("HOME", saved->c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

struct StartCase {
    const char* spec;  // "@" stands for the temp dir
    const char* cwd;   // relative to the temp dir
    char drive;
    const char* dir;
};

const StartCase kStartCases[] = {
    {"C=@/c", "c/WC30/Sub", 'C', "WC30\\Sub"},
    {"C=@/c", "c", 'C', ""},
    {"C=@/c,D=@/c/WC30", "c/WC30/Sub", 'D', "Sub"},  // the longest mapped prefix
    {"D=@/c/WC30,C=@/c", "c/WC30", 'D', ""},
    {"C=@/c/WC30", "c", 'C', ""},  // outside every drive: C:\ .
    {"A=@/c/WC30", "c", 'A', ""},  // ... or the first mapped drive when C: is not
    {"C=@/c", "c2", 'C', ""},      // a sibling sharing a name prefix is outside
};

TEST(DriveMap, StartLocationIsTheDriveHoldingTheWorkingDirectory) {
    TempDir tmp;
    tmp.makeDir("c/WC30/Sub");
    tmp.makeDir("c2");
    for (const StartCase& c : kStartCases) {
        SCOPED_TRACE(std::string(c.spec) + " from " + c.cwd);
        dos::configureDrives(withTempDir(c.spec, tmp), tmp / c.cwd);
        EXPECT_EQ(dos::currentDrive(), c.drive);
        EXPECT_EQ(dos::currentDirectory(c.drive), c.dir);
    }
}

}  // namespace

namespace {

// A drive letter names itself as DOS writes it; a text that is no one ASCII letter is no drive.
TEST(DriveLetter, NamesItselfFromOneLetterInEitherCase) {
    const std::optional<dos::DriveLetter> a = dos::DriveLetter::of("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->letter(), 'A');
    EXPECT_EQ(a->colon(), "A:");
    EXPECT_EQ(a->top(), "A:\\");
    EXPECT_EQ(a->below("backup.000"), "A:\\backup.000");
    for (const char* text : {"", "AB", "1", ":", "\xC4"}) EXPECT_FALSE(dos::DriveLetter::of(text)) << text;
}

}  // namespace
