// Start-up: the time from exec to the first complete frame (the credits screen fully drawn in
// libvterm) beside dialog's (a message box fully drawn), `--help` beside `dialog --help` (exec to
// exit), both beside `true` under the same harness; and the program's peak resident memory over an
// interactive run through every screen that needs no job.
//
// BENCH_STARTUP_RUNS runs (20) of each, alternating. dialog comes from tools/install-deps.sh.
#include <sys/wait.h>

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

// The first frame as it is left once drawn (`text` shows, then nothing more comes), to know when a
// later start has drawn it all.
bench::Picture firstFrame(const e2e::SpawnOptions& options, std::string_view text) {
    e2e::VtermHarness h(options);
    bench::require(h.waitForText(text, kWait), h, "no first frame");
    bench::drain(h, 60ms);  // the animation's first step comes later
    return bench::capture(h);
}

double timeToFrame(const e2e::SpawnOptions& options, const bench::Picture& frame) {
    const auto start = bench::Clock::now();
    e2e::VtermHarness h(options);
    while (!bench::samePicture(bench::capture(h), frame)) {
        if (bench::secondsSince(start) > 10)
            throw std::runtime_error("the credits screen was not drawn\n" + h.screenDump());
        h.pump(100ms);
    }
    return bench::secondsSince(start);
}

double timeToExit(const e2e::SpawnOptions& options) {
    const auto start = bench::Clock::now();
    e2e::VtermHarness h(options);
    siginfo_t info{};
    // Waits for the end without reaping: the harness reaps it as it goes.
    waitid(P_PID, static_cast<id_t>(h.pid()), &info, WEXITED | WNOWAIT);
    return bench::secondsSince(start);
}

// Goes through the screens and returns VmHWM (kB) just before the program ends.
long peakMemory(const e2e::SpawnOptions& options) {
    e2e::VtermHarness h(options);
    auto step = [&](std::string_view key, std::string_view text) {
        h.sendKeys(key);
        bench::require(h.waitForText(text, kWait), h, "no \"" + std::string(text) + "\"");
    };
    bench::require(h.waitForText("Press any key to continue", kWait), h, "no credits screen");
    step(" ", "Please enter your option");
    step("P", "Enter the FULL");
    for (char c : std::string("abcdefgh")) h.sendKeys(std::string(1, c)), bench::drain(h, 10ms);
    step(e2e::keys::Esc, "Please enter your option");
    step("C", "Target drive to backup to");
    step("A", "Enter the size of the target drive");
    step("D", "Ok to continue?");
    step("N", "Please enter your option");
    step("R", "Source drive to restore from");
    step("A", "Enter the FULL");
    step(e2e::keys::Enter, "Files will be restore");
    step("N", "Please enter your option");
    bench::drain(h, 100ms);
    const long peak = bench::statusNumber(h.pid(), "VmHWM");
    const long now = bench::statusNumber(h.pid(), "VmRSS");
    std::fprintf(stderr, "  memory at the last menu: VmHWM %ld kB, VmRSS %ld kB, VmSize %ld kB\n", peak, now,
                 bench::statusNumber(h.pid(), "VmSize"));
    h.sendKeys("E");
    bench::require(h.waitForExit(kWait) == 0, h, "the program did not end with status 0 after E");
    return peak;
}

e2e::SpawnOptions command(std::vector<std::string> argv) {
    e2e::SpawnOptions options;
    options.argv = std::move(argv);
    return options;
}

void describe(const char* what, const std::vector<double>& times) {
    std::fprintf(stderr, "  %-40s median %.2f, least %.2f, most %.2f\n", what, bench::median(times),
                 bench::percentile(times, 0), bench::percentile(times, 100));
}

void run() {
    const int runs = static_cast<int>(bench::envNumber("BENCH_STARTUP_RUNS", 20));
    bench::ScratchDir dir("startup");
    fs::create_directories(dir.path() / "c" / "WC30");
    const e2e::SpawnOptions program = bench::programOptions("C=" + (dir.path() / "c").string(), dir.path() / "c");
    e2e::SpawnOptions help = program;
    help.argv.push_back("--help");
    const e2e::SpawnOptions dialog = command({"dialog", "--msgbox", "Tallowcap ver 5.00", "6", "30"});
    const e2e::SpawnOptions dialogHelp = command({"dialog", "--help"});
    const e2e::SpawnOptions trueOptions = command({"true"});

    const bench::Picture frame = firstFrame(program, "Press any key to continue");
    const bench::Picture dialogFrame = firstFrame(dialog, "OK");
    std::vector<double> programTimes, dialogTimes, helpTimes, dialogHelpTimes, trueTimes;
    for (int i = 0; i < runs; ++i) {
        programTimes.push_back(1e3 * timeToFrame(program, frame));
        dialogTimes.push_back(1e3 * timeToFrame(dialog, dialogFrame));
        helpTimes.push_back(1e3 * timeToExit(help));
        dialogHelpTimes.push_back(1e3 * timeToExit(dialogHelp));
        trueTimes.push_back(1e3 * timeToExit(trueOptions));
    }
    const double p = bench::median(programTimes), d = bench::median(dialogTimes), t = bench::median(trueTimes);
    const double ph = bench::median(helpTimes), dh = bench::median(dialogHelpTimes);
    std::fprintf(stderr, "Start-up over %d runs (milliseconds from exec):\n", runs);
    describe("to the credits screen fully drawn:", programTimes);
    describe("dialog, to its message box fully drawn:", dialogTimes);
    describe("--help, to its exit:", helpTimes);
    describe("dialog --help, to its exit:", dialogHelpTimes);
    describe("true, to its exit:", trueTimes);
    bench::result("Start-up to first frame (program / dialog / true)",
                  bench::fixed(p, 1) + " / " + bench::fixed(d, 1) + " / " + bench::fixed(t, 1) + " ms", "-", "-");
    bench::result("--help (program / dialog --help / true)",
                  bench::fixed(ph, 1) + " / " + bench::fixed(dh, 1) + " / " + bench::fixed(t, 1) + " ms", "-", "-");

    const long peak = peakMemory(program);
    bench::peakMemoryResult("Peak memory, interactive run (VmHWM)", peak);
}

}  // namespace

int main() { return bench::runBenchmark("bench_startup", run); }
