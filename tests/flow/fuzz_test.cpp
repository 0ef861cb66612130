// Seeded random drivers: command lines through start-up and the unattended confirmation, and key
// sequences into every screen, with the stand-in archiver behind the jobs. Every run must end, by
// the end of its keys or by the program's end, with exit status 0; a job's report must match what
// the archiver did; the path editor must keep its text and cursor inside the field.
//
// TALLOWCAP_FUZZ_SEED and TALLOWCAP_FUZZ_ITERATIONS vary the runs; a failure names the seed and the
// iteration, and TALLOWCAP_FUZZ_ONLY=<iteration> runs that one alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "console/console.h"
#include "console/path_editor.h"
#include "console/pc_keys.h"
#include "console/screens/screens.h"
#include "flow/program.h"
#include "jobs/jobs.h"
#include "platform/dos_text.h"
#include "platform/files.h"
#include "platform/interpreter.h"
#include "tests/support/outcomes.h"
#include "tests/support/session.h"

namespace tallowcap {
namespace {

namespace fs = std::filesystem;
using testing::Session;

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

const std::uint64_t kSeed = envNumber("TALLOWCAP_FUZZ_SEED", 20240611);
const int kIterations = static_cast<int>(envNumber("TALLOWCAP_FUZZ_ITERATIONS", 2000));
const std::optional<int> kOnly = [] {
    const char* only = std::getenv("TALLOWCAP_FUZZ_ONLY");
    return only && *only ? std::optional<int>(std::atoi(only)) : std::nullopt;
}();

// Every run takes milliseconds; only a loop that never asks for a key again could run on. That
// would stall the whole suite silently, so the case is named on standard error and the program
// ends.
char g_case[256];
void onHang(int) {
    constexpr char kPrefix[] = "\nfuzz: no end in sight for ";
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
    ignored = ::write(STDERR_FILENO, g_case, std::strlen(g_case));
    ignored = ::write(STDERR_FILENO, "\n", 1);
    ::_exit(3);
}
class HangGuard {
public:
    explicit HangGuard(const std::string& what) {
        std::snprintf(g_case, sizeof g_case, "%s", what.c_str());
        ::signal(SIGALRM, onHang);
        ::alarm(120);
    }
    ~HangGuard() { ::alarm(0); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    char pick(std::string_view from) { return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))]; }
    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
    }

private:
    std::mt19937_64 engine_;
};

// ---- Keys, as pollKey hands them over ------------------------------------------------------------

// Scan codes the screens know (cursor keys, Home, End, Ins, Del, F1-F12), and any other.
const std::vector<int> kKnownScans = [] {
    std::vector<int> scans;
    // The PC's scan codes of F1-F10 (59-68), the grey keys Home to Del (71-83) and F11, F12.
    for (int f = 59; f <= 68; ++f) scans.push_back(f);
    for (int s : {71, 72, 73, 75, 76, 77, 79, 80, 81, 82, 83, 133, 134}) scans.push_back(s);
    return scans;
}();

// One item of a key script: a key, or some polls that find none.
struct Key {
    std::string key;
    int idlePolls = 0;
};
using Script = std::vector<Key>;

Key randomKey(Random& r) {
    const int kind = r.below(100);
    if (kind < 30) return {std::string(1, r.pick("CRPEYNABDTKcrpeynabdtk"))};  // the screens' answers
    if (kind < 45) return {std::string(1, r.pick("C:\\WC30wc30ab .>|\"~"))};   // what paths are made of
    if (kind < 55) return {std::string(1, static_cast<char>(32 + r.below(95)))};
    if (kind < 67) {
        const std::string control[] = {"\r", "\x1b", "\b", "\t", "\x03"};
        return {r.chance(70) ? control[r.below(5)] : std::string(1, static_cast<char>(1 + r.below(31)))};
    }
    if (kind < 87) {
        const int scan = r.chance(75) ? r.pick(kKnownScans) : 1 + r.below(255);
        return {console::extendedKey(scan)};
    }
    if (kind < 94) return {std::string(1, static_cast<char>(128 + r.below(128)))};
    return {{}, 1 + r.below(3)};
}

Script randomScript(Random& r, int most) {
    Script script;
    for (int n = r.below(most + 1); n > 0; --n) script.push_back(randomKey(r));
    return script;
}

