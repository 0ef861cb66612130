// The one description of the archiver: its backup line and the rules the walks of the tree take from
// it, tied together; and ARJ 3.10's restore of links and its exclusion lists, as measured.
#include "jobs/archiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_settings.h"

namespace tallowcap {
namespace {

using Strings = std::vector<std::string>;

void settings() {
    g_runSettings.rootPath = "C:\\WC30";
    g_runSettings.rootDrive = "C:";
    g_runSettings.rootDir = "WC30";
    g_runSettings.targetDrive = "B";
    g_runSettings.volumeSize = "720";
}

TEST(Archiver, TheWalksReadTheSwitchesOfTheBackupLineAndKnowEachOfThem) {
    settings();
    const ArchiverReading reading = readingOf(backupSwitches());
    EXPECT_EQ(reading.notMeasured, Strings{}) << "every switch of the backup's line is one the tree's model knows";
    EXPECT_EQ(reading.patterns, Strings{"backup.log"});
    EXPECT_EQ(reading.lists, Strings{"C:\\exclude.lst"});
    EXPECT_EQ(reading.ownFiles, (Strings{"C:\\exclude.lst", "C:\\corbelix.idx", "C:\\ARJTEMP.$00"}));
}

// A line changed without the model would leave the walks wrong: they refuse instead.
TEST(Archiver, ASwitchTheModelWasNotMeasuredWithIsNamed) {
    struct Case {
        Strings switches;
        Strings notMeasured;
    };
    const Case cases[] = {
        {{"-r", "-a1", "-x*.tmp", "-x!C:\\more.lst"}, {}},
        {{"-r", "-a", "-jm"}, {"-a", "without -a1"}},
        {{"-a1", "-jm"}, {"without -r"}},
        {{"-r", "-a1", "-hq1"}, {"-hq1"}},
        {{"-r", "-a1", "-a11"}, {"-a11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.switches));
        EXPECT_EQ(readingOf(c.switches).notMeasured, c.notMeasured);
    }
    EXPECT_EQ(readingOf({"-r", "-a1", "-x*.tmp", "-x!C:\\more.lst"}).patterns, Strings{"*.tmp"});
}

TEST(Archiver, TheRestoreLineQuotesADestinationWithABlank) {
    settings();
    EXPECT_EQ(restoreCommand(), "arj x -& -i1 -jycn -vv B:\\backup.000 C:\\WC30\\");
    g_runSettings.rootPath = "C:\\MY BBS";
    EXPECT_EQ(restoreCommand(), "arj x -& -i1 -jycn -vv B:\\backup.000 \"C:\\MY BBS\\\"");
}

// Link targets and what ARJ 3.10's restore made of them, measured with the job's switches.
TEST(Archiver, ALinkComesBackWhereARestoreOfArj310MadeItAgain) {
    const Strings back = {"AREA1.DAT",      "SUB/F.TXT", "SUB/",  "nowhere",  ".",       "x/..",    "SUB/../T.DAT",
                          "a..b",           "..x",       ".../x", "x//..",    "x/./..",  "x/.y/..", "x/y/.z/../..",
                          "a/b/c/../../..", "~/x",       " /x",   "..x/z/..", "y/..x/.."};
    const Strings failed = {"/etc/hostname", "//etc",      "/",          "..",           "../MSGS/TWO.DAT",
                            "../../..",      "./T.DAT",    "./",         "./.",          ".//x",
                            "x/../../y",     "a/../..",    "x//../..",   ".x/..",        "..x/..",
                            "...x/..",       ".x/../../y", "x/.y/../..", "SUB/../../S/T"};
    for (const std::string& target : back) EXPECT_TRUE(linkComesBack(target)) << target;
    for (const std::string& target : failed) EXPECT_FALSE(linkComesBack(target)) << target;
}

// Each pattern left out exactly its entry in an exclusion list of ARJ 3.10's; the others cannot be
// said in one.
TEST(Archiver, ALeaveOutIsItsFolderAsItIsAndItsNameQuoted) {
    struct Case {
        const char* path;
        const char* pattern;
    };
    const Case cases[] = {
        {"MSGS/ABS.LNK", "MSGS/ABS.LNK"},
        {"S/st*r", "S/st\\*r"},
        {"S/q?m", "S/q\\?m"},
        {"S/[br]", "S/\\[br\\]"},
        {"S/a\\b", "S/a\\\\b"},
        {"a*b/F", "a*b/F"},  // the folder is taken as written
        {"S/ lead", "S/ lead"},
        {" top", "\\ top"},
        {"x]y", "x\\]y"},
        {"cr\r", "cr\r"},
        {"#h", "#h"},
        {"S/trail ", nullptr},
        {" lead/F", nullptr},
        {"S/nl\nx", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<std::string> pattern = patternLeavingOut(c.path);
        if (c.pattern == nullptr) {
            EXPECT_FALSE(pattern) << *pattern;
        } else {
            EXPECT_EQ(pattern.value_or("(none)"), c.pattern);
        }
    }
}

}  // namespace
}  // namespace tallowcap
