/*
 * Gives the benchmarks their common tools: settings and scratch folders, processor time and memory
 * read from the kernel, harness waits, and RESULT lines on standard output. Failures are thrown as
 * exceptions, which runBenchmark turns into a message and exit status 1. For the cost of drawing,
 * capture takes a Picture of the harness's screen, terminalCosts measures what glyphs, erases and
 * repeats cost on one terminal and locale, and leastBytes combines them into an estimate of the
 * fewest bytes that lead from one picture to another. The /proc readers need the process to be
 * there still, so a caller reads its figures before it lets the program end.
 */
#include "bench/bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <vterm.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "console/cp437.h"
#include "console/terminal_caps.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string programPath() {
    if (const char* path = std::getenv("TALLOWCAP_BINARY"); path && *path) return path;
    return TALLOWCAP_BINARY_DEFAULT;
}

// Only a number above zero counts: unset, empty, unreadable, zero and negative values all give the
// fallback. Text after the number is ignored, so "5x" reads as 5.
double envNumber(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value > 0 ? value : fallback;
}

// mkdtemp writes the folder's real name over the X's in place, so the pattern has to be a writable
// string, and it becomes the path only once the call has succeeded.
ScratchDir::ScratchDir(std::string_view tag) {
    std::string pattern = (fs::temp_directory_path() / ("tallowcap-bench-" + std::string(tag) + ".XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // A destructor must not throw, so a folder that can't be removed is left behind without a
    // word.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// One line of four fields parted by '|', so no field may hold that character itself. The views
// need not end in a zero byte, hence the explicit lengths; `met` must.
void result(std::string_view figure, std::string_view measured, std::string_view target, const char* met) {
    std::printf("RESULT|%.*s|%.*s|%.*s|%s\n", static_cast<int>(figure.size()), figure.data(),
                static_cast<int>(measured.size()), measured.data(), static_cast<int>(target.size()), target.data(),
                met);
    // Without the flush, a redirected standard output would hold the line back, and it could come
    // out after later messages on standard error.
    std::fflush(stdout);
}

void peakMemoryResult(std::string_view figure, long peakKb) {
    constexpr long kTargetKb = 8 * 1024;
    // The figure has to be above zero because statusNumber gives -1 for a reading that failed,
    // which would otherwise pass as under the limit. Exactly 8192 kB misses the target; 8191 kB
    // meets it, though it prints as 8.00 MB.
    result(figure, fixed(static_cast<double>(peakKb) / 1024.0, 2) + " MB", "< 8 MB",
           metText(peakKb > 0 && peakKb < kTargetKb));
}

// The value returned is meant as main's exit status. It tells only whether the body ran through: a
// target that was missed is printed by result and still ends with 0.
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

// Nearest rank, so the answer is one of the values and never a mean of two: for 20 values the
// median is the 10th smallest, for 9 it is the 5th (4.5 rounded up). The vector is taken by value,
// so the sort leaves the caller's order alone.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    // p = 0 gives rank 0, which the clamp lifts to 1, the smallest value; p = 100 gives the
    // largest.
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

namespace {

// A file that can't be opened reads as an empty string, which is how the /proc readers below
// notice that a process has gone.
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
    // Skips the parenthesis and the blank after it, so that the first word read is field 3, the
    // process's state.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14) times.push_back(std::stoll(field));
    return times;
}

}  // namespace

// Counts in clock ticks: at 100 ticks a second, 37 of user and 5 of system time make 0.42 s, and
// anything shorter than a tick is lost. A process that has gone gives 0.
double statCpuSeconds(pid_t pid) {
    const auto times = statTimes(pid);
    if (times.size() < 2) return 0;
    return static_cast<double>(times[0] + times[1]) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The first number in schedstat is time on the processor in nanoseconds, much finer than the ticks
// of statCpuSeconds. If the file is missing the read fails and 0 is returned.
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
        // The colon must follow at once, or a name that begins another one would match the wrong
        // line, as Cpus_allowed would match Cpus_allowed_list. strtol then skips the blanks before
        // the number and stops at the unit.
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':')
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
    // No such line, or no such process. One that has ended but is not yet reaped has no Vm lines
    // either, so memory must be read before the end.
    return -1;
}

// Adds the voluntary and involuntary context switches of the threads alive at this moment. A
// thread that ends takes its count with it, so the total can fall between two readings.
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

// Covers the calling thread alone, not other threads or child processes; only the difference
// between two readings means anything.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Folders count as entries too, the root does not. For 250 entries: AREA0 and AREA1 with 100 files
// each make 202, then AREA2 and 47 files make up the rest.
void makeFolderTree(const std::filesystem::path& root, int entries) {
    std::filesystem::create_directories(root);
    int made = 0;
    for (int folder = 0; made < entries; ++folder) {
        const std::filesystem::path dir = root / ("AREA" + std::to_string(folder));
        std::filesystem::create_directory(dir);
        ++made;
        for (int file = 0; file < 100 && made < entries; ++file, ++made)
            std::ofstream(dir / ("MSG" + std::to_string(file) + ".DAT")) << "x";
    }
}

// The kernel adds a child here only once it has ended and been waited for, so a reading taken
// while it runs leaves it out. The total covers every such child so far: take the difference
// around the one to be measured.
double childrenCpuSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Pumps until a call with the `quiet` wait reports nothing more, or the limit has passed, and
// returns how many bytes came in. The limit is looked at only between pumps, so the last wait may
// run past it.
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
        // Steps back by the needle's length, since its start may have come at the end of the last
        // batch and its rest in this one: with 100 bytes searched and a needle of 5, the search
        // resumes at 95. It never goes back before `from`, where an older match could be found.
        const std::size_t begin = std::max(from, searched >= needle.size() ? searched - needle.size() : 0);
        if (out.find(needle, begin) != std::string::npos) return true;
        searched = out.size();
        // Checked after the search, so that even a timeout of zero looks once at what is already
        // there.
        if (Clock::now() >= deadline) return false;
        if (!h.pump(std::chrono::milliseconds(2)) && !h.running()) {
            // The program has ended and the pump brought nothing, so one last look decides,
            // without waiting for the deadline.
            return h.output().find(needle, begin) != std::string::npos;
        }
    }
}