void load(console::HeadlessBackend& keys, const Script& script) {
    for (const Key& item : script) {
        if (item.idlePolls > 0) {
            keys.pushIdle(item.idlePolls);
        } else {
            keys.pushKey(item.key);
        }
    }
}

// ---- What every run must show ----------------------------------------------------------------------

// The completion message the stand-in's exit code leads to.
std::string messageFor(int exitCode) { return testing::outcomeForExitCode(exitCode).message; }

std::optional<std::string> completionShown(const Session& s) {
    if (s.text(15, 28, 25) != "Press any key to continue" || s.attr(12, 16) >> 4 != 3) return std::nullopt;
    std::string row = s.text(12, 13, 54);  // inside the box's frame
    const std::size_t first = row.find_first_not_of(' ');
    const std::size_t last = row.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : row.substr(first, last - first + 1);
}

// The archiver's runs that archive or restore (a success's read-back, "arj t", is not counted).
std::size_t archiverCalls(const Session& s) {
    const std::string log = s.archiverLog();
    std::size_t n = 0;
    for (std::size_t start = 0, end; (end = log.find("\n--end--\n", start)) != std::string::npos; start = end + 9) {
        const std::string record = log.substr(start, end - start);
        const std::size_t line2 = record.find('\n', record.find('\n') + 1);
        if (line2 == std::string::npos || record.compare(line2, 3, "\nt\n") != 0) ++n;
    }
    return n;
}

// The path editor waits for a key: its screen is up, the whole field is in its colours, and the
// cursor is shown (every other key wait hides it or paints over the field).
bool waitingInTheEditor(const Session& s) {
    if (s.text(10, 24, 33) != "Enter the FULL path to your  main") return false;
    for (int column = 23; column <= 57; ++column)
        if (s.attr(13, column) != 0x5F) return false;
    return console::state().cursorVisible;
}

void expectEditorInvariants(const Session& s, const std::string& text) {
    const console::State& state = console::state();
    EXPECT_LE(text.size(), 35u) << text;
    EXPECT_EQ(state.row, 13);
    EXPECT_GE(state.column, 23);
    EXPECT_LE(state.column, 58);
    EXPECT_EQ(state.pending, false);
    // The field shows the text being edited (typed letters keep their case on screen).
    std::string shown = text;
    shown.resize(35, ' ');
    EXPECT_EQ(dos::upperAscii(s.text(13, 23, 35)), dos::upperAscii(shown)) << s.dump();
}

// How many runs stopped where the checks below have something to look at.
struct Reached {
    int completions = 0;
    int editor = 0;
};

// The exit status that follows a completion message.
int statusAfter(const std::string& message) {
    for (const testing::OutcomeText& outcome : testing::outcomeTexts())
        if (outcome.message == message) return outcome.status;
    return -1;
}

// Every run: it ended (here, not in a hang); all its files are closed at the end, and its exit
// status is the one its last screen stands for (the outcome's after a completion screen, else a
// chosen end, a command line that cannot be split or an end by an error); a completion screen tells
// what the archiver's exit code means, and never claims a success when the archiver did not run.
void expectAnOrderlyRun(const Session& s, const std::optional<int>& status, int exitCode, Reached& reached) {
    if (status) {
        if (const std::optional<std::string> message = completionShown(s)) {
            EXPECT_EQ(*status, statusAfter(*message)) << s.dump();
        } else {
            EXPECT_TRUE(*status == 0 || *status == 2 || *status == 7) << *status << "\n" << s.dump();
        }
        EXPECT_EQ(dos::openFileCount(), 0);
    }
    const console::State& state = console::state();
    EXPECT_TRUE(state.row >= 1 && state.row <= console::kRows && state.column >= 1 &&
                state.column <= console::kColumns);
    if (const std::optional<std::string> message = completionShown(s)) {
        ++reached.completions;
        const std::size_t calls = archiverCalls(s);
        EXPECT_LE(calls, 1u) << s.archiverLog();
        if (calls == 1) {
            EXPECT_EQ(*message, messageFor(exitCode)) << s.dump();
        } else {
            // The archiver could not be started (a drive letter that is not mapped, for one).
            EXPECT_NE(*message, messageFor(0)) << "a success without the archiver:\n" << s.dump();
        }
    }
    if (waitingInTheEditor(s)) {
        ++reached.editor;
        expectEditorInvariants(s, g_runSettings.rootPath);
    }
}

