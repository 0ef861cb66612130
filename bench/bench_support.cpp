#include "bench/bench_support.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace fs = std::filesystem;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string programPath() {
    if (const char* path = std::getenv("TALLOWCAP_BINARY"); path && *path) return path;
    return TALLOWCAP_BINARY_DEFAULT;
}

double envNumber(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value > 0 ? value : fallback;
}

ScratchDir::ScratchDir(std::string_view tag) {
    std::string pattern = (fs::temp_directory_path() / ("tallowcap-bench-" + std::string(tag) + ".XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void result(std::string_view figure, std::string_view measured, std::string_view target, const char* met) {
    std::printf("RESULT|%.*s|%.*s|%.*s|%s\n", static_cast<int>(figure.size()), figure.data(),
                static_cast<int>(measured.size()), measured.data(), static_cast<int>(target.size()), target.data(),
                met);
    std::fflush(stdout);
}

void peakMemoryResult(std::string_view figure, long peakKb) {
    constexpr long kTargetKb = 8 * 1024;
    result(figure, fixed(static_cast<double>(peakKb) / 1024.0, 2) + " MB", "< 8 MB",
           metText(peakKb > 0 && peakKb < kTargetKb));
}

int runBenchmark(const char* name, void (*body)()) {
    try {
        body();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        return 1;
    }
    return 0;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double median(std::vector<double> values) { return percentile(std::move(values), 50); }

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

namespace {

std::string readWhole(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Fields 14 and 15 of /proc/PID/stat: utime and stime in clock ticks.
std::vector<long long> statTimes(pid_t pid) {
    const std::string text = readWhole("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');  // the command name may hold blanks and parentheses
    std::vector<long long> times;
    if (close == std::string::npos) return times;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14) times.push_back(std::stoll(field));
    return times;
}

}  // namespace

double statCpuSeconds(pid_t pid) {
    const auto times = statTimes(pid);
    if (times.size() < 2) return 0;
    return static_cast<double>(times[0] + times[1]) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double schedCpuSeconds(pid_t pid) {
    std::istringstream in(readWhole("/proc/" + std::to_string(pid) + "/schedstat"));
    long long nanoseconds = 0;
    in >> nanoseconds;
    return static_cast<double>(nanoseconds) / 1e9;
}

long statusNumber(pid_t pid, std::string_view name) {
    std::istringstream in(readWhole("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':')
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
    return -1;
}

long wakeups(pid_t pid) {
    long total = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::istringstream in(readWhole((task.path() / "status").string()));
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    return total;
}

double childrenCpuSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::size_t drain(e2e::VtermHarness& h, e2e::Millis quiet, e2e::Millis limit) {
    const std::size_t start = h.output().size();
    const auto deadline = Clock::now() + limit;
    while (h.pump(quiet) && Clock::now() < deadline) {}
    return h.output().size() - start;
}

bool waitForOutput(e2e::VtermHarness& h, std::size_t from, std::string_view needle, e2e::Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    std::size_t searched = from;
    for (;;) {
        const std::string& out = h.output();
        const std::size_t begin = std::max(from, searched >= needle.size() ? searched - needle.size() : 0);
        if (out.find(needle, begin) != std::string::npos) return true;
        searched = out.size();
        if (Clock::now() >= deadline) return false;
        if (!h.pump(std::chrono::milliseconds(2)) && !h.running()) {
            return h.output().find(needle, begin) != std::string::npos;
        }
    }
}

bool childEnded(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid == pid;
}

// ---------------------------------------------------------------------------------------------

namespace {
bool isBlank(char32_t glyph) { return glyph == U' ' || glyph == U'\0'; }
}  // namespace

bool Look::operator==(const Look& other) const {
    if (glyph != other.glyph || background != other.background) return false;
    if (isBlank(glyph)) return true;
    return foreground == other.foreground && blink == other.blink;
}

Picture capture(const e2e::VtermHarness& h) {
    Picture picture;
    picture.cells.reserve(static_cast<std::size_t>(picture.rows * picture.columns));
    for (int row = 1; row <= picture.rows; ++row)
        for (int column = 1; column <= picture.columns; ++column)
            picture.cells.push_back(Look{h.glyph(row, column), h.pcForeground(row, column), h.pcBackground(row, column),
                                         h.blink(row, column)});
    picture.cursor = h.cursor();
    picture.pen = h.pen();
    return picture;
}

Picture blankPicture(int rows, int columns) {
    Picture picture;
    picture.rows = rows;
    picture.columns = columns;
    picture.cells.assign(static_cast<std::size_t>(rows * columns), Look{});
    return picture;
}

bool samePicture(const Picture& a, const Picture& b) {
    return a.cells == b.cells && a.cursor.row == b.cursor.row && a.cursor.column == b.cursor.column &&
           a.cursor.visible == b.cursor.visible;
}

namespace {

int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// CUP: ESC [ row ; column H, with the parameters a terminal takes as 1 left out.
int absoluteMove(int row, int column) {
    if (column == 1) return row == 1 ? 3 : 3 + digits(row);
    return 4 + digits(row) + digits(column);
}

int cheapestMove(int fromRow, int fromColumn, int row, int column) {
    if (fromRow == row && fromColumn == column) return 0;
    int best = absoluteMove(row, column);
    if (fromRow == row) {
        const int distance = std::abs(column - fromColumn);
        if (column == 1) best = std::min(best, 1);                        // CR
        if (column == fromColumn - 1) best = std::min(best, 1);           // BS
        best = std::min(best, distance == 1 ? 3 : 3 + digits(distance));  // CUF or CUB
        best = std::min(best, 3 + digits(column));                        // CHA
    } else if (fromColumn == column) {
        best = std::min(best, 3 + digits(row));  // VPA
    }
    return best;
}

int utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

LeastBytes leastBytes(const Picture& before, const Picture& after) {
    LeastBytes least;
    int penForeground = before.pen.foreground, penBackground = before.pen.background;
    bool penBlink = before.pen.blink;
    int row = before.cursor.row, column = before.cursor.column;
    bool wrapPending = false;  // a glyph went into the last column: the next one starts the next row
    for (int r = 1; r <= after.rows; ++r) {
        bool previousChanged = false;
        for (int c = 1; c <= after.columns; ++c) {
            const std::size_t index = static_cast<std::size_t>((r - 1) * after.columns + (c - 1));
            const Look& look = after.cells[index];
            if (look == before.cells[index]) {
                previousChanged = false;
                continue;
            }
            if (!previousChanged) ++least.runs;
            previousChanged = true;
            const bool wraps = wrapPending && c == 1 && r == row + 1;
            if (!wraps) least.bytes += static_cast<std::size_t>(cheapestMove(row, column, r, c));
            const bool blank = isBlank(look.glyph);
            int parameters = 0, length = 0;
            if (look.background != penBackground) ++parameters, length += 2, penBackground = look.background;
            if (!blank && look.foreground != penForeground) ++parameters, length += 2, penForeground = look.foreground;
            if (!blank && look.blink != penBlink) {
                ++parameters, length += look.blink ? 1 : 2;
                penBlink = look.blink;
            }
            if (parameters > 0) {
                least.bytes += static_cast<std::size_t>(3 + length + parameters - 1);
                ++least.colourChanges;
            }
            least.bytes += static_cast<std::size_t>(utf8Length(look.glyph));
            ++least.cells;
            wrapPending = c == after.columns;
            row = r;
            column = wrapPending ? c : c + 1;
        }
    }
    const e2e::CursorInfo& want = after.cursor;
    if (want.visible && (row != want.row || column != want.column))
        least.bytes += static_cast<std::size_t>(cheapestMove(row, column, want.row, want.column));
    if (want.visible != before.cursor.visible) least.bytes += 6;              // DECTCEM
    if (want.visible && want.shape != before.cursor.shape) least.bytes += 5;  // DECSCUSR
    return least;
}

e2e::SpawnOptions programOptions(const std::string& drives, const fs::path& cwd, std::vector<std::string> arguments) {
    e2e::SpawnOptions options;
    options.argv.push_back(programPath());
    for (auto& argument : arguments) options.argv.push_back(std::move(argument));
    options.env = {{"TALLOWCAP_DRIVES", drives}};
    options.cwd = cwd.string();
    return options;
}

void require(bool ok, const e2e::VtermHarness& h, std::string_view what) {
    if (!ok) throw std::runtime_error(std::string(what) + "\n" + h.screenDump());
}

}  // namespace bench
