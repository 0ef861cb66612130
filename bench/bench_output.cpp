// Output: the bytes the program sends for each screen it paints, beside the least a terminal needs
// for the cells that change; the bytes of one echoed key in the path editor and of one step of the
// any-key prompt's animation.
//
// One interactive run for each kind of terminal (80x25) goes through every screen that is reachable
// without a job, and a second run starts with the unattended confirmation and declines it:
// xterm-256color in UTF-8 with every screen's figure, the others (xterm in the C locale, tmux,
// screen, the Linux console, vt100 in both locales) with their worst screen; each with its largest
// full frame against one read of a pseudo-terminal, and the writes and reads every frame takes (the
// writes counted by a preloaded library, count_writes.cpp). BENCH_DUMP=1 shows each paint's bytes on
// standard error.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using bench::Picture;

constexpr e2e::Millis kWait = 10s;
// Longer than the program takes to write one frame, shorter than the animation's step.
constexpr e2e::Millis kSettle = 60ms;
constexpr double kPaintTarget = 1.5;
constexpr std::size_t kSmallTarget = 40;

bool g_dump = false;
bench::TerminalCosts g_costs;  // of the terminal the walk runs on
std::string g_writes;          // the file the preloaded library counts the program's writes in

std::string printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            out += "\\e";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The program's writes to the terminal so far.
std::size_t writesSoFar() {
    std::ifstream in(g_writes);
    return static_cast<std::size_t>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// Where the terminal's output stood before a paint.
struct Mark {
    std::size_t bytes = 0, reads = 0, writes = 0;
};
Mark markOf(const e2e::VtermHarness& h) { return Mark{h.output().size(), h.reads(), writesSoFar()}; }

struct Paint {
    std::string name;
    std::size_t sent = 0;  // without the padding
    bench::LeastBytes least;
    std::size_t padding = 0;  // NUL bytes that terminfo's delays ($<n>) ask for at the line's speed
    std::size_t writes = 0;   // the program's writes that it took
    std::size_t reads = 0;    // the reads of the pseudo-terminal it came in
};

// A paint of the bytes since `from`: terminfo's padding is counted apart, as no change of the
// screen needs it.
Paint measured(std::string name, const e2e::VtermHarness& h, Mark from, bench::LeastBytes least) {
    const std::string_view bytes = std::string_view(h.output()).substr(from.bytes);
    const auto padding = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
    return Paint{std::move(name), bytes.size() - padding,      least,
                 padding,         writesSoFar() - from.writes, h.reads() - from.reads};
}

std::vector<Paint> g_paints;
bool g_allMet = true;

void report(const Paint& paint) {
    const double ratio =
        paint.least.bytes ? static_cast<double>(paint.sent) / static_cast<double>(paint.least.bytes) : 0;
    std::fprintf(stderr, "  %-34s %6zu bytes sent, least %5zu (%4d cells in %3d runs, %3d colour changes): %.2fx%s\n",
                 paint.name.c_str(), paint.sent, paint.least.bytes, paint.least.cells, paint.least.runs,
                 paint.least.colourChanges, ratio,
                 paint.padding ? (", and " + std::to_string(paint.padding) + " bytes of padding").c_str() : "");
    const bool met = ratio <= kPaintTarget;
    g_allMet = g_allMet && met;
    bench::result("Paint bytes: " + paint.name,
                  std::to_string(paint.sent) + " B / least " + std::to_string(paint.least.bytes) +
                      " B = " + bench::fixed(ratio, 2) + "x",
                  "<= 1.5x", bench::metText(met));
}

// Sends a key and measures the screen it leads to, once `text` shows and the output has settled.
Paint transition(e2e::VtermHarness& h, std::string_view key, std::string_view text, std::string name) {
    const Picture before = bench::capture(h);
    const Mark from = markOf(h);
    h.sendKeys(key);
    bench::require(h.waitForText(text, kWait), h, "no \"" + std::string(text) + "\" after a key");
    bench::drain(h, kSettle);
    Paint paint = measured(std::move(name), h, from, bench::leastBytes(before, bench::capture(h), g_costs));
    if (g_dump) std::fprintf(stderr, "[%s] %s\n", paint.name.c_str(), printable(h.output().substr(from.bytes)).c_str());
    return paint;
}

// One step of the animation: waits for the next burst of output and measures it.
Paint animationStep(e2e::VtermHarness& h) {
    const Picture before = bench::capture(h);
    const Mark from = markOf(h);
    // Where the two marks look alike (one ASCII stand-in, one monochrome pen), nothing changes.
    h.pump(1000ms);
    bench::drain(h, 20ms);
    Paint paint = measured("animation step", h, from, bench::leastBytes(before, bench::capture(h), g_costs));
    if (g_dump) std::fprintf(stderr, "[%s] %s\n", paint.name.c_str(), printable(h.output().substr(from.bytes)).c_str());
    return paint;
}

// One key typed into the path editor: the field's first cell shows `shown` once it is echoed.
Paint editorKey(e2e::VtermHarness& h, std::string_view key, char32_t shown, std::string name) {
    const Picture before = bench::capture(h);
    const Mark from = markOf(h);
    h.sendKeys(key);
    bench::require(h.waitForCell(13, 23, shown, std::nullopt, kWait), h, "the path editor did not echo a key");
    bench::drain(h, 20ms);
    Paint paint = measured(std::move(name), h, from, bench::leastBytes(before, bench::capture(h), g_costs));
    if (g_dump) std::fprintf(stderr, "[%s] %s\n", paint.name.c_str(), printable(h.output().substr(from.bytes)).c_str());
    return paint;
}

void reportSmall(const std::string& figure, const std::vector<Paint>& samples) {
    std::vector<double> sent, least;
    for (const Paint& p : samples)
        sent.push_back(static_cast<double>(p.sent)), least.push_back(static_cast<double>(p.least.bytes));
    const double worst = *std::max_element(sent.begin(), sent.end());
    std::fprintf(stderr, "  %-34s median %.0f bytes, most %.0f, least needed %.0f (%zu samples)\n", figure.c_str(),
                 bench::median(sent), worst, bench::median(least), samples.size());
    const bool met = worst <= static_cast<double>(kSmallTarget);
    g_allMet = g_allMet && met;
    bench::result(figure,
                  bench::fixed(bench::median(sent), 0) + " B (most " + bench::fixed(worst, 0) + ", least needed " +
                      bench::fixed(bench::median(least), 0) + ")",
                  "<= 40 B", bench::metText(met));
}

// A single update against its least: the worst sample's bytes over that sample's least.
void reportUpdate(const std::string& figure, const std::vector<Paint>& samples) {
    double worst = 0;
    const Paint* worstSample = &samples.front();
    for (const Paint& p : samples) {
        const double ratio = static_cast<double>(p.sent) / static_cast<double>(std::max<std::size_t>(p.least.bytes, 1));
        if (ratio > worst) worst = ratio, worstSample = &p;
    }
    const bool met = worst <= kPaintTarget;
    g_allMet = g_allMet && met;
    bench::result(figure,
                  std::to_string(worstSample->sent) + " B / least " + std::to_string(worstSample->least.bytes) +
                      " B = " + bench::fixed(worst, 2) + "x (worst of " + std::to_string(samples.size()) + ")",
                  "<= 1.5x", bench::metText(met));
}

// One kind of terminal the walk runs on.
struct Terminal {
    const char* term;
    const char* lang;  // the locale: UTF-8 or not
    bool latin1;       // the terminal reads one byte a character
    bool detailed;     // every screen's own line in the table, not only the worst
    bool frameTarget;  // its largest frame must fit one read of a pseudo-terminal
};

constexpr Terminal kTerminals[] = {
    {"xterm-256color", "C.UTF-8", false, true, true},  {"xterm-256color", "C", true, false, true},
    {"tmux-256color", "C.UTF-8", false, false, false}, {"screen", "C.UTF-8", false, false, false},
    {"linux", "C.UTF-8", false, false, false},         {"vt100", "C", true, false, true},
    {"vt100", "C.UTF-8", false, false, true},
};

std::string label(const Terminal& t) {
    return std::string(t.term) + (std::string_view(t.lang) == "C" ? ", C locale" : "") +
           (std::string_view(t.term) == "vt100" && std::string_view(t.lang) != "C" ? ", UTF-8" : "");
}

std::string counted(std::size_t n, const std::string& thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// A pseudo-terminal hands a write of 4,096 bytes or more to the terminal in two reads.
constexpr std::size_t kOneRead = 4095;

// Key to the whole reply, in milliseconds: until the output since the key holds `bytes`.
double timeToBytes(e2e::VtermHarness& h, std::string_view key, std::size_t bytes, std::size_t& reads) {
    const std::size_t from = h.output().size(), readsBefore = h.reads();
    const auto start = bench::Clock::now();
    h.sendKeys(key);
    while (h.output().size() < from + bytes) {
        bench::require(bench::secondsSince(start) < 10, h, "the reply did not come");
        h.pump(100ms);
    }
    const double ms = 1e3 * bench::secondsSince(start);
    reads = h.reads() - readsBefore;
    return ms;
}

// The largest transition, timed: the menu repainted after the path editor (Enter on the path), key
// to the frame complete, over `count` rounds, and the writes and reads it took; beside it one echoed
// key.
void timeLargestTransition(e2e::VtermHarness& h, int count) {
    std::vector<double> times, echoes;
    std::vector<std::size_t> reads;
    std::size_t frameBytes = 0, mostWrites = 0;
    // A first round learns the frame's size: it is the same in every later round.
    for (int i = -1; i < count; ++i) {
        h.sendKeys("P");
        bench::require(h.waitForText("Enter the FULL", kWait), h, "no path editor");
        bench::drain(h, kSettle);
        std::size_t echoReads = 0;
        if (i >= 0) {  // the field's first cell, typed over and put back
            echoes.push_back(timeToBytes(h, "C", 1, echoReads));
            bench::drain(h, kSettle);
        }
        const Mark from = markOf(h);
        const auto start = bench::Clock::now();
        h.sendKeys(e2e::keys::Enter);
        if (i < 0) {
            bench::require(h.waitForText("Please enter your option", kWait), h, "no menu after the editor");
            bench::drain(h, kSettle);
            frameBytes = h.output().size() - from.bytes;
            continue;
        }
        while (h.output().size() < from.bytes + frameBytes) {
            bench::require(bench::secondsSince(start) < 10, h,
                           "the menu did not come back: " + std::to_string(h.output().size() - from.bytes) + " B of " +
                               std::to_string(frameBytes) + " after round " + std::to_string(i) + "\n" +
                               printable(h.output().substr(from.bytes)));
            h.pump(100ms);
        }
        times.push_back(1e3 * bench::secondsSince(start));
        reads.push_back(h.reads() - from.reads);
        bench::drain(h, kSettle);
        mostWrites = std::max(mostWrites, writesSoFar() - from.writes);
    }
    const auto inOne = static_cast<std::size_t>(std::count(reads.begin(), reads.end(), std::size_t{1}));
    const std::size_t mostReads = *std::max_element(reads.begin(), reads.end());
    std::fprintf(stderr,
                 "  largest transition (%zu B): median %.2f ms, most %.2f ms, in %zu write(s), in one read %zu "
                 "times of %d, at most %zu reads; one echoed key: median %.2f ms\n",
                 frameBytes, bench::median(times), bench::percentile(times, 100), mostWrites, inOne, count, mostReads,
                 bench::median(echoes));
    bench::result("Key to complete frame: main menu after the editor (" + std::to_string(frameBytes) + " B) / echo",
                  bench::fixed(bench::median(times), 2) + " / " + bench::fixed(bench::median(echoes), 2) + " ms, " +
                      std::to_string(mostWrites) + " write, 1 read in " + std::to_string(inOne) + " of " +
                      std::to_string(count) + " (at most " + std::to_string(mostReads) + ")",
                  "1 write", bench::metText(mostWrites == 1));
}

e2e::VtermHarness start(const Terminal& terminal, const bench::ScratchDir& dir, std::vector<std::string> arguments) {
    e2e::SpawnOptions options =
        bench::programOptions("C=" + (dir.path() / "c").string(), dir.path() / "c", std::move(arguments));
    options.env.push_back({"TERM", terminal.term});
    options.env.push_back({"LANG", terminal.lang});
    options.env.push_back({"LD_PRELOAD", BENCH_COUNT_WRITES});
    options.env.push_back({"BENCH_WRITES", g_writes});
    options.latin1 = terminal.latin1;
    return e2e::VtermHarness(options);
}

// The unattended start: its confirmation as the first frame, and the menu after N.
void unattendedStart(const Terminal& terminal, const bench::ScratchDir& dir, std::vector<Paint>& paints) {
    const Mark from{0, 0, writesSoFar()};
    e2e::VtermHarness h = start(terminal, dir, {"C:\\WC30", "A", "1440"});
    bench::require(h.waitForText("Ok to continue?", kWait), h, "no unattended confirmation");
    bench::drain(h, kSettle);
    paints.push_back(measured("unattended confirmation (first frame)", h, from,
                              bench::leastBytes(bench::blankPicture(), bench::capture(h), g_costs)));
    paints.push_back(transition(h, "N", "Please enter your option", "main menu (from the unattended confirmation)"));
    h.sendKeys("E");
    bench::require(h.waitForExit(kWait).has_value(), h, "the program did not end after E");
}

void walk(const Terminal& terminal) {
    bench::ScratchDir dir("output");
    fs::create_directories(dir.path() / "c" / "WC30");
    g_costs = bench::terminalCosts(terminal.term, terminal.lang, terminal.latin1);
    g_writes = (dir.path() / "writes").string();
    e2e::VtermHarness h = start(terminal, dir, {});
    const std::string name = label(terminal);
    std::vector<Paint> paints;
    const auto paint = [&](Paint p) {
        if (terminal.detailed) report(p);
        paints.push_back(std::move(p));
    };

    std::fprintf(stderr, "Output (bytes read from the terminal, TERM=%s, LANG=%s):\n", terminal.term, terminal.lang);
    // The first frame: everything from the start, terminal set-up included.
    Picture start = bench::blankPicture();
    start.cursor = h.cursor();
    bench::require(h.waitForText("Press any key to continue", kWait), h, "no credits screen");
    bench::drain(h, kSettle);
    {
        Paint credits =
            measured("credits screen (first frame)", h, Mark{}, bench::leastBytes(start, bench::capture(h), g_costs));
        if (g_dump) std::fprintf(stderr, "[%s] %s\n", credits.name.c_str(), printable(h.output()).c_str());
        paint(credits);
    }

    std::vector<Paint> steps;
    for (int i = 0; i < 6; ++i) steps.push_back(animationStep(h));

    // Right after a step, so that the next one does not fall into the measurement.
    paint(transition(h, " ", "Please enter your option", "main menu"));
    paint(transition(h, "P", "Enter the FULL", "path editor"));

    std::vector<Paint> echoes, typed, erased;
    // The field starts as "C:\"; three pairs empty it, after which each pair types into cell 1 and
    // takes the character back out again.
    for (int i = 0; i < 3; ++i) {
        h.sendKeys("x");
        bench::drain(h, 30ms);
        h.sendKeys(e2e::keys::Backspace);
        bench::drain(h, 30ms);
    }
    for (int i = 0; i < 10; ++i) {
        const char c = static_cast<char>('a' + i);
        typed.push_back(editorKey(h, std::string(1, c), static_cast<char32_t>(c), "echoed character"));
        erased.push_back(editorKey(h, e2e::keys::Backspace, U' ', "echoed Backspace"));
        echoes.push_back(typed.back());
        echoes.push_back(erased.back());
    }

    const Paint largest = transition(h, e2e::keys::Esc, "Please enter your option", "main menu (from the editor)");
    paint(largest);
    if (terminal.detailed) timeLargestTransition(h, 20);
    paint(transition(h, "C", "Target drive to backup to", "target drive"));
    paint(transition(h, "A", "Enter the size of the target drive", "volume size"));
    paint(transition(h, "D", "Ok to continue?", "backup confirmation"));
    paint(transition(h, "N", "Please enter your option", "main menu (from a confirmation)"));
    paint(transition(h, "R", "Source drive to restore from", "restore source"));
    paint(transition(h, "A", "Enter the FULL", "restore path editor"));
    paint(transition(h, e2e::keys::Enter, "Files will be restore", "restore confirmation"));
    // Back to the menu the same way as from the backup's confirmation: not reported twice.
    transition(h, "N", "Please enter your option", "main menu (from the restore)");

    // The end: the closing screen, and with it the frame left on the terminal's normal screen and
    // the terminal's modes given back.
    {
        const Picture before = bench::capture(h);
        const Mark from = markOf(h);
        h.sendKeys("E");
        bench::require(h.waitForExit(kWait).has_value(), h, "the program did not end after E");
        const std::string tail = h.output().substr(from.bytes);
        const Picture after = bench::capture(h);
        bench::LeastBytes least = bench::leastBytes(before, after, g_costs);
        least.bytes += g_costs.leaving;
        if (g_dump) std::fprintf(stderr, "[closing] %s\n", printable(tail).c_str());
        paint(measured("closing screen and exit", h, from, least));
    }
    unattendedStart(terminal, dir, paints);
    if (terminal.detailed)
        for (std::size_t i = paints.size() - 2; i < paints.size(); ++i) report(paints[i]);

    // Every full frame, against one read of a pseudo-terminal: with its padding, as it is written;
    // in how many writes it left the program and in how many reads it came. A pseudo-terminal passes
    // a write on in pieces of at most 2,048 B, so a larger one may come in more reads than it needs.
    const auto written = [](const Paint& p) { return p.sent + p.padding; };
    const auto biggest = std::max_element(paints.begin(), paints.end(),
                                          [&](const Paint& a, const Paint& b) { return written(a) < written(b); });
    const bool fits = written(*biggest) <= kOneRead;
    if (terminal.frameTarget) g_allMet = g_allMet && fits;
    const std::string padded = biggest->padding ? " (" + std::to_string(biggest->padding) + " of them padding)" : "";
    bench::result("Largest full frame (" + name + ")",
                  std::to_string(written(*biggest)) + " B" + padded + " in " + counted(biggest->writes, "write") +
                      ", " + counted(biggest->reads, "read") + ", " + biggest->name,
                  terminal.frameTarget ? "<= 4095 B" : "-", terminal.frameTarget ? bench::metText(fits) : "-");
    // Every paint that sent anything, the first frame and the closing one included, is one write.
    std::vector<Paint> all = paints;
    all.insert(all.end(), steps.begin(), steps.end());
    all.insert(all.end(), echoes.begin(), echoes.end());
    std::size_t sent = 0, mostWrites = 0, moreThanOne = 0;
    for (const Paint& p : all) {
        if (p.sent + p.padding == 0) continue;
        ++sent;
        mostWrites = std::max(mostWrites, p.writes);
        if (p.writes != 1) ++moreThanOne;
    }
    g_allMet = g_allMet && moreThanOne == 0;
    bench::result("Writes per frame (" + name + ")",
                  "most " + std::to_string(mostWrites) + ", " + std::to_string(sent - moreThanOne) + " of " +
                      std::to_string(sent) + " frames in one",
                  "1 write", bench::metText(moreThanOne == 0));
    if (!terminal.detailed) {
        // The worst screen stands for them all.
        const auto worst = std::max_element(paints.begin(), paints.end(), [](const Paint& a, const Paint& b) {
            return a.sent * b.least.bytes < b.sent * a.least.bytes;
        });
        Paint named = *worst;
        named.name = "worst screen (" + name + "): " + worst->name;
        report(named);
    }
    const std::string suffix = terminal.detailed ? "" : " (" + name + ")";
    reportSmall("Bytes per echoed key (path editor)" + suffix, echoes);
    if (terminal.detailed) reportSmall("Bytes per animation step", steps);
    reportUpdate("Single update: echoed character (path editor)" + suffix, typed);
    reportUpdate("Single update: Backspace (path editor)" + suffix, erased);
    reportUpdate("Single update: animation step (credits)" + suffix, steps);
}

// The reference for the reads: one write of `bytes` by another process into a raw pseudo-terminal,
// read back as the harness reads (a wait, then whatever has come), `count` times. The kernel passes
// a write on to the other side in pieces of at most 2,048 B, and a reader that wakes for the first
// piece may take it before the next is there; a read takes at most 4,095 B.
void readsOfOneWrite(std::size_t bytes, int count) {
    int inOne = 0;
    std::size_t most = 0;
    const std::string text(bytes, 'x');
    for (int i = 0; i < count; ++i) {
        struct termios raw {};
        cfmakeraw(&raw);
        int master = -1, slave = -1, go[2] = {-1, -1};
        if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0 || pipe(go) != 0)
            throw std::runtime_error("no pseudo-terminal for the reference");
        const pid_t pid = fork();
        if (pid == 0) {
            char start = 0;
            if (read(go[0], &start, 1) == 1 && write(slave, text.data(), text.size()) < 0) _exit(1);
            _exit(0);
        }
        if (write(go[1], "g", 1) != 1) throw std::runtime_error("cannot start the reference's writer");
        std::size_t got = 0, reads = 0;
        char buffer[8192];
        while (got < bytes) {
            struct pollfd fd {
                master, POLLIN, 0
            };
            if (poll(&fd, 1, 1000) <= 0) break;
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n), ++reads;
        }
        waitpid(pid, nullptr, 0);
        for (int fd : {master, slave, go[0], go[1]}) close(fd);
        if (reads == 1) ++inOne;
        most = std::max(most, reads);
    }
    std::fprintf(stderr, "  one write of %zu B through a pseudo-terminal: in one read %d times of %d, at most %zu\n",
                 bytes, inOne, count, most);
    bench::result("Reads of one write of " + std::to_string(bytes) + " B (reference, no program)",
                  "1 read in " + std::to_string(inOne) + " of " + std::to_string(count) + " (at most " +
                      std::to_string(most) + ")",
                  "-", "-");
}

void run() {
    for (const Terminal& terminal : kTerminals) walk(terminal);
    std::fprintf(stderr, "Reads of one write through a pseudo-terminal:\n");
    for (std::size_t bytes : {2048, 2049, 3100, 3700, 4095, 4096, 5700}) readsOfOneWrite(bytes, 200);
}

}  // namespace

int main() {
    g_dump = std::getenv("BENCH_DUMP") != nullptr;
    return bench::runBenchmark("bench_output", run);
}