// A fresh pair of drives with the tree, for one run (the session resets the interpreter to the
// error level 0 that a freshly started program has).
void prepare(Session& s, int exitCode) {
    fs::create_directories(s.c / "wc30");
    s.writeFile(s.c / "wc30" / "board.dat", "board data\r\n");
    s.writeFile(s.c / "exclude.lst", "");
    s.useFakeArchiver(exitCode);
}

bool selected(int iteration) { return !kOnly || *kOnly == iteration; }

// Bytes as a C string literal would spell them, so that a failure message shows every one.
std::string spelled(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string caseName(const char* driver, int iteration) {
    return std::string(driver) + " seed " + std::to_string(kSeed) + " iteration " + std::to_string(iteration);
}

// ---- Command lines ---------------------------------------------------------------------------------

std::string randomCommandLine(Random& r) {
    std::string line;
    switch (r.below(3)) {
        case 0:  // any bytes (no NUL: an argument cannot hold one), blanks among them
            for (int n = r.below(121); n > 0; --n) line += r.chance(20) ? ' ' : static_cast<char>(1 + r.below(255));
            break;
        case 1: {  // fields of the right kinds, in any number and order, between runs of blanks
            const std::vector<std::string> fields = {
                "C:\\WC30", "c:\\wc30\\", "C:\\",       "C:",   "C:WC30", "Q:\\X", "C:\\WC30\\..\\WC30",
                "A",        "a",          "B",          "1440", "360",    "720",   "1200",
                "AUTO",     "auto",       "AS",         "\\",   ":",      ">",     "\"",
                "0",        "99999",      "C:\\NO SUCH"};
            for (int n = r.below(6); n > 0; --n) {
                line += std::string(static_cast<std::size_t>(r.below(3)), ' ');
                line += r.pick(fields);
            }
            line += std::string(static_cast<std::size_t>(r.below(3)), ' ');
            break;
        }
        default: {  // a good line with a few bytes changed, added or taken away
            line = r.pick(std::vector<std::string>{"C:\\WC30 A 1440", "C:\\WC30 A AUTO", "c:\\wc30 a 360"});
            for (int n = 1 + r.below(3); n > 0 && !line.empty(); --n) {
                const std::size_t at = static_cast<std::size_t>(r.below(static_cast<int>(line.size())));
                const char byte = r.chance(50) ? r.pick(" \\:>\"AaZ0") : static_cast<char>(1 + r.below(255));
                switch (r.below(3)) {
                    case 0:
                        line[at] = byte;
                        break;
                    case 1:
                        line.insert(at, 1, byte);
                        break;
                    default:
                        line.erase(at, 1);
                        break;
                }
            }
        }
    }
    if (line.size() > 120) line.resize(120);
    return line;
}

TEST(Fuzz, CommandLinesThroughStartUpAndTheUnattendedConfirmation) {
    Random r(kSeed);
    Reached reached;
    for (int i = 0; i < kIterations; ++i) {
        const std::string line = randomCommandLine(r);
        const int exitCode = r.below(13);
        // Mostly Y or N at the confirmation, then whatever the next screen is given.
        Script script;
        for (int n = r.below(6); n > 0; --n)
            script.push_back(r.chance(50) ? Key{std::string(1, r.pick("YyNnKk"))} : randomKey(r));
        if (!selected(i)) continue;
        SCOPED_TRACE(caseName("command line", i) + ", line \"" + spelled(line) + "\"");
        HangGuard guard(caseName("command line", i));
        Session s;
        prepare(s, exitCode);
        load(s.keys, script);
        const std::optional<int> status = s.run(line);
        expectAnOrderlyRun(s, status, exitCode, reached);
        if (::testing::Test::HasFailure()) break;  // one case, reported once
    }
    // Some lines made it through the confirmation into a job.
    if (!kOnly && kIterations >= 500) {
        EXPECT_GT(reached.completions, kIterations / 100);
    }
}

// ---- Keys into every screen ------------------------------------------------------------------------

struct Screen {
    const char* name;
    std::function<std::optional<int>(Session&)> run;
};

void settings(const char* rootPath) {
    g_runSettings.rootPath = rootPath;
    g_runSettings.rootDrive = "C:";
    g_runSettings.rootDir = std::string(rootPath).size() > 3 ? std::string(rootPath).substr(3) : "";
    g_runSettings.targetDrive = "A";
    g_runSettings.volumeSize = "1440";
    g_runSettings.startDrive = "C:";
    g_runSettings.startDir = "";
}

std::optional<int> from(Session& s, std::function<Step()> screen) { return s.runFrom(Step{std::move(screen)}); }

const std::vector<Screen> kScreens = {
    {"start-up", [](Session& s) { return s.run(""); }},
    {"main menu",
     [](Session& s) {
         settings("C:\\WC30");
         return from(s, [] { return mainMenu("C:\\WC30"); });
     }},
    {"backup wizard",
     [](Session& s) {
         settings("C:\\WC30");
         return from(s, startBackup);
     }},
    {"target drive",
     [](Session& s) {
         settings("C:\\WC30");
         return from(s, askTargetDrive);
     }},
    {"volume size",
     [](Session& s) {
         settings("C:\\WC30");
         return from(s, askVolumeSize);
     }},
    {"backup confirmation",
     [](Session& s) {
         settings("C:\\WC30");
         return from(s, confirmBackup);
     }},
    {"restore source",
     [](Session& s) {
         settings("C:\\");
         return from(s, askRestoreSource);
     }},
    {"root path editor",
     [](Session& s) {
         settings("C:\\");
         return from(s, enterRootPath);
     }},
    {"restore path editor",
     [](Session& s) {
         settings("C:\\");
         return from(s, enterRestorePath);
     }},
    {"restore confirmation",
     [](Session& s) {
         settings("C:\\WC30");
         return from(s, confirmRestore);
     }},
    {"unattended confirmation", [](Session& s) { return s.run("C:\\WC30 A 1440"); }},
};

TEST(Fuzz, KeysIntoEveryScreen) {
    Random r(kSeed ^ 0x9e3779b97f4a7c15ull);
    Reached reached;
    for (int i = 0; i < kIterations; ++i) {
        const Screen& screen = kScreens[static_cast<std::size_t>(i) % kScreens.size()];
        const int exitCode = r.below(13);
        const Script script = randomScript(r, 80);
        if (!selected(i)) continue;
        SCOPED_TRACE(caseName(screen.name, i));
        HangGuard guard(caseName(screen.name, i));
        Session s;
        prepare(s, exitCode);
        load(s.keys, script);
        const std::optional<int> status = screen.run(s);
        expectAnOrderlyRun(s, status, exitCode, reached);
        if (::testing::Test::HasFailure()) break;
    }
    // The checks were not idle: a good share of runs stopped in a report or in the editor.
    if (!kOnly && kIterations >= 500) {
        EXPECT_GT(reached.completions, kIterations / 20);
        EXPECT_GT(reached.editor, kIterations / 20);
    }
}

// The editor alone, entered again after every Enter or Esc, so that all keys go to it and the run
// always stops inside it: then its text and cursor are checked.
TEST(Fuzz, PathEditorKeepsItsTextAndCursorInTheField) {
    Random r(kSeed ^ 0x5bd1e995ull);
    const std::string pathBytes = "C:\\WC30AB.-_ 19";
    for (int i = 0; i < kIterations; ++i) {
        std::vector<std::string> initial;  // the text each entry starts from, upper-case and trimmed
        for (int n = 0; n < 8; ++n) {
            std::string text = r.pick(std::vector<std::string>{"C:\\", "C:\\WC30", ""});
            if (r.chance(40))
                for (int m = r.below(36); m > 0; --m) text += r.pick(pathBytes);
            text = dos::trimSpaces(text);
            if (text.size() > 35) text.resize(35);
            initial.push_back(dos::trimSpaces(text));
        }
        Script script = randomScript(r, 120);
        script.push_back(randomKey(r));
        if (!selected(i)) continue;
        SCOPED_TRACE(caseName("path editor", i));
        HangGuard guard(caseName("path editor", i));
        Session s;
        load(s.keys, script);
        std::string text;
        const std::optional<int> status = s.runFrom(Step{[&]() -> Step {
            console::clearScreen();
            console::paintScreen(console::screens::pathEntry, 0);
            for (std::size_t entry = 0;; ++entry)
                console::editPathField(13, 23, 35, 15, 5, initial[entry % initial.size()], text);
        }});
        EXPECT_EQ(status, std::nullopt);
        expectEditorInvariants(s, text);
        EXPECT_TRUE(console::state().cursorVisible);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace tallowcap
