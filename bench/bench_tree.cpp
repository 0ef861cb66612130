// What the root directory's size costs a backup, side by side with `find`:
// - a backup's two walks of its tree (before the archiver and after it, jobs/tree_findings.cpp),
//   in processor time, beside `find ROOT -links 0` on the same tree (a form of find that looks at
//   every entry: strace shows that `find ROOT -printf ''` stats almost nothing, as it takes an
//   entry's type from the folder), on trees of 10, 20,000 and 100,000 entries in folders of a
//   hundred; as root, and for 100,000 entries also as another user, where every file's reading is
//   checked too;
// - a first night's backup through the program (no log, no index yet, with the stand-in archiver):
//   its own processor time with 10 and with 100,000 entries both at the top of the root drive and
//   in the root directory, the growth beside `find` on the root directory, and its peak memory.
//
// BENCH_TREE_RUNS runs (5) of each, alternating; BENCH_TREE_ENTRIES (100000) the largest size.
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/job_walks.h"
#include "common/run_settings.h"
#include "jobs/tree_findings.h"
#include "platform/drives.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double kTarget = 3.0;
constexpr uid_t kNobody = 65534;

// The two walks in a child process that is user and group 65534.
double walkSecondsAsNobody(const fs::path& root) {
    int answer[2];
    if (pipe(answer) != 0) throw std::runtime_error("no pipe");
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        double seconds = -1;
        if (setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
            setresuid(kNobody, kNobody, kNobody) == 0) {
            try {
                seconds = bench::twoWalksSeconds(root);
            } catch (const std::exception&) {}
        }
        _exit(write(answer[1], &seconds, sizeof seconds) == sizeof seconds ? 0 : 1);
    }
    close(answer[1]);
    double seconds = -1;
    const bool got = read(answer[0], &seconds, sizeof seconds) == sizeof seconds;
    close(answer[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got || seconds < 0) throw std::runtime_error("the walks as another user failed");
    return seconds;
}

struct Ratio {
    double walks = 0, find = 0;
    double ratio() const { return find > 0 ? walks / find : 0; }
};

Ratio walksBesideFind(const fs::path& root, int runs, bool asNobody) {
    std::vector<double> walks, finds;
    bench::twoWalksSeconds(root);  // the tree into the caches, for both alike
    for (int i = 0; i < runs; ++i) {
        finds.push_back(bench::findSeconds(root));
        walks.push_back(asNobody ? walkSecondsAsNobody(root) : bench::twoWalksSeconds(root));
    }
    return {bench::median(walks), bench::median(finds)};
}

std::string milliseconds(double seconds) { return bench::fixed(seconds * 1000, 1) + " ms"; }

void reportWalks(int large, int runs) {
    bench::ScratchDir scratch("tree");
    // Another user must reach the trees: the scratch folder is root's own, mode 0700.
    fs::permissions(scratch.path(), fs::perms(0755));
    // The exclusion list a backup reads, in the top of the drive the walks take the trees' folder for.
    std::ofstream(scratch.path() / "exclude.lst") << "tempwork.bat\n";
    for (const int entries : {10, 20000, large}) {
        const fs::path root = scratch.path() / std::to_string(entries);
        bench::makeFolderTree(root, entries);
        std::vector<bool> users = {false};
        if (entries == large && geteuid() == 0) users.push_back(true);
        for (const bool asNobody : users) {
            const Ratio r = walksBesideFind(root, runs, asNobody);
            const std::string who = asNobody ? ", another user" : "";
            std::fprintf(stderr, "  %d entries%s: two walks %.1f ms, find %.1f ms (medians of %d)\n", entries,
                         who.c_str(), r.walks * 1000, r.find * 1000, runs);
            bench::result(
                "Tree check, two walks / find -links 0 (" + std::to_string(entries) + " entries" + who + ")",
                milliseconds(r.walks) + " / " + milliseconds(r.find) + " = " + bench::fixed(r.ratio(), 2) + "x",
                "<= " + bench::fixed(kTarget, 1) + "x", bench::metText(r.ratio() <= kTarget));
        }
    }
}

// One first night: no log in the root directory and no index at the top of the root drive. The
// program's own processor time and peak memory, read while it waits at the completion screen.
bench::JobCost firstNight(const fs::path& root) {
    fs::remove(root / "c" / "WC30" / "backup.log");
    fs::remove(root / "c" / "corbelix.idx");
    return bench::unattendedBackupCost(root);
}

void reportFirstNight(int large, int runs) {
    bench::ScratchDir smallTree("night-small"), largeTree("night-large");
    bench::makeJobDrives(smallTree.path(), 10);
    bench::makeJobDrives(largeTree.path(), large);
    std::vector<double> small, big, finds;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        small.push_back(firstNight(smallTree.path()).seconds);
        const bench::JobCost job = firstNight(largeTree.path());
        big.push_back(job.seconds);
        peak = std::max(peak, job.peakKb);
        finds.push_back(bench::findSeconds(largeTree.path() / "c" / "WC30"));
    }
    const double a = bench::median(small), b = bench::median(big), f = bench::median(finds);
    std::fprintf(stderr, "  first night: own CPU %.1f ms with 10 entries, %.1f ms with %d; find %.1f ms; peak %ld kB\n",
                 a * 1000, b * 1000, large, f * 1000, peak);
    const std::string size = std::to_string(large);
    bench::result("First night's own CPU, 10 / " + size + " entries", milliseconds(a) + " / " + milliseconds(b), "-",
                  "-");
    const double growth = f > 0 ? (b - a) / f : 0;
    bench::result("First night's own CPU growth / find -links 0 on the root directory (" + size + " entries)",
                  milliseconds(b - a) + " / " + milliseconds(f) + " = " + bench::fixed(growth, 2) + "x",
                  "<= " + bench::fixed(kTarget, 1) + "x", bench::metText(growth <= kTarget));
    bench::peakMemoryResult("First night's peak memory, " + size + " entries (VmHWM)", peak);
}

void body() {
    const int runs = static_cast<int>(bench::envNumber("BENCH_TREE_RUNS", 5));
    const int large = static_cast<int>(bench::envNumber("BENCH_TREE_ENTRIES", 100000));
    reportWalks(large, runs);
    reportFirstNight(large, runs);
}

}  // namespace

int main() { return bench::runBenchmark("tree", body); }
