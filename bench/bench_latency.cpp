// Key latency: the time from a key written into the terminal to the screen showing its effect, in
// the path editor, beside the same for nano, dialog's input box, vim in insert mode and `cat` in a
// raw-mode terminal (cat writes back each byte it reads: the least any program can do), each in a
// pseudo-terminal of its own under the same harness, in one run.
//
// BENCH_KEYS keys (1000) alternate a character and Backspace, so the field never fills. Every
// program is measured alike: its field is the cell its cursor stands on once it has started; a
// character's echo is complete when that cell shows it and the cursor stands right of it, a
// Backspace's when the cursor is back on the cell and the cell is blank again (cat, which writes
// back a Ctrl+H, only moves the cursor back). Each key waits for the previous one to settle, and
// the programs take turns key by key, so a busy spell of the machine falls on all alike.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr e2e::Millis kWait = 10s;
constexpr int kWarmUp = 40;

struct Peer {
    const char* name;
    std::unique_ptr<e2e::VtermHarness> term;
    std::string backspace;     // what its Backspace key sends
    bool blanksCell = true;    // a Backspace blanks the cell (cat only moves back)
    int row = 0, column = 0;   // its field: where the cursor stood once it had started
    std::vector<double> echo;  // microseconds to the complete echo
    std::vector<double> firstOutput;
};

// The screen shows what key `i` did.
bool echoed(const Peer& p, int i) {
    const e2e::CursorInfo cursor = p.term->cursor();
    const char32_t glyph = p.term->glyph(p.row, p.column);
    if (i % 2 == 0) return glyph == static_cast<char32_t>('a' + (i / 2 + 26) % 26) && cursor.column == p.column + 1;
    return cursor.row == p.row && cursor.column == p.column && (!p.blanksCell || glyph == U' ');
}

void measure(Peer& p, int warmUp, int count, int& next) {
    e2e::VtermHarness& h = *p.term;
    for (int n = -warmUp; n < count; ++n, ++next) {
        const int i = next;
        const std::string key = i % 2 == 0 ? std::string(1, static_cast<char>('a' + (i / 2 + 26) % 26)) : p.backspace;
        const std::size_t from = h.output().size();
        const auto start = bench::Clock::now();
        h.sendKeys(key);
        double first = -1;
        const auto deadline = start + kWait;
        // The warm-up's first keys meet what the field held: any reply will do there.
        while (n < 0 ? h.output().size() == from : !echoed(p, i)) {
            if (bench::Clock::now() > deadline)
                throw std::runtime_error(std::string(p.name) + ": no echo within 10 s\n" + h.screenDump());
            h.pump(100ms);
            if (first < 0 && h.output().size() > from) first = 1e6 * bench::secondsSince(start);
        }
        const double done = 1e6 * bench::secondsSince(start);
        bench::drain(h, 2ms);  // whatever else belongs to this key, so the next starts clean
        if (n >= 0) p.echo.push_back(done), p.firstOutput.push_back(first < 0 ? done : first);
    }
}

// Starts a peer, waits for `ready` on its screen, sends `setup` and takes its field from the cursor.
void start(Peer& p, e2e::SpawnOptions options, std::string_view ready, std::string_view setup = {}) {
    p.term = std::make_unique<e2e::VtermHarness>(options);
    bench::require(p.term->waitForText(ready, kWait), *p.term, std::string(p.name) + " did not start");
    bench::drain(*p.term, 100ms);
    if (!setup.empty()) {
        p.term->sendKeys(setup);
        bench::drain(*p.term, 200ms);
    }
    p.row = p.term->cursor().row;
    p.column = p.term->cursor().column;
}

std::string ratio(const Peer& p, const Peer& cat, double (*statistic)(const std::vector<double>&)) {
    const double value = statistic(p.echo), reference = statistic(cat.echo);
    return bench::fixed(value, 0) + " / " + bench::fixed(reference, 0) + " us = " + bench::fixed(value / reference, 2) +
           "x";
}
double medianOf(const std::vector<double>& v) { return bench::median(v); }
double p99Of(const std::vector<double>& v) { return bench::percentile(v, 99); }

void run() {
    const int count = static_cast<int>(bench::envNumber("BENCH_KEYS", 1000));
    bench::ScratchDir dir("latency");
    fs::create_directories(dir.path() / "c");

    std::vector<Peer> peers(5);
    Peer &program = peers[0], &nano = peers[1], &dialog = peers[2], &vim = peers[3], &cat = peers[4];
    program.name = "path editor", nano.name = "nano", dialog.name = "dialog", vim.name = "vim", cat.name = "cat";
    for (Peer& p : peers) p.backspace = std::string(e2e::keys::Backspace);

    start(program, bench::programOptions("C=" + (dir.path() / "c").string(), dir.path() / "c"),
          "Press any key to continue", " ");
    program.term->sendKeys("P");
    bench::require(program.term->waitForText("Enter the FULL", kWait), *program.term, "no path editor");
    bench::drain(*program.term, 100ms);
    // The field's first cell: the warm-up's first pairs empty it ("C:\"), then a character goes in
    // there and Backspace blanks it again.
    program.row = 13, program.column = 23;

    e2e::SpawnOptions options;
    options.cwd = dir.path().string();
    options.argv = {"nano", "--ignorercfiles", "--restricted"};
    start(nano, options, "GNU nano");
    options.argv = {"dialog", "--inputbox", "A line of text:", "8", "50"};
    start(dialog, options, "A line of text:");
    options.argv = {"vim", "-u", "NONE", "-i", "NONE", "-N", "-n"};
    start(vim, options, "~", "i");
    options.argv = {"/bin/sh", "-c", "stty raw -echo && printf 'READY\\r\\n' && exec cat"};
    start(cat, options, "READY");
    cat.backspace = "\b", cat.blanksCell = false;

    std::vector<int> next(peers.size(), 0);
    for (std::size_t k = 0; k < peers.size(); ++k) measure(peers[k], kWarmUp, 0, next[k]);
    for (int done = 0; done < count; ++done)
        for (std::size_t k = 0; k < peers.size(); ++k) measure(peers[k], 0, 1, next[k]);

    std::fprintf(stderr, "Key to echo over %d keys (microseconds, key written to its effect on the screen):\n", count);
    for (const Peer& p : peers)
        std::fprintf(stderr, "  %-12s median %4.0f, p99 %5.0f, most %5.0f (first byte: median %4.0f, p99 %5.0f)\n",
                     p.name, bench::median(p.echo), bench::percentile(p.echo, 99), bench::percentile(p.echo, 100),
                     bench::median(p.firstOutput), bench::percentile(p.firstOutput, 99));

    const double nanoRatio = bench::median(nano.echo) / bench::median(cat.echo);
    const double ownRatio = bench::median(program.echo) / bench::median(cat.echo);
    bench::result("Key to echo, median (path editor / cat)", ratio(program, cat, medianOf),
                  "<= nano's " + bench::fixed(nanoRatio, 2) + "x", bench::metText(ownRatio <= nanoRatio));
    for (const Peer* p : {&nano, &dialog, &vim})
        bench::result(std::string("Key to echo, median (") + p->name + " / cat)", ratio(*p, cat, medianOf), "-", "-");
    const double p99Ratio = bench::percentile(program.echo, 99) / bench::percentile(cat.echo, 99);
    bench::result("Key to echo, p99 (path editor / cat)", ratio(program, cat, p99Of), "<= 2x cat",
                  bench::metText(p99Ratio <= 2.0));
}

}  // namespace

int main() { return bench::runBenchmark("bench_latency", run); }
