// Idle: the processor time and the wake-ups of the program while it waits for a key, on the
// credits screen (its any-key prompt animates), at the main menu's key prompt and in the path
// editor, beside a bare 20 ms poll loop. Wake-ups are the context switches of every thread. Each wait lasts
// BENCH_IDLE_SECONDS (10). The animation must go on changing its marks (row 24, columns 23 and 57) all the while. The
// figure judged comes from /proc/PID/stat, whose clock ticks make one tick 0.1 % of a 10 s wait: shorter waits are
// coarse. schedstat's run time, to the nanosecond, is shown beside it.
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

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

constexpr e2e::Millis kWait = 10s;
constexpr double kTargetPercent = 0.5;

struct Window {
    double seconds = 0;
    double statCpu = 0;   // clock ticks, from /proc/PID/stat
    double schedCpu = 0;  // nanoseconds, from /proc/PID/schedstat
    long wakeups = 0;
    std::size_t bytes = 0;
    int bursts = 0;  // separate writes of output, 20 ms apart at least
    int leftMarkChanges = 0, rightMarkChanges = 0;
};

// Watches the program for `seconds` without typing anything.
Window watch(e2e::VtermHarness& h, double seconds) {
    const pid_t pid = h.pid();
    Window w;
    const double stat0 = bench::statCpuSeconds(pid), sched0 = bench::schedCpuSeconds(pid);
    const long wake0 = bench::wakeups(pid);
    const std::size_t bytes0 = h.output().size();
    char32_t left = h.glyph(24, 23), right = h.glyph(24, 57);
    const auto start = bench::Clock::now();
    auto lastOutput = start - 1s;
    while (bench::secondsSince(start) < seconds) {
        if (h.pump(20ms)) {
            if (bench::Clock::now() - lastOutput > 20ms) ++w.bursts;
            lastOutput = bench::Clock::now();
            if (h.glyph(24, 23) != left) ++w.leftMarkChanges, left = h.glyph(24, 23);
            if (h.glyph(24, 57) != right) ++w.rightMarkChanges, right = h.glyph(24, 57);
        }
        if (!h.running()) throw std::runtime_error("the program ended while it should wait for a key");
    }
    w.seconds = bench::secondsSince(start);
    w.statCpu = bench::statCpuSeconds(pid) - stat0;
    w.schedCpu = bench::schedCpuSeconds(pid) - sched0;
    w.wakeups = bench::wakeups(pid) - wake0;
    w.bytes = h.output().size() - bytes0;
    return w;
}

bool report(const std::string& name, const Window& w) {
    const double share = 100.0 * w.statCpu / w.seconds;
    const double precise = 100.0 * w.schedCpu / w.seconds;
    std::fprintf(stderr,
                 "  %-30s %.2f s CPU in %.1f s = %.3f %% of a core (run time to the ns: %.4f s = %.3f %%), "
                 "%.1f wake-ups/s, %zu bytes in %d writes\n",
                 name.c_str(), w.statCpu, w.seconds, share, w.schedCpu, precise,
                 static_cast<double>(w.wakeups) / w.seconds, w.bytes, w.bursts);
    const bool met = share <= kTargetPercent;
    bench::result("Idle CPU: " + name,
                  bench::fixed(share, 2) + " % (" + bench::fixed(precise, 3) + " % by schedstat, " +
                      bench::fixed(static_cast<double>(w.wakeups) / w.seconds, 0) + " wake-ups/s)",
                  "<= 0.5 %", bench::metText(met));
    return met;
}

// A prompt with nothing to animate wakes only for a key, a resize or a signal.
void wakeupResult(const std::string& name, const Window& w) {
    const double rate = static_cast<double>(w.wakeups) / w.seconds;
    bench::result(
        "Wake-ups: " + name,
        bench::fixed(rate, 2) + " a second (" + std::to_string(w.wakeups) + " in " + bench::fixed(w.seconds, 0) + " s)",
        "<= 1 a second", bench::metText(rate <= 1.0));
}

