// The real program in a pseudo-terminal when the world interferes: ended by SIGTERM or SIGHUP at a
// prompt or while the archiver runs, and squeezed below 80 x 25. The terminal must come back as a
// shell wants it, and a later run must not trip over anything the ended one left.
#include <gtest/gtest.h>

#include <signal.h>
#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/vterm_harness.h"
#include "tests/support/outcomes.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_check.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// Generous: a slow machine, a sanitizer build, other tests at once.
constexpr Millis kWait = 20s;

std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

const std::string kEarlierLog = "earlier record\r\n";

// Drive C: holding the tree C:\WC30 and drive A:, in a fresh folder that is also the program's
// working directory (no drive holds it, so the start directory is C:\).
class ProgramFaults : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(c() / "wc30");
        std::ofstream(c() / "wc30" / "board.dat") << "board data\n";
        std::ofstream(c() / "exclude.lst");
        std::ofstream(c() / "wc30" / "backup.log", std::ios::binary) << kEarlierLog;
        fs::create_directories(dir / "a");
    }
    void TearDown() override {
        // Whatever a test ended, nothing it started outlives it (the archiver sleeping in the
        // ended program's process group included).
        for (pid_t group : groups) kill(-group, SIGKILL);
    }

    fs::path c() const { return dir / "c"; }
    fs::path log() const { return c() / "wc30" / "backup.log"; }
    fs::path archiverRecord() const { return dir / "arj-calls.txt"; }

    std::unique_ptr<VtermHarness> start(std::vector<std::string> args, int archiverSleepMs = 0) {
        SpawnOptions options;
        options.argv = {testsupport::programPath().string()};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.cwd = dir.path().string();
        const std::string fakeDir = testsupport::fakeArchiverDir().string();
        options.env = {{"TALLOWCAP_DRIVES", "C=" + c().string() + ",A=" + (dir / "a").string()},
                       {"PATH", fakeDir + ":" + envOr("PATH", "/usr/bin:/bin")},
                       {"FAKE_ARJ_LOG", archiverRecord().string()},
                       {"FAKE_ARJ_EXIT", "0"},
                       {"FAKE_ARJ_SIGNAL", std::nullopt},
                       {"FAKE_ARJ_SIGNAL_PARENT", std::nullopt},
                       {"FAKE_ARJ_SLEEP_MS", std::to_string(archiverSleepMs)}};
        auto term = std::make_unique<VtermHarness>(options);
        groups.push_back(term->pid());
        return term;
    }

    // The scratch files of start-up and of a job, wherever the program puts them.
    std::vector<std::string> scratchLeft() const {
        std::vector<std::string> found;
        for (const fs::path& folder : {c(), c() / "wc30"})
            for (const std::string& name : testsupport::scratchFilesIn(folder))
                found.push_back((folder / name).string());
        return found;
    }

    static void expectTerminalRestored(const VtermHarness& term) {
        EXPECT_TRUE(term.ttyCookedWithEcho()) << term.screenDump();
        EXPECT_FALSE(term.altScreen()) << term.screenDump();
        EXPECT_TRUE(term.cursor().visible) << term.screenDump();
    }

    // A later unattended run gets through the confirmation and its job as if nothing had happened.
    void expectALaterRunCompletes() {
        auto term = start({"C:\\WC30", "A", "1440"});
        ASSERT_TRUE(term->waitForText("Ok to continue?", kWait)) << term->screenDump();
        term->waitForQuiet(100ms, kWait);
        term->sendKeys("y");
        const tallowcap::testing::OutcomeText& success = tallowcap::testing::outcomeText("ALLOK");
        ASSERT_TRUE(term->waitForText(success.message, kWait)) << term->screenDump();
        ASSERT_TRUE(term->waitForText("Press any key to continue", kWait)) << term->screenDump();
        term->sendKeys("x");
        EXPECT_EQ(term->waitForExit(kWait), 0) << term->screenDump();
        expectTerminalRestored(*term);
        EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
        const std::string record = readAll(log());
        EXPECT_EQ(record.substr(0, kEarlierLog.size()), kEarlierLog) << record;
        EXPECT_NE(record.find(success.heading + "\r\n"), std::string::npos) << record;
    }

    TempDir dir;
    std::vector<pid_t> groups;
};

class EndingSignal : public ProgramFaults, public ::testing::WithParamInterface<int> {};

TEST_P(EndingSignal, AtThePromptRestoresTheTerminalAndLeavesNothingBehind) {
    auto term = start({});
    ASSERT_TRUE(term->waitForText("Press any key to continue", kWait)) << term->screenDump();
    term->sendKeys("k");
    ASSERT_TRUE(term->waitForText("Root Directory Set At: C:\\", kWait)) << term->screenDump();
    term->waitForQuiet(100ms, kWait);
    kill(term->pid(), GetParam());
    EXPECT_EQ(term->waitForExit(kWait), 128 + GetParam()) << term->screenDump();
    expectTerminalRestored(*term);
    EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
    EXPECT_EQ(readAll(log()), kEarlierLog);
    expectALaterRunCompletes();
}

