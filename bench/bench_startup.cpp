// Start-up and the C++ runtime: the time from exec to the first complete frame (the credits screen
// fully drawn in libvterm) and `--help` (exec to exit), each beside dialog's and nano's, with `true`
// under the same harness; the peak memory of each `--help` at its exit; and the program's peak
// resident memory over an interactive run through every screen that needs no job. The program is
// measured twice, as shipped (libstdc++ shared) and built with the C++ runtime linked in, so that
// the trade-off between the two is read off one run. Beside them, what each binary is on disk (as
// built, and without its symbol table, as a package strips it) and how many relocations by symbol
// the dynamic loader resolves before `--help` can run.
//
// BENCH_STARTUP_RUNS runs (20) of each, alternating. dialog and nano come from tools/install-deps.sh.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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

// The process's proportional share of resident memory (kB): a page it shares with others (a shared
// library's, say) counts as one page divided among them.
long proportionalMemory(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Pss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
    return -1;
}

// Memory at the last menu of an interactive run (kB): the peak resident size, and the proportional
// share of what is resident then.
struct RunMemory {
    long peak = 0;
    long proportional = 0;
};

// Goes through the screens and reads the memory just before the program ends.
RunMemory runMemory(const e2e::SpawnOptions& options, const char* what) {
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
    const RunMemory memory{bench::statusNumber(h.pid(), "VmHWM"), proportionalMemory(h.pid())};
    std::fprintf(stderr, "  %s, memory at the last menu: VmHWM %ld kB, VmRSS %ld kB, Pss %ld kB, VmSize %ld kB\n", what,
                 memory.peak, bench::statusNumber(h.pid(), "VmRSS"), memory.proportional,
                 bench::statusNumber(h.pid(), "VmSize"));
    h.sendKeys("E");
    bench::require(h.waitForExit(kWait) == 0, h, "the program did not end with status 0 after E");
    return memory;
}

// VmHWM (kB) of a command that ends by itself, its standard output thrown away, read as it ends:
// the tracer stops it at its exit, while its memory is still there to be read. Measured this way, and
// not by wait4's ru_maxrss, since that also counts what the forked process held before the exec.
long peakAtExit(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);  // the tracer sets its options before the exec
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    long peak = -1;
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) peak = bench::statusNumber(pid, "VmHWM");
        const int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    if (peak < 0) throw std::runtime_error(argv[0] + ": no memory figure at its exit");
    return peak;
}

double medianPeakMb(const std::vector<std::string>& argv, int runs) {
    std::vector<double> peaks;
    for (int i = 0; i < runs; ++i) peaks.push_back(static_cast<double>(peakAtExit(argv)) / 1024.0);
    return bench::median(peaks);
}

// The relocations by symbol the dynamic loader made for a run of `argv` (its own count, from
// LD_DEBUG=statistics): the work of start-up that grows with the libraries' symbols.
long relocations(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        setenv("LD_DEBUG", "statistics", 1);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    const std::string label = "final number of relocations:";
    const std::size_t at = text.find(label);
    if (at == std::string::npos) throw std::runtime_error(argv[0] + ": the loader gave no statistics");
    return std::strtol(text.c_str() + at + label.size(), nullptr, 10);
}

// A binary's size on disk as built, and without its symbol table (`strip`, as a package's build does).
std::pair<std::uintmax_t, std::uintmax_t> binarySizes(const std::string& binary, const fs::path& scratch) {
    const fs::path stripped = scratch / "stripped";
    const std::string command = "strip -o '" + stripped.string() + "' '" + binary + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("could not strip " + binary);
    const auto sizes = std::pair(fs::file_size(binary), fs::file_size(stripped));
    fs::remove(stripped);
    return sizes;
}

e2e::SpawnOptions command(std::vector<std::string> argv) {
    e2e::SpawnOptions options;
    options.argv = std::move(argv);
    return options;
}

void describe(const char* what, const std::vector<double>& times) {
    std::fprintf(stderr, "  %-52s median %.2f, least %.2f, most %.2f\n", what, bench::median(times),
                 bench::percentile(times, 0), bench::percentile(times, 100));
}

// One program beside the others: its first frame and its --help.
struct Subject {
    const char* name;
    e2e::SpawnOptions start;  // up to its first frame
    std::string frameText;    // shown once the first frame is there
    std::vector<std::string> help;
    bench::Picture frame{};
    std::vector<double> frameTimes{};
    std::vector<double> helpTimes{};
};

std::string joined(const std::vector<double>& values, int decimals, const char* unit) {
    std::string text;
    for (double value : values) text += (text.empty() ? "" : " / ") + bench::fixed(value, decimals);
    return *unit ? text + " " + unit : text;
}

