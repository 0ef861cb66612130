// Hand-over overhead: a real backup and a real restore through the program, each beside the same
// ARJ command line run directly in the same kind of terminal, from the same folders.
//
// The tree is generated: BENCH_TREE_MB megabytes (200) in about fifteen files per megabyte, a third
// of them incompressible, the rest text. The backup uses AUTO (one volume); ARJ's question about
// the free disk space is answered through the terminal in both runs. ARJ's own speed drifts by
// ten per cent and more, so the two alternate (BENCH_PAIRS pairs, 3, in the order AB BA AB ...)
// and each wall time is divided by that run's ARJ processor time before they are compared. The
// program puts what a job wrote on the disk before it says the job succeeded (a backup's volumes, a
// restore's file system); ARJ alone is followed by the same sync, so that both do the same work.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr e2e::Millis kScreenWait = 10s;
constexpr e2e::Millis kJobWait = 600s;
constexpr double kTarget = 1.02;

struct Tree {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
};

// Text that compresses about as well as a bulletin board's messages and lists do.
void appendText(std::string& out, std::size_t size, std::mt19937_64& random) {
    static const char* const kWords[] = {
        "the",        "message", "board", "caller", "node",     "sysop",   "file", "area", "upload",   "download",
        "conference", "reply",   "quick", "brown",  "fox",      "jumps",   "over", "lazy", "dog",      "modem",
        "baud",       "online",  "door",  "game",   "bulletin", "welcome", "new",  "user", "password", "menu",
        "echo",       "mail",    "net",   "packet", "archive",  "list",    "time", "left", "today",    "yesterday",
    };
    std::size_t line = 0;
    while (out.size() < size) {
        const char* word = kWords[random() % std::size(kWords)];
        out += word;
        line += std::char_traits<char>::length(word) + 1;
        if (line > 70) {
            out += "\r\n";
            line = 0;
        } else {
            out += ' ';
        }
    }
    out.resize(size);
}

Tree makeTree(const fs::path& root, double megabytes) {
    std::mt19937_64 random(20241220);
    const auto total = static_cast<std::uintmax_t>(megabytes * 1024 * 1024);
    const std::size_t files = std::max<std::size_t>(20, static_cast<std::size_t>(megabytes * 15));
    const double mean = static_cast<double>(total) / static_cast<double>(files);
    std::exponential_distribution<double> sizes(1.0);
    Tree tree;
    std::string content;
    for (std::size_t i = 0; i < files; ++i) {
        const fs::path folder = root / ("AREA" + std::to_string(i / 400)) / ("SUB" + std::to_string(i / 40 % 10));
        if (i % 40 == 0) fs::create_directories(folder);
        const auto size = static_cast<std::size_t>(std::min(mean * sizes(random), 20 * mean));
        content.clear();
        if (i % 3 == 0) {
            content.resize(size);
            for (std::size_t k = 0; k < size; k += 8) {
                const std::uint64_t word = random();
                std::memcpy(content.data() + k, &word, std::min<std::size_t>(8, size - k));
            }
        } else {
            appendText(content, size, random);
        }
        std::ofstream(folder / ("FILE" + std::to_string(i) + (i % 3 == 0 ? ".DAT" : ".TXT")), std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        ++tree.files;
        tree.bytes += size;
    }
    fs::create_directories(root / "EMPTY");
    return tree;
}

// The files of a tree, leaving out the log a job keeps there.
std::size_t countFiles(const fs::path& root) {
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().filename() != "backup.log") ++n;
    return n;
}

struct Layout {
    fs::path base, c, a, r;  // the root drive, the target drive, and the drive restored into
    fs::path tree() const { return c / "WC30"; }
    fs::path restored() const { return r / "WC30"; }
};

struct Run {
    double wall = 0;     // seconds
    double arjCpu = 0;   // seconds
    double selfCpu = 0;  // the program's own processor time, for the runs through it
    long peakKb = -1;
    double normalised() const { return wall / arjCpu; }
};

// A question ARJ asks beyond the one about disk space would leave it waiting for good.
void failOnQuestion(const e2e::VtermHarness& h, std::size_t& searched) {
    const std::string& out = h.output();
    if (out.size() < searched + 4096) return;
    const std::size_t from = searched > 64 ? searched - 64 : 0;
    searched = out.size();
    for (const char* question : {"Overwrite?", "OK to process next volume"})
        if (out.find(question, from) != std::string::npos)
            throw std::runtime_error(std::string("ARJ asked \"") + question + "\"\n" + h.screenDump());
}

// Pumps until the child has ended, without reaping it; the harness reaps it afterwards.
void waitForEnd(e2e::VtermHarness& h) {
    const auto deadline = bench::Clock::now() + kJobWait;
    std::size_t searched = 0;
    while (!bench::childEnded(h.pid())) {
        if (bench::Clock::now() > deadline) throw std::runtime_error("ARJ did not end\n" + h.screenDump());
        failOnQuestion(h, searched);
        h.pump(2ms);
    }
}

