// Start-up: the time from exec to the first complete frame (the credits screen fully drawn in
// libvterm), beside `true` under the same harness (exec to exit); and the program's peak resident
// memory over an interactive run through every screen that needs no job.
//
// BENCH_STARTUP_RUNS runs (20) of each, alternating.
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

// The credits screen as its first frame leaves it, to know when a later start has drawn it all.
bench::Picture firstFrame(const e2e::SpawnOptions& options) {
    e2e::VtermHarness h(options);
    bench::require(h.waitForText("Press any key to continue", kWait), h, "no credits screen");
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

void run() {
    const int runs = static_cast<int>(bench::envNumber("BENCH_STARTUP_RUNS", 20));
    bench::ScratchDir dir("startup");
    fs::create_directories(dir.path() / "c" / "WC30");
    const e2e::SpawnOptions program =
        bench::programOptions("C=" + (dir.path() / "c").string(), dir.path() / "c");
    e2e::SpawnOptions trueOptions;
    trueOptions.argv = {"true"};

    const bench::Picture frame = firstFrame(program);
    std::vector<double> programTimes, trueTimes;
    for (int i = 0; i < runs; ++i) {
        programTimes.push_back(1e3 * timeToFrame(program, frame));
        trueTimes.push_back(1e3 * timeToExit(trueOptions));
    }
    const double p = bench::median(programTimes), t = bench::median(trueTimes);
    std::fprintf(stderr, "Start-up over %d runs (milliseconds from exec):\n", runs);
    std::fprintf(stderr, "  to the credits screen fully drawn: median %.2f, least %.2f, most %.2f\n", p,
                 bench::percentile(programTimes, 0), bench::percentile(programTimes, 100));
    std::fprintf(stderr, "  true, to its exit:                 median %.2f, least %.2f, most %.2f\n", t,
                 bench::percentile(trueTimes, 0), bench::percentile(trueTimes, 100));
    bench::result(
        "Start-up to first frame (program / true)",
        bench::fixed(p, 1) + " / " + bench::fixed(t, 1) + " ms (+" + bench::fixed(p - t, 1) + " ms)", "-",
        "-");

    const long peak = peakMemory(program);
    bench::peakMemoryResult("Peak memory, interactive run (VmHWM)", peak);
}

}  // namespace

int main() {
    return bench::runBenchmark("bench_startup", run);
}