bool childEnded(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child to be reaped by its owner. The call fails when there is no
    // such child to wait for, as when it has been reaped already, and that counts as ended.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    // With WNOHANG the call also succeeds while the child still runs; si_pid then stays at the
    // zero set above.
    return info.si_pid == pid;
}

// ---------------------------------------------------------------------------------------------

namespace {
bool isBlank(char32_t glyph) { return glyph == U' ' || glyph == U'\0'; }
}  // namespace

bool Look::operator==(const Look& other) const {
    if (glyph != other.glyph || background != other.background) return false;
    // A blank shows neither foreground nor blink, so differences in those would be changes that
    // nobody can see.
    if (isBlank(glyph)) return true;
    return foreground == other.foreground && blink == other.blink;
}

// Cells are stored row by row while the harness counts from 1: in a picture 80 columns wide, row
// 2, column 3 is cell 82. alongTheRows relies on this order.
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

// Compares what shows on the screen. The pen and the cursor's shape are left out, so two pictures
// that differ only there are the same.
bool samePicture(const Picture& a, const Picture& b) {
    return a.cells == b.cells && a.cursor.row == b.cursor.row && a.cursor.column == b.cursor.column &&
           a.cursor.visible == b.cursor.visible;
}

namespace {

int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// ESC [ n X with a count that a terminal takes as 1 left out.
int counted(int n) { return n == 1 ? 3 : 3 + digits(n); }

// The fewest bytes of any ANSI motion from one cell to another, 1-based: CUP; or a vertical part (LF
// for each row down, CUD, CUU, VPA) and a horizontal part (CR, CR and CUF, CUF, CUB, BS for each
// column back, CHA).
int leastMove(int fromRow, int fromColumn, int row, int column) {
    if (fromRow == row && fromColumn == column) return 0;
    constexpr int kNone = 1 << 20;
    // ESC [ H is 3 bytes, and a column of 1 may be left out: row 12, column 1 takes 5 bytes, row
    // 5, column 40 takes 7.
    int best = column == 1 ? (row == 1 ? 3 : 3 + digits(row)) : 4 + digits(row) + digits(column);  // CUP
    int vertical = 0;
    if (row != fromRow) {
        const int rows = std::abs(row - fromRow);
        // kNone stands for a motion that can't go this way, large enough never to be the least:
        // line feeds only go down.
        vertical = std::min({row > fromRow ? rows : kNone, counted(rows), 3 + digits(row)});
    }
    int horizontal = 0;
    if (column != fromColumn) {
        const int columns = std::abs(column - fromColumn);
        horizontal = std::min({column == 1 ? 1 : 1 + counted(column - 1), counted(columns),
                               column < fromColumn ? columns : kNone, 3 + digits(column)});
    }
    // From row 10, column 40 to row 11, column 1, a line feed and a carriage return take 2 bytes
    // where CUP takes 5.
    return std::min(best, vertical + horizontal);
}

int utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// What a terminal shows for these bytes: a scratch libvterm screen, as the harness feeds one.
char32_t shownBy(const std::string& bytes, bool alternate, bool latin1) {
    VTerm* vt = vterm_new(1, 8);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    // ESC ( 0 selects the line-drawing set, in which a plain letter such as q shows as a line.
    std::string input = alternate ? "\x1b(0" : "";
    if (latin1) {
        // This libvterm reads UTF-8, so a Latin-1 byte is first turned into the character it
        // stands for: E9 goes in as C3 A9.
        for (unsigned char byte : bytes) console::appendUtf8(input, byte);
    } else {
        input += bytes;
    }
    vterm_input_write(vt, input.data(), input.size());
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
    vterm_free(vt);
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

}  // namespace

// Blanks and ASCII take the default cost. Other characters are looked up among those that
// terminalCosts found; one that isn't there is priced at its UTF-8 length, or at one byte in
// another charset.
GlyphCost TerminalCosts::glyph(char32_t shown) const {
    if (isBlank(shown) || shown < 0x80) return {};
    for (const auto& [character, cost] : glyphs)
        if (character == shown) return cost;
    return GlyphCost{utf8 ? static_cast<std::size_t>(utf8Length(shown)) : 1, false};
}

TerminalCosts terminalCosts(const char* term, const char* lang, bool latin1) {
    // Copied into a string, because a later setlocale may overwrite the text it points to. The
    // locale belongs to the whole process, so it is changed only around the charset's reading and
    // then put back.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, lang);
    const console::terminal::Charset charset = console::terminal::Charset::ofLocale();
    std::setlocale(LC_CTYPE, previous.c_str());
    console::terminal::Capabilities caps;
    std::string why;
    if (!caps.load(term, -1, why)) throw std::runtime_error(why);
    TerminalCosts costs;
    costs.utf8 = charset.isUtf8();
    for (int code = 0; code < 256; ++code) {
        const console::terminal::Glyph glyph = caps.glyphFor(static_cast<std::uint8_t>(code), charset);
        if (glyph.bytes.empty()) continue;
        const char32_t shown = shownBy(glyph.bytes, glyph.alternate, latin1);
        const GlyphCost cost{glyph.bytes.size(), glyph.alternate};
        // Several codes may show as the same character, and then the cheapest spelling is kept,
        // since a least cost is wanted.
        auto known = std::find_if(costs.glyphs.begin(), costs.glyphs.end(),
                                  [&](const auto& entry) { return entry.first == shown; });
        if (known == costs.glyphs.end()) {
            costs.glyphs.emplace_back(shown, cost);
        } else if (cost.bytes < known->second.bytes) {
            known->second = cost;
        }
    }
    costs.enterAlternate = caps.enterAlternate.size();
    costs.leaveAlternate = caps.leaveAlternate.size();
    // Indexed by the count of equal glyphs, up to 80, so pictures may be no wider than that. A 0
    // means no repeat, as it does for counts 0 and 1.
    costs.repeat.assign(81, 0);
    for (int n = 2; n <= 80; ++n) costs.repeat[static_cast<std::size_t>(n)] = caps.repeat('x', n).size();
    // An erase leaves blanks in the pen's background where terminfo says so (bce), or where there
    // are no colours; elsewhere in the terminal's own background.
    if (caps.eraseInPen || caps.depth() == console::terminal::ColourDepth::None) {
        costs.erase = caps.clearToEnd.size();
        costs.clear = caps.clearScreen.size();
    }
    costs.leaving = caps.keypadOff.size() + caps.altKeysBack().size() + caps.resetPen.size();
    return costs;
}

namespace {

// Walks the changed cells from top left to bottom right as a frugal writer would, following the
// cursor, the pen and the character set, and adds up the bytes. Both pictures must have the same
// size, since one index serves both.
LeastBytes alongTheRows(const Picture& before, const Picture& after, const TerminalCosts& costs) {
    LeastBytes least;
    int penForeground = before.pen.foreground, penBackground = before.pen.background;
    bool penBlink = before.pen.blink;
    bool alternate = false;  // the line-drawing set is taken to be off at first
    int row = before.cursor.row, column = before.cursor.column;
    bool wrapPending = false;  // a glyph went into the last column: the next one starts the next row
    const auto at = [&](int r, int c) { return static_cast<std::size_t>((r - 1) * after.columns + (c - 1)); };
    const auto changed = [&](int r, int c) { return !(after.cells[at(r, c)] == before.cells[at(r, c)]); };
    // Prices the colour sequence before a glyph and moves the pen along. A blank needs only its
    // background, so foreground and blink stay pending until a visible glyph wants them.
    const auto colour = [&](const Look& look) {
        const bool blank = isBlank(look.glyph);
        int parameters = 0, length = 0;
        if (look.background != penBackground) ++parameters, length += 2, penBackground = look.background;
        if (!blank && look.foreground != penForeground) ++parameters, length += 2, penForeground = look.foreground;
        if (!blank && look.blink != penBlink) {
            ++parameters, length += look.blink ? 1 : 2;
            penBlink = look.blink;
        }
        if (parameters > 0) {
            // ESC, [ and m make 3 bytes, and parameters are parted by semicolons: a new background
            // and a new foreground take 3 + 4 + 1 = 8.
            least.bytes += static_cast<std::size_t>(3 + length + parameters - 1);
            ++least.colourChanges;
        }
    };
    for (int r = 1; r <= after.rows; ++r) {
        bool previousChanged = false;
        for (int c = 1; c <= after.columns; ++c) {
            if (!changed(r, c)) {
                previousChanged = false;
                continue;
            }
            const Look& look = after.cells[at(r, c)];
            if (!previousChanged) ++least.runs;
            previousChanged = true;
            // After a glyph in the last column, the next one written wraps to the start of the
            // next row by itself, so no move is paid there.
            if (!(wrapPending && c == 1 && r == row + 1)) {
                std::size_t move = static_cast<std::size_t>(leastMove(row, column, r, c));
                if (r == row && c > column && !wrapPending) {  // or the cells between, written again
                    std::size_t again = 0;
                    // Writing over a short gap can beat a move: two one-byte glyphs cost 2 bytes,
                    // where CUF over two columns costs 4. Colours these cells might need are not
                    // added.
                    for (int g = column; g < c; ++g) again += costs.glyph(after.cells[at(r, g)].glyph).bytes;
                    move = std::min(move, again);
                }
                least.bytes += move;
            }
            // The rest of the row blank in this background: an erase, where that is shorter.
            if (isBlank(look.glyph) && costs.erase > 0) {
                int blanks = 0;
                bool rest = true;
                for (int g = c; g <= after.columns && rest; ++g) {
                    const Look& other = after.cells[at(r, g)];
                    rest = isBlank(other.glyph) && other.background == look.background;
                    blanks += changed(r, g) ? 1 : 0;
                }
                // Only blanks that changed would have to be written, so only they are weighed: an
                // erase of 3 bytes pays from 4 such cells on.
                if (rest && costs.erase < static_cast<std::size_t>(blanks)) {
                    colour(look);
                    least.bytes += costs.erase;
                    least.cells += blanks;
                    // An erase leaves the cursor where it stands, at the first blank, and has
                    // dealt with the rest of the row.
                    row = r, column = c, wrapPending = false;
                    break;
                }
            }
            colour(look);
            const GlyphCost glyph = costs.glyph(look.glyph);
            // A blank is taken to look the same in both sets, so it never pays for a switch.
            if (!isBlank(look.glyph) && glyph.alternate != alternate) {
                least.bytes += glyph.alternate ? costs.enterAlternate : costs.leaveAlternate;
                alternate = glyph.alternate;
            }
            int count = 1;
            // Only changed cells of the same look, in this row, can join the run.
            while (c + count <= after.columns && changed(r, c + count) && after.cells[at(r, c + count)] == look)
                ++count;
            const std::size_t repeated = glyph.bytes == 1 ? costs.repeat[static_cast<std::size_t>(count)] : 0;
            // The repeat's length was measured with a one-byte glyph, so it serves only such
            // glyphs. With a repeat of 5 bytes, a run of ten costs 5 instead of 10.
            if (count > 1 && repeated > 0 && repeated < static_cast<std::size_t>(count)) {
                least.bytes += repeated;
            } else {
                // No gain from a repeat: one glyph is written here, and the loop comes to the
                // others in turn.
                count = 1;
                least.bytes += glyph.bytes;
            }
            least.cells += count;
            c += count - 1;
            wrapPending = c == after.columns;
            row = r;
            // While a wrap is pending the cursor still stands in the last column, not beyond it.
            column = wrapPending ? c : c + 1;
        }
    }
    const e2e::CursorInfo& want = after.cursor;
    // A hidden cursor may be left anywhere, so its place costs nothing.
    if (want.visible && (row != want.row || column != want.column))
        least.bytes += static_cast<std::size_t>(leastMove(row, column, want.row, want.column));
    if (want.visible != before.cursor.visible) least.bytes += 6;              // DECTCEM
    if (want.visible && want.shape != before.cursor.shape) least.bytes += 5;  // DECSCUSR
    return least;
}

}  // namespace

// Weighs two ways and returns the cheaper: changing the cells that differ, or clearing the screen
// and drawing all that isn't blank. On a tie the first wins, and without a usable clear it is the
// only one.
LeastBytes leastBytes(const Picture& before, const Picture& after, const TerminalCosts& costs) {
    LeastBytes least = alongTheRows(before, after, costs);
    if (costs.clear == 0) return least;
    Picture cleared = blankPicture(before.rows, before.columns);
    cleared.cursor = before.cursor;
    // Clearing the screen also brings the cursor home.
    cleared.cursor.row = cleared.cursor.column = 1;
    cleared.pen = before.pen;
    LeastBytes fromClear = alongTheRows(cleared, after, costs);
    // The clear itself, in a pen on black.
    fromClear.bytes += costs.clear + (before.pen.background != 0 ? 5 : 0);
    return fromClear.bytes < least.bytes ? fromClear : least;
}

// The environment here holds only the drives setting; a caller that needs more, as
// unattendedBackupCost does, adds it to the options afterwards.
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

double findSeconds(const std::filesystem::path& root) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string path = root.string();
    const char* argv[] = {"find", path.c_str(), "-links", "0", nullptr};
    pid_t pid = 0;
    // posix_spawnp returns an error number instead of setting errno; when it fails there is no
    // child to wait for.
    const int failed = posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start find");
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, so children that ended earlier don't count as they
    // would in childrenCpuSeconds. An exit status other than 0 is refused, since its time might be
    // that of an incomplete walk.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("find failed");
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Makes the two folders that unattendedBackupCost uses as drives C and A. Each entry is two empty
// files of the same name, one in the drive's root and one in WC30.
void makeJobDrives(const std::filesystem::path& root, int entries) {
    std::filesystem::create_directories(root / "c" / "WC30");
    std::filesystem::create_directories(root / "a");
    std::ofstream(root / "c" / "exclude.lst").flush();
    for (int i = 0; i < entries; ++i) {
        const std::string name = "entry" + std::to_string(i) + ".dat";
        std::ofstream(root / "c" / name).flush();
        std::ofstream(root / "c" / "WC30" / name).flush();
    }
}

JobCost unattendedBackupCost(const std::filesystem::path& root, e2e::Millis kWait) {
    using namespace std::chrono_literals;
    e2e::SpawnOptions options =
        programOptions("C=" + (root / "c").string() + ",A=" + (root / "a").string(), root, {"C:\\WC30", "A", "1440"});
    const char* fake = std::getenv("TALLOWCAP_FAKE_ARJ_DIR");
    // The fake archiver's folder goes first in PATH, so that a lookup there finds it before an
    // installed one.
    const std::string path = std::string(fake ? fake : TALLOWCAP_FAKE_ARJ_DEFAULT) + ":" + std::getenv("PATH");
    options.env.push_back({"PATH", path});
    options.env.push_back({"FAKE_ARJ_EXIT", "0"});
    e2e::VtermHarness h(options);
    require(h.waitForText("Ok to continue? [", kWait), h, "no confirmation");
    h.sendKeys("y");
    require(h.waitForText("Operation successfully completed", kWait), h, "no success");
    drain(h, 50ms);
    // Read while the program still runs, after its last output: once it has ended, its memory
    // figures are gone from /proc.
    const JobCost cost{schedCpuSeconds(h.pid()), statusNumber(h.pid(), "VmHWM")};
    h.sendKeys("x");
    h.waitForExit(kWait);
    return cost;
}

}  // namespace bench
