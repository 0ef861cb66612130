#pragma once
// What the benchmarks share: where the program is, scratch folders, result lines, statistics,
// readings from /proc, and the least number of bytes a terminal needs to show a change of screen.
//
// Every benchmark prints its figures to standard output as lines
//   RESULT|figure|measured|target|met
// (met is "yes", "NO" or "-" for a figure without a target) and its details to standard error.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/vterm_harness.h"

namespace bench {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start);

// The program under test: TALLOWCAP_BINARY, else the one built beside the benchmarks.
std::string programPath();

// A number from the environment, or `fallback` when it is unset or not a number.
double envNumber(const char* name, double fallback);

// A fresh folder under the system's temporary directory, removed with everything in it at the end.
class ScratchDir {
public:
    explicit ScratchDir(std::string_view tag);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void result(std::string_view figure, std::string_view measured, std::string_view target, const char* met);
// The peak resident memory figure (kB from VmHWM) against the target of 8 MB.
void peakMemoryResult(std::string_view figure, long peakKb);
// Runs a benchmark's body: a failure is one line on standard error and exit status 1.
int runBenchmark(const char* name, void (*body)());
inline const char* metText(bool met) { return met ? "yes" : "NO"; }
std::string fixed(double value, int decimals);

double median(std::vector<double> values);
double percentile(std::vector<double> values, double p);  // nearest rank, p in 0..100

// From /proc/PID: user plus system CPU seconds of the process (stat, in clock ticks), and its run
// time to the nanosecond (schedstat).
double statCpuSeconds(pid_t pid);
double schedCpuSeconds(pid_t pid);
// A "Name:  value" field of /proc/PID/status as a number (kB for the Vm fields); -1 when absent.
long statusNumber(pid_t pid, std::string_view name);
// Wake-ups: the context switches of every thread of the process (/proc/PID/task/*/status),
// voluntary (a sleep it woke from) and involuntary alike.
long wakeups(pid_t pid);
// This thread's processor seconds so far.
double threadCpuSeconds();
// `entries` entries below `root`: folders of up to a hundred one-byte files each (the folders count
// as entries too).
void makeFolderTree(const std::filesystem::path& root, int entries);
// User plus system CPU seconds of this process's waited-for children so far.
double childrenCpuSeconds();
// find's processor time for one look at every entry of a tree (`find ROOT -links 0`, which stats
// each entry and prints nothing): the reference for a walk of the tree.
double findSeconds(const std::filesystem::path& root);

// One unattended backup through the program with the stand-in archiver, drives C: and A: the
// folders c/ and a/ of `root`: the program's own processor seconds and its peak memory, read while
// it waits at the completion screen (the stand-in has been waited for, and its time is its own).
// Drives C: (root/c) and A: (root/a) for such a job: `entries` empty files at the top of C: and as
// many in C:\WC30, and the exclusion list ARJ needs.
void makeJobDrives(const std::filesystem::path& root, int entries);
struct JobCost {
    double seconds = 0;
    long peakKb = 0;
};
JobCost unattendedBackupCost(const std::filesystem::path& root, e2e::Millis wait = std::chrono::seconds(60));

// Reads the terminal until `quiet` passes with nothing new; returns the bytes that came.
std::size_t drain(e2e::VtermHarness& h, e2e::Millis quiet, e2e::Millis limit = std::chrono::seconds(10));
// Pumps until the bytes received since `from` hold `needle`; false after `timeout`.
bool waitForOutput(e2e::VtermHarness& h, std::size_t from, std::string_view needle, e2e::Millis timeout);
// Has the child ended (a zombie not yet reaped)? Leaves it to the harness to reap.
bool childEnded(pid_t pid);

// What one cell shows.
struct Look {
    char32_t glyph = U' ';
    int foreground = 7;  // PC colour numbers
    int background = 0;
    bool blink = false;
    bool operator==(const Look& other) const;  // a blank's foreground and blink do not show
};
struct Picture {
    std::vector<Look> cells;  // rows * columns, row-major
    e2e::CursorInfo cursor;
    e2e::PenInfo pen;  // what the terminal draws in next
    int rows = 25, columns = 80;
};
Picture capture(const e2e::VtermHarness& h);
Picture blankPicture(int rows = 25, int columns = 80);
bool samePicture(const Picture& a, const Picture& b);

// What one kind of terminal, in one locale, needs at least to show a character and to erase or
// repeat: read from its terminfo entry and the program's glyph policy (console/terminal_caps), the
// padding that terminfo asks for left out. A character costs the fewest bytes of any code page 437
// character that the terminal shows as that character, in the line-drawing set or not.
struct GlyphCost {
    std::size_t bytes = 1;
    bool alternate = false;
};
struct TerminalCosts {
    std::vector<std::pair<char32_t, GlyphCost>> glyphs;  // by what the terminal shows
    bool utf8 = true;                                    // a character none of them shows: its bytes in UTF-8, else one
    std::size_t enterAlternate = 0, leaveAlternate = 0;  // into and out of the line-drawing set
    std::vector<std::size_t> repeat;                     // a run of n of one one-byte glyph (rep); 0: none
    std::size_t erase = 0;                               // the rest of a row in the pen's background (el); 0: none
    std::size_t clear = 0;                               // the whole screen blank on black (clear); 0: none
    std::size_t leaving = 0;                             // the keypad, the Alt key and the pen given back at the end
    GlyphCost glyph(char32_t shown) const;
};
TerminalCosts terminalCosts(const char* term, const char* lang, bool latin1);

// The least a terminal needs to turn `before` into `after`, the screen cleared first where that is
// shorter, painting the changed cells along the rows: each changed cell's glyph at its cost, a run of one glyph as a
// repeat where that is shorter, the rest of a row as an erase where that is shorter; the fewest bytes of any ANSI
// motion (or of rewriting the unchanged cells between) to each run of changed cells; a switch of the line-drawing set
// where successive glyphs need it; one SGR sequence holding only the colours and blink that change between successive
// cells (starting from the pen the terminal has); and the cursor's final place, visibility and shape. An encoder that
// paints out of row order could take less; the program's writer does not.
struct LeastBytes {
    std::size_t bytes = 0;
    int cells = 0;
    int runs = 0;
    int colourChanges = 0;
};
LeastBytes leastBytes(const Picture& before, const Picture& after, const TerminalCosts& costs);

// The harness options for the program with drive C: (and others) mapped.
e2e::SpawnOptions programOptions(const std::string& drives, const std::filesystem::path& cwd,
                                 std::vector<std::string> arguments = {});

// Raises a std::runtime_error with the screen when `ok` is false.
void require(bool ok, const e2e::VtermHarness& h, std::string_view what);

}  // namespace bench