// Answers ARJ's question about the free disk space (its -vva asks before it writes).
void answerDiskSpaceQuestion(e2e::VtermHarness& h, std::size_t from) {
    bench::require(bench::waitForOutput(h, from, "Continue?", kJobWait), h, "ARJ did not ask about the disk space");
    h.sendKeys("y\r");
}

// What the program syncs after ARJ's success, done after ARJ run alone: the file system that holds
// the folder (a restore's), or each file in it and the folder (a backup's volumes).
enum class Sync { FileSystem, Files };
void syncAfter(const fs::path& folder, Sync how) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (how == Sync::FileSystem) {
        ::syncfs(fd);
    } else {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const int file = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            ::fsync(file);
            ::close(file);
        }
        ::fsync(fd);
    }
    ::close(fd);
}

Run runDirect(const std::vector<std::string>& argv, const fs::path& cwd, bool asks, const fs::path& synced, Sync how) {
    e2e::SpawnOptions options;
    options.argv = argv;
    options.cwd = cwd.string();
    const double cpu0 = bench::childrenCpuSeconds();
    const auto start = bench::Clock::now();
    e2e::VtermHarness h(options);
    if (asks) answerDiskSpaceQuestion(h, 0);
    waitForEnd(h);
    syncAfter(synced, how);
    Run run;
    run.wall = bench::secondsSince(start);
    const auto status = h.waitForExit(kScreenWait);
    bench::require(status == 0, h, "ARJ run directly did not succeed");
    run.arjCpu = bench::childrenCpuSeconds() - cpu0;
    return run;
}

// From the key that starts the job to the completion screen.
Run runThroughProgram(e2e::VtermHarness& h, std::string_view startKey, bool asks) {
    bench::drain(h, 50ms);
    const double cpu0 = bench::childrenCpuSeconds();
    const std::size_t from = h.output().size();
    const auto start = bench::Clock::now();
    h.sendKeys(startKey);
    if (asks) answerDiskSpaceQuestion(h, from);
    const auto deadline = start + kJobWait;
    std::size_t searched = from;
    while (h.rowText(15).find("Press any key to continue") == std::string::npos) {
        if (bench::Clock::now() > deadline || !h.running())
            throw std::runtime_error("no completion screen\n" + h.screenDump());
        failOnQuestion(h, searched);
        h.pump(2ms);
    }
    Run run;
    run.wall = bench::secondsSince(start);
    bench::require(h.screenText().find("successfully completed") != std::string::npos, h, "the job did not succeed");
    run.selfCpu = bench::schedCpuSeconds(h.pid());
    run.peakKb = bench::statusNumber(h.pid(), "VmHWM");
    h.sendKeys(" ");
    bench::require(h.waitForExit(kScreenWait) == 0, h, "the program did not end with status 0");
    // The program's children, ARJ among them, are counted once the program itself is reaped.
    run.arjCpu = bench::childrenCpuSeconds() - cpu0 - run.selfCpu;
    return run;
}

void clearTarget(const Layout& l) {
    for (const auto& entry : fs::directory_iterator(l.a)) fs::remove_all(entry.path());
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(l.c))
        if (entry.path().filename() != "WC30" && entry.path().filename() != "exclude.lst")
            fs::remove_all(entry.path(), ignored);
}

void freshRestoreTarget(const Layout& l) {
    fs::remove_all(l.restored());
    fs::create_directories(l.restored());
}

Run backupDirect(const Layout& l) {
    clearTarget(l);
    const std::string c = l.c.string();
    return runDirect({"arj", "a", (l.a / "backup.000").string(), "-r", "-vva", "-a1", "-b2", "-i1", "-js", "-jt",
                      "-xbackup.log", "-x!" + c + "/exclude.lst", "-ji" + c + "/corbelix.idx", "-w" + c + "/", "-jm"},
                     l.tree(), true, l.a, Sync::Files);
}

Run backupThroughProgram(const Layout& l) {
    clearTarget(l);
    e2e::VtermHarness h(
        bench::programOptions("C=" + l.c.string() + ",A=" + l.a.string(), l.c, {"C:\\WC30", "A", "AUTO"}));
    bench::require(h.waitForText("Ok to continue?", kScreenWait), h, "no confirmation screen");
    return runThroughProgram(h, "y", true);
}

Run restoreDirect(const Layout& l) {
    freshRestoreTarget(l);
    return runDirect(
        {"arj", "x", "-&", "-i1", "-jycn", "-vv", (l.a / "backup.000").string(), l.restored().string() + "/"},
        l.restored(), false, l.restored(), Sync::FileSystem);
}