void run() {
    const int runs = static_cast<int>(bench::envNumber("BENCH_STARTUP_RUNS", 20));
    bench::ScratchDir dir("startup");
    fs::create_directories(dir.path() / "c" / "WC30");
    const e2e::SpawnOptions program = bench::programOptions("C=" + (dir.path() / "c").string(), dir.path() / "c");
    e2e::SpawnOptions linkedIn = program;
    linkedIn.argv[0] = TALLOWCAP_RUNTIME_LINKED_IN_BINARY;
    std::vector<Subject> subjects = {
        {"the program", program, "Press any key to continue", {program.argv[0], "--help"}},
        {"the program, C++ runtime linked in", linkedIn, "Press any key to continue", {linkedIn.argv[0], "--help"}},
        {"dialog", command({"dialog", "--msgbox", "Tallowcap ver 5.00", "6", "30"}), "OK", {"dialog", "--help"}},
        {"nano", command({"nano"}), "^G Help", {"nano", "--help"}},
    };
    const e2e::SpawnOptions trueOptions = command({"true"});

    for (Subject& subject : subjects) subject.frame = firstFrame(subject.start, subject.frameText);
    std::vector<double> trueTimes;
    for (int i = 0; i < runs; ++i) {
        for (Subject& subject : subjects) {
            subject.frameTimes.push_back(1e3 * timeToFrame(subject.start, subject.frame));
            e2e::SpawnOptions help = subject.start;
            help.argv = subject.help;
            subject.helpTimes.push_back(1e3 * timeToExit(help));
        }
        trueTimes.push_back(1e3 * timeToExit(trueOptions));
    }
    std::fprintf(stderr, "Start-up over %d runs (milliseconds from exec):\n", runs);
    std::vector<double> frames, helps, ownHelps, peaks;
    const double t = bench::median(trueTimes);
    const int peakRuns = 9;
    for (const Subject& subject : subjects) {
        describe((std::string(subject.name) + ", to its first frame:").c_str(), subject.frameTimes);
        describe((std::string(subject.name) + ", --help to its exit:").c_str(), subject.helpTimes);
        frames.push_back(bench::median(subject.frameTimes));
        helps.push_back(bench::median(subject.helpTimes));
        ownHelps.push_back(helps.back() - t);
        peaks.push_back(medianPeakMb(subject.help, peakRuns));
    }
    describe("true, to its exit:", trueTimes);
    helps.push_back(t);
    peaks.push_back(medianPeakMb({"true"}, peakRuns));
    const std::string names = "program / runtime linked in / dialog / nano";
    bench::result("Start-up to first frame (" + names + ")", joined(frames, 1, "ms"), "-", "-");
    bench::result("--help, exec to exit (" + names + " / true)", joined(helps, 2, "ms"), "-", "-");
    bench::result("--help beyond true's exec and exit (" + names + ")", joined(ownHelps, 2, "ms"), "-", "-");
    bench::result("--help, peak memory at exit (" + names + " / true)", joined(peaks, 2, "MB"), "-", "-");
    std::vector<double> counts;
    for (const Subject& subject : subjects) counts.push_back(static_cast<double>(relocations(subject.help)));
    counts.push_back(static_cast<double>(relocations({"true"})));
    bench::result("Relocations by symbol at start (" + names + " / true)", joined(counts, 0, ""), "-", "-");
    const auto [shipped, shippedStripped] = binarySizes(program.argv[0], dir.path());
    const auto [linked, linkedStripped] = binarySizes(linkedIn.argv[0], dir.path());
    bench::result("Binary, as built (program / runtime linked in)",
                  std::to_string(shipped) + " / " + std::to_string(linked) + " B", "-", "-");
    bench::result("Binary, stripped (program / runtime linked in)",
                  std::to_string(shippedStripped) + " / " + std::to_string(linkedStripped) + " B", "-", "-");

    const RunMemory shared = runMemory(program, "the program");
    const RunMemory own = runMemory(linkedIn, "C++ runtime linked in");
    bench::peakMemoryResult("Peak memory, interactive run (VmHWM)", shared.peak);
    bench::result("Peak memory, interactive run, C++ runtime linked in (VmHWM)",
                  bench::fixed(static_cast<double>(own.peak) / 1024.0, 2) + " MB", "-", "-");
    bench::result(
        "Proportional memory at the last menu (program / runtime linked in, Pss)",
        joined({static_cast<double>(shared.proportional) / 1024.0, static_cast<double>(own.proportional) / 1024.0}, 2,
               "MB"),
        "-", "-");
}

}  // namespace

int main() { return bench::runBenchmark("bench_startup", run); }
