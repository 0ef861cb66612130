// The backup and restore wizards and the path entry flows, from the menu to the archiver's arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>

#include "common/run_settings.h"
#include "console/console.h"
#include "flow/program.h"
#include "jobs/jobs.h"
#include "tests/support/outcomes.h"
#include "tests/support/session.h"

namespace tallowcap {
namespace {

using testing::Session;

// Plays scripted keystrokes through the menu flow and checks the result on the text screen, in
// g_runSettings, on the host folders and in the arguments the fake archiver logged. Keys are
// queued before the run starts, because the flow consumes them while it runs. fromMenu then starts
// mainMenu as the first Step, and the screens, settings and files left behind are inspected
// afterwards.
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";
// Extended keys are two bytes beginning with NUL. The explicit length 2 is needed, since a plain C
// string would end at the NUL and give an empty key.
const std::string kHome("\0G", 2);
const std::string kEnd("\0O", 2);
const std::string kRight("\0M", 2);
const std::string kIns("\0R", 2);
const std::string kBackspace = "\b";

// The archiver's recorded arguments, one per line.
bool hasArgument(const std::string& log, const std::string& argument) {
    // Matching the newlines on both sides compares whole lines, so "-vv" is not found in a log
    // that holds only "-vvA". An argument at the very start of the log, with no newline before it,
    // is not found either.
    return log.find("\n" + argument + "\n") != std::string::npos;
}

class Wizard : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(session.c / "wc30");
        session.useFakeArchiver(0);
    }
    // The path goes both into the global settings and into the menu's own parameter, so the two
    // agree at the start. The lambda holds its own copy of the string.
    std::optional<int> fromMenu(const std::string& rootPath) {
        g_runSettings.rootPath = rootPath;
        return session.runFrom(Step{[rootPath] { return mainMenu(rootPath); }});
    }
    Session session;
};

TEST_F(Wizard, BackupFromTheMenuToTheArchiverLine) {
    session.keys.type("cae");  // E is not a volume size
    EXPECT_EQ(fromMenu("C:\\WC30"), std::nullopt);
    EXPECT_EQ(session.text(21, 58, 1), " ") << session.dump();  // E was wiped

    Session s;
    s.writeFile(s.c / "wc30" / "board.dat", "board data\r\n");
    s.useFakeArchiver(0);
    s.keys.type("caety");
    g_runSettings.rootPath = "C:\\WC30";
    EXPECT_EQ(s.runFrom(Step{[] { return mainMenu("C:\\WC30"); }}), std::nullopt);
    const std::string log = s.archiverLog();
    EXPECT_TRUE(hasArgument(log, "a")) << log;
    // The new set is made apart, in a fresh folder of the target's own.
    EXPECT_TRUE(hasArgument(testing::withNewSetNamed(log), "<new set>/backup.000")) << log;
    EXPECT_TRUE(hasArgument(log, "-vvA")) << log;
    EXPECT_FALSE(std::filesystem::exists(s.c / "wc30" / "test.tmp"));
}

TEST_F(Wizard, ConfirmationShowsRootAndDrive) {
    session.keys.type("cad");
    fromMenu("C:\\WC30");
    // Expected columns follow from centring: 40 minus half the length, rounded up. Nine characters
    // start at 35, the four of "[A:]" at 38.
    EXPECT_EQ(session.text(12, 35, 9), "[C:\\WC30]") << session.dump();
    EXPECT_EQ(session.text(16, 38, 4), "[A:]");
    EXPECT_EQ(session.text(13, 23, 30), std::string(30, ' '));  // no size line here
    EXPECT_EQ(g_runSettings.volumeSize, "1440");
}

TEST_F(Wizard, LongestEditorPathReachesTheBoxFrame) {
    // 3 + 32 characters plus two brackets make 37, filling columns 21 to 57, so column 58 is the
    // first cell that must stay untouched.
    const std::string path = "C:\\" + std::string(32, 'X');
    std::filesystem::create_directories(session.c / std::string(32, 'x'));
    session.keys.type("cab");
    fromMenu(path);
    EXPECT_EQ(session.text(12, 21, 37), "[" + path + "]") << session.dump();
    EXPECT_EQ(session.attr(12, 58), 0x1F);  // untouched blank inside the box
}

