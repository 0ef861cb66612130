// The manual's two tables, a row each: every archiver exit code of OUTCOMES, and every exit status of
// EXIT STATUS, in a scheduled run whose report's last line names the word, with the status the
// program ends with. A row that the program stops keeping fails here under its own name.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/drives.h"
#include "platform/files.h"
#include "tests/e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

struct Row {
    const char* name;  // the table's row
    int status;
    const char* word;  // the report's last line: "... with <word>: ..."
    int arjExit = 0;   // the stand-in archiver's exit code
    // Sets the run up: the arguments, the drive map, a job holding the tree.
    std::function<void(const Drives&, Scheduled&, std::optional<dos::DirectoryLock>&)> arrange = {};
};

const Row kRows[] = {
    {"Outcome0IsAllokAndStatus0", 0, "ALLOK", 0},
    {"Outcome1IsWarningAndStatus1", 1, "WARNING", 1},
    {"Outcome2IsFatalAndStatus3", 3, "FATAL", 2},
    {"Outcome3IsFatalAndStatus3", 3, "FATAL", 3},
    {"Outcome4IsFatalAndStatus3", 3, "FATAL", 4},
    {"Outcome5IsDskfullAndStatus4", 4, "DSKFULL", 5},
    {"Outcome6IsDskfullAndStatus4", 4, "DSKFULL", 6},
    {"Outcome7IsBadcomnAndStatus5", 5, "BADCOMN", 7},
    {"Outcome8IsNomemAndStatus6", 6, "NOMEM", 8},
    {"Outcome11IsNomemAndStatus6", 6, "NOMEM", 11},
    {"Status2ForARunThatCouldNotStart", 2, "NOBACKUP", 0,
     [](const Drives& drives, Scheduled& run, auto&) { run.drives = "C=" + drives.c().string() + ",A=/nonexistent"; }},
    {"Status7ForAnErrorBeforeAnyJob", 7, "NOBACKUP", 0,
     [](const Drives&, Scheduled& run, auto&) {
         run.args = {"--yes", "C:\\NOPE", "A", "1440"};
     }},
    {"Status8ForAnotherJobAtWork", 8, "NOBACKUP", 0,
     [](const Drives& drives, Scheduled&, std::optional<dos::DirectoryLock>& held) {
         // This process takes the tree's lock as a job of the same user would.
         dos::configureDrives("C=" + drives.c().string() + ",A=" + drives.a().string(), drives.root());
         held.emplace();
         ASSERT_EQ(held->take("C:\\WC30"), dos::DirectoryLock::Result::Taken);
     }},
    {"Status143ForAnEndBySigterm", 143, "SIGTERM", 0,
     [](const Drives&, Scheduled& run, auto&) { run.signalWhileArchiving = SIGTERM; }},
};

class ExitStatus : public testing::TestWithParam<Row> {};

TEST_P(ExitStatus, IsTheTablesRow) {
    const Row& row = GetParam();
    Drives drives;
    fs::create_directories(drives.c() / "WC30");
    std::ofstream(drives.c() / "WC30" / "board.dat") << "board data\r\n";
    std::ofstream(drives.c() / "exclude.lst") << "tempwork.bat\n";
    Scheduled run{.args = {"--yes", "C:\\WC30", "A", "1440"}, .fakeExitCode = row.arjExit};
    std::optional<dos::DirectoryLock> held;
    if (row.arrange) row.arrange(drives, run, held);
    const Detached result = runDetached(drives, run);
    EXPECT_EQ(result.status, row.status) << testing::PrintToString(result.out) << result.err;
    ASSERT_FALSE(result.out.empty());
    const std::string& last = result.out.back();
    EXPECT_NE(last.find(std::string(" with ") + row.word + ": "), std::string::npos) << last;
    EXPECT_TRUE(last.ends_with(" Exit status " + std::to_string(row.status) + ".")) << last;
}

INSTANTIATE_TEST_SUITE_P(Rows, ExitStatus, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