TEST_P(EndingSignal, WhileTheArchiverRunsRestoresTheTerminalAndALaterRunCompletes) {
    auto term = start({"C:\\WC30", "A", "1440"}, 60000);
    ASSERT_TRUE(term->waitForText("Ok to continue?", kWait)) << term->screenDump();
    term->waitForQuiet(100ms, kWait);
    term->sendKeys("y");
    // The stand-in records its call first, then sleeps.
    ASSERT_TRUE(term->waitFor([&] { return readAll(archiverRecord()).find("--end--") != std::string::npos; }, kWait))
        << term->screenDump();
    kill(term->pid(), GetParam());
    EXPECT_EQ(term->waitForExit(kWait), 128 + GetParam()) << term->screenDump();
    expectTerminalRestored(*term);
    // The signal was passed on: nothing of the job's process group is left.
    EXPECT_TRUE(term->waitFor([&] { return kill(-term->pid(), 0) != 0 && errno == ESRCH; }, kWait))
        << "the archiver outlived the front end";
    // The terminal was given back once: one leave-alternate-screen at the hand-over, none after.
    EXPECT_EQ(count(term->output(), "\x1b[?1049l"), count(term->output(), "\x1b[?1049h"));
    EXPECT_LE(count(term->output(), "\x1b[?1049l"), 1u);
    EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
    // The log holds the earlier record, the ended job's header and a closing entry that says why.
    const std::string record = readAll(log());
    EXPECT_EQ(record.substr(0, kEarlierLog.size()), kEarlierLog) << record;
    EXPECT_NE(record.find("   ARJ invoked.\r\n"), std::string::npos) << record;
    const std::string name = GetParam() == SIGTERM ? "SIGTERM" : "SIGHUP";
    const std::string rule(78, '\xC4');
    EXPECT_NE(record.find(rule + "\r\nBackup operation was ended by " + name + " before ARJ finished.\r\n\r\n" +
                          "ARJ was stopped; the backup is not complete.\r\n" +
                          "No set was on A:\\ before, and none was made.\r\n\r\nLog file closed at "),
              std::string::npos)
        << record;
    EXPECT_EQ(record.substr(record.size() - rule.size() - 2), rule + "\r\n") << record;
    expectALaterRunCompletes();
    EXPECT_EQ(count(readAll(log()), "   ARJ invoked.\r\n"), 2u);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(ProgramFaults, ATooSmallTerminalAsksForRoomAndTheScreenComesBackWhole) {
    auto term = start({});
    ASSERT_TRUE(term->waitForText("Press any key to continue", kWait)) << term->screenDump();
    term->sendKeys("k");
    ASSERT_TRUE(term->waitForText("Root Directory Set At: C:\\", kWait)) << term->screenDump();
    term->waitForQuiet(200ms, kWait);
    std::vector<std::string> rows;
    std::vector<int> attrs;
    const auto capture = [&](std::vector<std::string>& r, std::vector<int>& a) {
        r.clear();
        a.clear();
        // What shows: a blank shows its background only, whatever foreground it was written in.
        for (int row = 1; row <= 25; ++row) {
            r.push_back(term->rowText(row));
            for (int column = 1; column <= 80; ++column)
                a.push_back(term->glyph(row, column) == U' ' ? term->pcBackground(row, column)
                                                             : term->pcAttr(row, column));
        }
    };
    capture(rows, attrs);
    ASSERT_EQ(term->pcAttr(6, 30), 0x1E);  // the menu's root directory line, yellow on blue

    std::vector<std::string> nowRows;
    std::vector<int> nowAttrs;
    for (const auto& [height, width] : {std::pair{23, 80}, std::pair{25, 79}, std::pair{10, 40}}) {
        term->resize(height, width);
        // Its start: on a narrow terminal the one line is cut at the right edge.
        ASSERT_TRUE(term->waitForText("Please enlarge the terminal", kWait)) << height << "x" << width << "\n"
                                                                             << term->screenDump();
        EXPECT_TRUE(term->running());
        term->resize(25, 80);
        EXPECT_TRUE(term->waitFor(
            [&] {
                capture(nowRows, nowAttrs);
                return nowRows == rows && nowAttrs == attrs;
            },
            kWait))
            << "after " << height << "x" << width << ":\n"
            << term->screenDump();
    }
    // 80x24, the size most terminals open at, needs no request: no screen shows anything on row 25,
    // so rows 1-24 are all there is to see.
    term->resize(24, 80);
    EXPECT_TRUE(term->waitFor(
        [&] {
            capture(nowRows, nowAttrs);
            return std::equal(rows.begin(), rows.begin() + 24, nowRows.begin()) &&
                   std::equal(attrs.begin(), attrs.begin() + 24 * 80, nowAttrs.begin());
        },
        kWait))
        << term->screenDump();
    term->waitForQuiet(200ms, kWait);
    EXPECT_EQ(term->screenText().find("enlarge"), std::string::npos) << term->screenDump();
    // And it still takes its keys: E leaves through the closing routine.
    term->sendKeys("e");
    EXPECT_EQ(term->waitForExit(kWait), 0) << term->screenDump();
    expectTerminalRestored(*term);
}

}  // namespace