TEST_F(Wizard, NLeavesTheProbeFileAndReturnsToTheMenu) {
    session.keys.type("cabn");
    fromMenu("C:\\WC30");
    EXPECT_TRUE(std::filesystem::exists(session.c / "wc30" / "test.tmp"));
    EXPECT_EQ(session.text(6, 25, 30), "Root Directory Set At: C:\\WC30");
}

TEST_F(Wizard, ADriveRootWithATrailingBlankIsRefusedAtTheConfirmation) {
    session.keys.type("cab");
    // The extra key answers the refusal; after it the menu shows the root reset to C:\WC30.
    session.keys.pushKey("k");
    fromMenu("C: ");
    EXPECT_EQ(g_runSettings.rootPath, "C:\\WC30");
    EXPECT_EQ(session.text(6, 25, 30), "Root Directory Set At: C:\\WC30") << session.dump();
}

TEST_F(Wizard, RestoreFromTheMenuToTheArchiverLine) {
    session.keys.type("ra");
    session.keys.pushKey(kEnter);
    session.keys.type("y");
    EXPECT_EQ(fromMenu("C:\\"), std::nullopt);
    const std::string log = session.archiverLog();
    EXPECT_TRUE(hasArgument(log, "x")) << log;
    EXPECT_TRUE(hasArgument(log, "-vv")) << log;
    // The set and the destination reach the archiver through the job's own descriptors: the first
    // volume in a private folder of the job's, and the destination folder the job checked.
    EXPECT_TRUE(std::regex_search(log, std::regex("\n/proc/self/fd/[0-9]+/backup\\.000\n"))) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\n/proc/self/fd/[0-9]+/\n"))) << log;
    EXPECT_TRUE(std::regex_search(session.archiverPlaces(),
                                  std::regex("/proc/self/fd/[0-9]+/ -> " + (session.c / "wc30").string() + "\n")))
        << session.archiverPlaces();
    EXPECT_FALSE(hasArgument(log, (session.a / "backup.000").string())) << log;
    EXPECT_FALSE(hasArgument(log, (session.c / "wc30").string() + "/")) << log;
    EXPECT_FALSE(std::filesystem::exists(session.c / "wc30" / "test.tmp"));
    EXPECT_TRUE(std::filesystem::exists(session.c / "wc30" / "backup.log"));
}

TEST_F(Wizard, RestoreConfirmationShowsDriveAndTarget) {
    session.keys.type("rb");
    session.keys.pushKey(kEnter);
    fromMenu("C:\\");
    // Restore shows the drive on row 12 and the folder on row 16, the reverse of the backup
    // confirmation.
    EXPECT_EQ(session.text(12, 38, 4), "[B:]") << session.dump();
    EXPECT_EQ(session.text(16, 35, 9), "[C:\\WC30]");
}

TEST_F(Wizard, ADriveRootCanNeverBeConfirmedAsRestoreTarget) {
    session.keys.type("ra");
    // From the end of C:\WC30 four backspaces leave C:\, which Enter submits; "k" then answers the
    // refusal.
    session.keys.pushKeys({kEnd, kBackspace, kBackspace, kBackspace, kBackspace, kEnter, "k"});
    fromMenu("C:\\");
    EXPECT_EQ(g_runSettings.rootPath, "C:\\");
    EXPECT_EQ(session.text(6, 27, 26), "Root Directory Set At: C:\\") << session.dump();
}

TEST_F(Wizard, AMalformedRestorePathLeadsToTheMenuFlowsEditor) {
    session.keys.type("ra");
    // Home and two Rights put the cursor on the backslash, so X becomes the third character and
    // the path is malformed.
    session.keys.pushKeys({kHome, kRight, kRight, "X", kEnter});
    EXPECT_EQ(fromMenu("C:\\"), std::nullopt);
    EXPECT_EQ(session.text(23, 12, 60), "Enter the CORRECT format of the PATH, hit a key to continue.");
    EXPECT_EQ(session.attr(23, 12), 0x0C);

    Session again;
    std::filesystem::create_directories(again.c / "wc30");
    again.keys.type("ra");
    // "k" dismisses the message and the second Enter submits the editor's C:\, whose trailing
    // backslash turns into a blank: "C: ".
    again.keys.pushKeys({kHome, kRight, kRight, "X", kEnter, "k", kEnter});
    g_runSettings.rootPath = "C:\\";
    again.runFrom(Step{[] { return mainMenu("C:\\"); }});
    // The menu flow's Enter on its initial "C:\" goes to the menu, not to a restore confirmation.
    EXPECT_EQ(again.text(6, 27, 26), "Root Directory Set At: C: ") << again.dump();
}