void run() {
    const double seconds = bench::envNumber("BENCH_IDLE_SECONDS", 10);
    bench::ScratchDir dir("idle");
    fs::create_directories(dir.path() / "c");
    e2e::VtermHarness h(bench::programOptions("C=" + (dir.path() / "c").string(), dir.path() / "c"));
    std::fprintf(stderr, "Idle (%.0f s each, CPU time of the program from /proc):\n", seconds);

    bench::require(h.waitForText("Press any key to continue", kWait), h, "no credits screen");
    bench::drain(h, 300ms, 2s);  // past start-up; the animation keeps writing
    const Window credits = watch(h, seconds);
    report("credits (animated prompt)", credits);
    const double period = credits.leftMarkChanges ? 1000.0 * credits.seconds / credits.leftMarkChanges : 0;
    std::fprintf(stderr,
                 "  animation: mark at column 23 changed %d times, at column 57 %d times: a step every %.0f ms\n",
                 credits.leftMarkChanges, credits.rightMarkChanges, period);
    // One change for each step the prompt's timer allows, at half that rate at least.
    const int expected = static_cast<int>(credits.seconds * 1000.0 / 180.0);
    const bool animated = credits.leftMarkChanges * 2 >= expected && credits.rightMarkChanges * 2 >= expected;
    const double perStep =
        credits.leftMarkChanges ? static_cast<double>(credits.wakeups) / credits.leftMarkChanges : 1e9;
    bench::result("Wake-ups per animation step (credits)",
                  bench::fixed(perStep, 2) + " (" + std::to_string(credits.wakeups) + " in " +
                      std::to_string(credits.leftMarkChanges) + " steps)",
                  "<= 1.5", bench::metText(perStep <= 1.5));
    bench::result("Idle: animation marks change (row 24, col 23/57)",
                  std::to_string(credits.leftMarkChanges) + " / " + std::to_string(credits.rightMarkChanges) +
                      " changes, a step every " + bench::fixed(period, 0) + " ms",
                  ">= " + std::to_string((expected + 1) / 2) + " each", bench::metText(animated));

    h.sendKeys(" ");
    bench::require(h.waitForText("Please enter your option", kWait), h, "no main menu");
    bench::drain(h, 300ms);
    const Window menu = watch(h, seconds);
    report("main menu (key prompt)", menu);
    wakeupResult("main menu (key prompt)", menu);

    h.sendKeys("P");
    bench::require(h.waitForText("Enter the FULL", kWait), h, "no path editor");
    bench::drain(h, 300ms);
    const Window editor = watch(h, seconds);
    report("path editor", editor);
    wakeupResult("path editor", editor);

    // The floor: a process that does nothing but wait on the terminal 20 ms at a time.
    e2e::SpawnOptions floor;
    floor.argv = {fs::read_symlink("/proc/self/exe").string(), "--poll-floor"};
    e2e::VtermHarness reference(floor);
    bench::require(reference.waitForText("POLLING", kWait), reference, "the reference loop did not start");
    const Window w = watch(reference, seconds);
    std::fprintf(stderr,
                 "  reference: a loop that only polls the terminal every 20 ms: %.3f %% of a core, %.1f wake-ups/s\n",
                 100.0 * w.schedCpu / w.seconds, static_cast<double>(w.wakeups) / w.seconds);
    bench::result("Idle CPU: reference, a bare 20 ms poll loop",
                  bench::fixed(100.0 * w.statCpu / w.seconds, 2) + " % (" +
                      bench::fixed(100.0 * w.schedCpu / w.seconds, 3) + " % by schedstat, " +
                      bench::fixed(static_cast<double>(w.wakeups) / w.seconds, 0) + " wake-ups/s)",
                  "-", "-");
}

// Waits on standard input 20 ms at a time, forever, as the program's key prompt does.
[[noreturn]] void pollFloor() {
    std::printf("POLLING\n");
    std::fflush(stdout);
    struct pollfd input {
        0, POLLIN, 0
    };
    for (;;) {
        if (poll(&input, 1, 20) > 0) {
            char byte;
            if (read(0, &byte, 1) <= 0) std::_Exit(0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--poll-floor") pollFloor();
    return bench::runBenchmark("bench_idle", run);
}
