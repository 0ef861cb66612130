// A job's own cost as the tree grows: the processor time the program itself spends on one
// unattended backup (start-up, the confirmation, the job and its report, the stand-in archiver's
// own time not counted), with 10 entries and with 20,000 entries both at the top of the root drive
// and in the root directory, side by side. Resolving names costs a reading of a folder, done once
// per folder and job; a backup walks its root directory twice (before ARJ, for what ARJ could not
// store, and after it, for what changed while it read), so the cost grows with the root directory
// by what two walks cost: the growth is measured beside find's look at the same root directory.
//
// BENCH_COST_RUNS runs (9) of each size, alternating; BENCH_COST_ENTRIES (20000) the large size.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double kTarget = 3.0;  // the growth, in find's times over the root directory

void body() {
    const int runs = static_cast<int>(bench::envNumber("BENCH_COST_RUNS", 9));
    const int large = static_cast<int>(bench::envNumber("BENCH_COST_ENTRIES", 20000));
    bench::ScratchDir smallTree("cost-small"), largeTree("cost-large");
    bench::makeJobDrives(smallTree.path(), 10);
    bench::makeJobDrives(largeTree.path(), large);
    std::vector<double> small, big, finds;
    for (int i = 0; i < runs; ++i) {
        small.push_back(bench::unattendedBackupCost(smallTree.path()).seconds);
        big.push_back(bench::unattendedBackupCost(largeTree.path()).seconds);
        finds.push_back(bench::findSeconds(largeTree.path() / "c" / "WC30"));
    }
    const double a = bench::median(small) * 1000, b = bench::median(big) * 1000, f = bench::median(finds) * 1000;
    std::fprintf(stderr, "  own CPU per job: %.1f ms with 10 entries, %.1f ms with %d; find %.1f ms (medians of %d)\n",
                 a, b, large, f, runs);
    bench::result("Own CPU per job (10 / " + std::to_string(large) + " entries at the top and in the root)",
                  bench::fixed(a, 1) + " / " + bench::fixed(b, 1) + " ms", "-", "-");
    const double growth = f > 0 ? (b - a) / f : 0;
    bench::result("Own CPU growth / find -links 0 on the root directory (" + std::to_string(large) + " entries)",
                  bench::fixed(b - a, 1) + " / " + bench::fixed(f, 1) + " ms = " + bench::fixed(growth, 2) + "x",
                  "<= " + bench::fixed(kTarget, 1) + "x", bench::metText(growth <= kTarget));
}

}  // namespace

int main() { return bench::runBenchmark("cost", body); }