TEST_F(Wizard, EditorEntryLowerCaseAndTrailingBackslash) {
    session.keys.type("p");
    session.keys.pushKey(kEnd);
    session.keys.type("wc30\\");
    session.keys.pushKey(kEnter);
    fromMenu("C:\\");
    EXPECT_EQ(g_runSettings.rootPath, "C:\\wc30 ");
    EXPECT_EQ(g_runSettings.rootDrive, "C:");
    EXPECT_EQ(g_runSettings.rootDir, "WC30");
    EXPECT_TRUE(std::filesystem::exists(session.c / "wc30" / "test.tmp"));
    EXPECT_EQ(session.text(6, 24, 31), "Root Directory Set At: C:\\wc30 ") << session.dump();
}

TEST_F(Wizard, OnlyTheThirdCharacterCounts) {
    // Only the first entry has a backslash in third place. "C:WC30" has a W there, and the last
    // two are too short.
    for (const char* typed : {"AB\\CD", "C:WC30", "C:", ""}) {
        Session run;
        std::filesystem::create_directories(run.c / "ab" / "cd");
        run.keys.type("p");
        run.keys.pushKeys({std::string("\0S", 2), std::string("\0S", 2), std::string("\0S", 2)});  // Del x3
        run.keys.type(typed);
        run.keys.pushKey(kEnter);
        g_runSettings.rootPath = "C:\\";
        run.runFrom(Step{[] { return mainMenu("C:\\"); }});
        const bool refused = run.text(23, 12, 9) == "Enter the";
        EXPECT_EQ(refused, std::string(typed) != "AB\\CD") << typed << "\n" << run.dump();
    }
}

TEST_F(Wizard, EscWithInsertModeOnKeepsTheBlockCursor) {
    session.keys.type("p");
    session.keys.pushKeys({kIns, kEsc});
    fromMenu("C:\\");
    EXPECT_EQ(g_runSettings.rootPath, "C:\\WC30");
    EXPECT_EQ(session.text(6, 25, 30), "Root Directory Set At: C:\\WC30");
    EXPECT_EQ(console::state().shapeStart, 0);
    EXPECT_EQ(console::state().shapeStop, 7);
}

// Scripted keys that note how far down the stack each key is read.
class DepthNotingKeys : public console::HeadlessBackend {
public:
    std::string readKey(const console::State& state, int waitMs) override {
        // This frame's address stands in for the stack depth of whichever screen asked for the
        // key.
        const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        highest_ = std::max(highest_, frame);
        lowest_ = std::min(lowest_, frame);
        return HeadlessBackend::readKey(state, waitMs);
    }
    // Bytes between the shallowest and the deepest read; the stack grows down.
    std::uintptr_t spread() const { return highest_ - lowest_; }

private:
    // The two start at opposite extremes so that the first read sets both.
    std::uintptr_t highest_ = 0;
    std::uintptr_t lowest_ = UINTPTR_MAX;
};

TEST_F(Wizard, GoingRoundTheMenuAThousandTimesKeepsTheChainFlat) {
    DepthNotingKeys keys;
    // Keys now come from this object, so the script is queued on it and not on session.keys.
    console::setBackend(&keys);
    // Each round goes to the backup confirmation and back to the menu by N; the final E ends the
    // run with 0.
    for (int i = 0; i < 1000; ++i) keys.type("cabn");
    keys.type("e");
    EXPECT_EQ(fromMenu("C:\\WC30"), 0);
    // Flat, every round reads its keys as deep as the first did. A screen that called the next one
    // would leave its frames below each later round: a thousand rounds, hundreds of kilobytes.
    EXPECT_LT(keys.spread(), 16u * 1024) << "key reads spread over " << keys.spread() << " bytes of stack";
}

}  // namespace
}  // namespace tallowcap
