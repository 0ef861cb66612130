// Key latency: the time from a key written into the terminal to its echo read back, in the path
// editor, beside the same for `cat` in a raw-mode terminal of the same kind (cat reads each byte
// and writes it back, as the editor does; canonical mode would have the kernel echo instead).
//
// BENCH_KEYS keys (1000) alternate a character and Backspace, so the field never fills. The
// program's echo counts when the field's first cell (row 13, column 23) shows the key's effect;
// cat's when its byte has come back. Each key waits for the previous one to settle.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr e2e::Millis kWait = 10s;
constexpr double kTarget = 2.0;
constexpr int kWarmUp = 40;

struct Timings {
    std::vector<double> echo;         // microseconds to the complete echo
    std::vector<double> firstOutput;  // microseconds to the first byte of output
};

// Sends keys one at a time; `echoed` tells when the reply to key i is complete.
template <class Echoed>
void measure(e2e::VtermHarness& h, int warmUp, int count, Echoed echoed, Timings& t) {
    for (int i = -warmUp; i < count; ++i) {
        const std::string key =
            i % 2 == 0 ? std::string(1, static_cast<char>('a' + (i / 2 + 26) % 26)) : std::string(e2e::keys::Backspace);
        const std::size_t from = h.output().size();
        const auto start = bench::Clock::now();
        h.sendKeys(key);
        double first = -1;
        const auto deadline = start + kWait;
        while (!echoed(i, key, from)) {
            if (bench::Clock::now() > deadline) throw std::runtime_error("no echo within 10 s\n" + h.screenDump());
            h.pump(100ms);
            if (first < 0 && h.output().size() > from) first = 1e6 * bench::secondsSince(start);
        }
        const double done = 1e6 * bench::secondsSince(start);
        if (first < 0) first = done;
        bench::drain(h, 2ms);  // whatever else belongs to this key, so the next starts clean
        if (i >= 0) t.echo.push_back(done), t.firstOutput.push_back(first);
    }
}

void run() {
    const int count = static_cast<int>(bench::envNumber("BENCH_KEYS", 1000));
    bench::ScratchDir dir("latency");
    fs::create_directories(dir.path() / "c");

    e2e::VtermHarness program(bench::programOptions("C=" + (dir.path() / "c").string(), dir.path() / "c"));
    bench::require(program.waitForText("Press any key to continue", kWait), program, "no credits screen");
    program.sendKeys(" ");
    bench::require(program.waitForText("Please enter your option", kWait), program, "no main menu");
    program.sendKeys("P");
    bench::require(program.waitForText("Enter the FULL", kWait), program, "no path editor");
    bench::drain(program, 100ms);

    e2e::SpawnOptions catOptions;
    catOptions.argv = {"/bin/sh", "-c", "stty raw -echo && echo READY && exec cat"};
    e2e::VtermHarness cat(catOptions);
    bench::require(cat.waitForText("READY", kWait), cat, "cat did not start");
    bench::drain(cat, 100ms);

    // The warm-up's first pairs empty the field ("C:\"); from then on a character goes into the
    // first cell and Backspace blanks it again.
    auto editorEchoed = [&](int i, const std::string& key, std::size_t from) {
        if (i < 0) return program.output().size() > from;
        const char32_t want = key[0] != '\x7f' ? static_cast<char32_t>(key[0]) : U' ';
        return program.glyph(13, 23) == want;
    };
    auto catEchoed = [&](int, const std::string& key, std::size_t from) {
        return cat.output().size() >= from + key.size();
    };
    // In turns of a hundred keys, so that a busy spell of the machine falls on both alike.
    Timings editor, reference;
    constexpr int kTurn = 100;
    for (int done = 0; done < count; done += kTurn) {
        const int n = std::min(kTurn, count - done);
        measure(program, done == 0 ? kWarmUp : 0, n, editorEchoed, editor);
        measure(cat, done == 0 ? kWarmUp : 0, n, catEchoed, reference);
    }

    const double m = bench::median(editor.echo), p = bench::percentile(editor.echo, 99);
    const double cm = bench::median(reference.echo), cp = bench::percentile(reference.echo, 99);
    std::fprintf(stderr, "Key latency over %d keys (microseconds, key written to echo read back):\n", count);
    std::fprintf(stderr, "  path editor: median %.0f, p99 %.0f, most %.0f (first byte: median %.0f, p99 %.0f)\n", m, p,
                 bench::percentile(editor.echo, 100), bench::median(editor.firstOutput),
                 bench::percentile(editor.firstOutput, 99));
    std::fprintf(stderr, "  cat (raw):   median %.0f, p99 %.0f, most %.0f\n", cm, cp,
                 bench::percentile(reference.echo, 100));
    const bool medianMet = m <= kTarget * cm, p99Met = p <= kTarget * cp;
    bench::result("Key latency, median (editor / cat)",
                  bench::fixed(m, 0) + " / " + bench::fixed(cm, 0) + " us = " + bench::fixed(m / cm, 2) + "x",
                  "<= 2x cat", bench::metText(medianMet));
    bench::result("Key latency, p99 (editor / cat)",
                  bench::fixed(p, 0) + " / " + bench::fixed(cp, 0) + " us = " + bench::fixed(p / cp, 2) + "x",
                  "<= 2x cat", bench::metText(p99Met));
}

}  // namespace

int main() { return bench::runBenchmark("bench_latency", run); }