Run restoreThroughProgram(const Layout& l) {
    freshRestoreTarget(l);
    e2e::VtermHarness h(bench::programOptions("C=" + l.r.string() + ",A=" + l.a.string(), l.r));
    auto step = [&](std::string_view key, std::string_view text) {
        if (!key.empty()) h.sendKeys(key);
        bench::require(h.waitForText(text, kScreenWait), h, "no \"" + std::string(text) + "\"");
    };
    step("", "Press any key to continue");
    step(" ", "Please enter your option");
    step("R", "Source drive to restore from");
    step("A", "C:\\WC30");
    step(e2e::keys::Enter, "Files will be restore");
    return runThroughProgram(h, "Y", false);
}

struct Comparison {
    std::vector<double> ratios;
    std::vector<Run> direct, program;
};

template <class Direct, class Program>
Comparison alternate(int pairs, Direct direct, Program program, const char* name) {
    Comparison c;
    for (int p = 0; p < pairs; ++p) {
        Run d, g;
        if (p % 2 == 0) {
            d = direct();
            g = program();
        } else {
            g = program();
            d = direct();
        }
        c.direct.push_back(d);
        c.program.push_back(g);
        c.ratios.push_back(g.normalised() / d.normalised());
        std::fprintf(stderr,
                     "  %s pair %d: ARJ alone %.3f s wall / %.3f s CPU = %.4f; through the program %.3f s / "
                     "%.3f s = %.4f "
                     "(its own CPU %.3f s); ratio %.4f\n",
                     name, p + 1, d.wall, d.arjCpu, d.normalised(), g.wall, g.arjCpu, g.normalised(), g.selfCpu,
                     c.ratios.back());
    }
    return c;
}

void report(const std::string& figure, const Comparison& c) {
    const double m = bench::median(c.ratios);
    std::vector<double> raw;
    for (std::size_t i = 0; i < c.direct.size(); ++i) raw.push_back(c.program[i].wall / c.direct[i].wall);
    std::fprintf(stderr, "  %s: median ratio %.4f (range %.4f to %.4f); unnormalised wall-time ratio median %.4f\n",
                 figure.c_str(), m, bench::percentile(c.ratios, 0), bench::percentile(c.ratios, 100),
                 bench::median(raw));
    bench::result(figure,
                  bench::fixed(m, 3) + " (" + bench::fixed(bench::percentile(c.ratios, 0), 3) + " to " +
                      bench::fixed(bench::percentile(c.ratios, 100), 3) + ")",
                  "<= 1.02", bench::metText(m <= kTarget));
}

void run() {
    const double megabytes = bench::envNumber("BENCH_TREE_MB", 200);
    const int pairs = static_cast<int>(bench::envNumber("BENCH_PAIRS", 3));
    bench::ScratchDir dir("handover");
    Layout l{dir.path(), dir.path() / "c", dir.path() / "a", dir.path() / "r"};
    fs::create_directories(l.a);
    fs::create_directories(l.r);
    fs::create_directories(l.c);
    // Leaving the job's own batch file out of the backup spares the restore a question about it.
    // ARJ here takes a carriage return as part of a listed name: the list has bare line feeds.
    std::ofstream(l.c / "exclude.lst", std::ios::binary) << "tempwork.bat\n";
    const auto made = bench::Clock::now();
    const Tree tree = makeTree(l.tree(), megabytes);
    std::fprintf(stderr, "Hand-over: a tree of %zu files, %.1f MB (made in %.1f s), %d pairs:\n", tree.files,
                 static_cast<double>(tree.bytes) / 1048576.0, bench::secondsSince(made), pairs);

    const Comparison backup = alternate(
        pairs, [&] { return backupDirect(l); }, [&] { return backupThroughProgram(l); }, "backup");
    std::uintmax_t archive = 0;
    for (const auto& entry : fs::directory_iterator(l.a)) archive += entry.file_size();
    std::fprintf(stderr, "  archive: %.1f MB in one volume\n", static_cast<double>(archive) / 1048576.0);
    const Comparison restore = alternate(
        pairs, [&] { return restoreDirect(l); }, [&] { return restoreThroughProgram(l); }, "restore");
    const std::size_t restoredFiles = countFiles(l.restored());
    std::fprintf(stderr, "  restored %zu files of the tree's %zu\n", restoredFiles, tree.files);
    if (restoredFiles != tree.files) throw std::runtime_error("the restored tree does not match the original");

    report("Hand-over: backup (normalised wall, program / ARJ)", backup);
    report("Hand-over: restore (normalised wall, program / ARJ)", restore);

    long peak = 0;
    for (const Run& r : backup.program) peak = std::max(peak, r.peakKb);
    for (const Run& r : restore.program) peak = std::max(peak, r.peakKb);
    bench::peakMemoryResult("Peak memory, backup and restore jobs (VmHWM)", peak);
}

}  // namespace

int main() { return bench::runBenchmark("bench_handover", run); }
