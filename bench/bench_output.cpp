// Output: the bytes the program sends for each screen it paints, beside the least a terminal needs
// for the cells that change; the bytes of one echoed key in the path editor and of one step of the
// any-key prompt's animation.
//
// One interactive run (TERM=xterm-256color, 80x25) goes through every screen that is reachable
// without a job. BENCH_DUMP=1 shows each paint's bytes on standard error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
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

struct Paint {
    std::string name;
    std::size_t sent = 0;
    bench::LeastBytes least;
};

std::vector<Paint> g_paints;
bool g_allMet = true;

void report(const Paint& paint) {
    const double ratio =
        paint.least.bytes ? static_cast<double>(paint.sent) / static_cast<double>(paint.least.bytes) : 0;
    std::fprintf(stderr,
                 "  %-34s %6zu bytes sent, least %5zu (%4d cells in %3d runs, %3d colour changes): %.2fx\n",
                 paint.name.c_str(), paint.sent, paint.least.bytes, paint.least.cells, paint.least.runs,
                 paint.least.colourChanges, ratio);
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
    const std::size_t from = h.output().size();
    h.sendKeys(key);
    bench::require(h.waitForText(text, kWait), h, "no \"" + std::string(text) + "\" after a key");
    bench::drain(h, kSettle);
    Paint paint{std::move(name), h.output().size() - from, bench::leastBytes(before, bench::capture(h))};
    if (g_dump)
        std::fprintf(stderr, "[%s] %s\n", paint.name.c_str(), printable(h.output().substr(from)).c_str());
    return paint;
}

// One step of the animation: waits for the next burst of output and measures it.
Paint animationStep(e2e::VtermHarness& h) {
    const Picture before = bench::capture(h);
    const std::size_t from = h.output().size();
    bench::require(h.pump(1000ms), h, "the any-key prompt's marks did not change within a second");
    bench::drain(h, 20ms);
    Paint paint{"animation step", h.output().size() - from, bench::leastBytes(before, bench::capture(h))};
    if (g_dump)
        std::fprintf(stderr, "[%s] %s\n", paint.name.c_str(), printable(h.output().substr(from)).c_str());
    return paint;
}

// One key typed into the path editor: the field's first cell shows `shown` once it is echoed.
Paint editorKey(e2e::VtermHarness& h, std::string_view key, char32_t shown, std::string name) {
    const Picture before = bench::capture(h);
    const std::size_t from = h.output().size();
    h.sendKeys(key);
    bench::require(h.waitForCell(13, 23, shown, std::nullopt, kWait), h,
                   "the path editor did not echo a key");
    bench::drain(h, 20ms);
    Paint paint{std::move(name), h.output().size() - from, bench::leastBytes(before, bench::capture(h))};
    if (g_dump)
        std::fprintf(stderr, "[%s] %s\n", paint.name.c_str(), printable(h.output().substr(from)).c_str());
    return paint;
}

void reportSmall(const std::string& figure, const std::vector<Paint>& samples) {
    std::vector<double> sent, least;
    for (const Paint& p : samples)
        sent.push_back(static_cast<double>(p.sent)), least.push_back(static_cast<double>(p.least.bytes));
    const double worst = *std::max_element(sent.begin(), sent.end());
    std::fprintf(stderr, "  %-34s median %.0f bytes, most %.0f, least needed %.0f (%zu samples)\n",
                 figure.c_str(), bench::median(sent), worst, bench::median(least), samples.size());
    const bool met = worst <= static_cast<double>(kSmallTarget);
    g_allMet = g_allMet && met;
    bench::result(figure,
                  bench::fixed(bench::median(sent), 0) + " B (most " + bench::fixed(worst, 0) +
                      ", least needed " + bench::fixed(bench::median(least), 0) + ")",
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

void run() {
    bench::ScratchDir dir("output");
    fs::create_directories(dir.path() / "c" / "WC30");
    e2e::VtermHarness h(bench::programOptions("C=" + (dir.path() / "c").string(), dir.path() / "c"));

    std::fprintf(stderr, "Output (bytes read from the terminal, TERM=xterm-256color):\n");
    // The first frame: everything from the start, terminal set-up included.
    Picture start = bench::blankPicture();
    start.cursor = h.cursor();
    bench::require(h.waitForText("Press any key to continue", kWait), h, "no credits screen");
    bench::drain(h, kSettle);
    {
        Paint credits{"credits screen (first frame)", h.output().size(),
                      bench::leastBytes(start, bench::capture(h))};
        if (g_dump) std::fprintf(stderr, "[%s] %s\n", credits.name.c_str(), printable(h.output()).c_str());
        report(credits);
    }

    std::vector<Paint> steps;
    for (int i = 0; i < 6; ++i) steps.push_back(animationStep(h));

    // Right after a step, so that the next one does not fall into the measurement.
    report(transition(h, " ", "Please enter your option", "main menu"));
    report(transition(h, "P", "Enter the FULL", "path editor"));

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

    report(transition(h, e2e::keys::Esc, "Please enter your option", "main menu (from the editor)"));
    report(transition(h, "C", "Target drive to backup to", "target drive"));
    report(transition(h, "A", "Enter the size of the target drive", "volume size"));
    report(transition(h, "D", "Ok to continue?", "backup confirmation"));
    report(transition(h, "N", "Please enter your option", "main menu (from a confirmation)"));
    report(transition(h, "R", "Source drive to restore from", "restore source"));
    report(transition(h, "A", "Enter the FULL", "restore path editor"));
    report(transition(h, e2e::keys::Enter, "Files will be restore", "restore confirmation"));
    // Back to the menu the same way as from the backup's confirmation: not reported twice.
    transition(h, "N", "Please enter your option", "main menu (from the restore)");

    // The end: the closing screen, and with it the frame left on the terminal's normal screen. Its
    // least is the cheaper of changing the menu's cells and of a clear (ED, 4 bytes) and a paint.
    {
        const Picture before = bench::capture(h);
        const std::size_t from = h.output().size();
        h.sendKeys("E");
        bench::require(h.waitForExit(kWait).has_value(), h, "the program did not end after E");
        const std::string tail = h.output().substr(from);
        const Picture after = bench::capture(h);
        bench::LeastBytes least = bench::leastBytes(bench::blankPicture(), after);
        least.bytes += 4;
        const bench::LeastBytes inPlace = bench::leastBytes(before, after);
        if (inPlace.bytes < least.bytes) least = inPlace;
        const std::size_t leave = tail.find("\x1b[?1049l");
        std::fprintf(stderr, "  closing: %zu bytes, %s\n", tail.size(),
                     leave == std::string::npos ? "no alternate screen to leave" : "an alternate screen left");
        if (g_dump) std::fprintf(stderr, "[closing] %s\n", printable(tail).c_str());
        report(Paint{"closing screen and exit", tail.size(), least});
    }

    reportSmall("Bytes per echoed key (path editor)", echoes);
    reportSmall("Bytes per animation step", steps);
    reportUpdate("Single update: echoed character (path editor)", typed);
    reportUpdate("Single update: Backspace (path editor)", erased);
    reportUpdate("Single update: animation step (credits)", steps);
}

}  // namespace

int main() {
    g_dump = std::getenv("BENCH_DUMP") != nullptr;
    return bench::runBenchmark("bench_output", run);
}
