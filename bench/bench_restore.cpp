// What a restore's check of its destination costs, side by side with `find`: the walk that looks
// for a folder of another user than the destination's owner (it opens every folder and reads every
// entry, but looks closer only at folders) on a tree of BENCH_RESTORE_ENTRIES entries (100,000) in
// folders of a hundred, in processor time, beside `find ROOT -links 0` on the same tree (which
// looks at every entry). As root, where the walk runs.
//
// BENCH_RESTORE_RUNS runs (5) of each, alternating.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/drives.h"
#include "platform/restore_places.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTarget = 1.0;  // the walk, in find's times over the same tree

void body() {
    if (::geteuid() != 0) throw std::runtime_error("the destination's check runs for root alone: run as root");
    const int runs = static_cast<int>(bench::envNumber("BENCH_RESTORE_RUNS", 5));
    const int entries = static_cast<int>(bench::envNumber("BENCH_RESTORE_ENTRIES", 100000));
    bench::ScratchDir scratch("restore");
    const fs::path tree = scratch.path() / "c" / "WC30";
    bench::makeFolderTree(tree, entries);
    dos::configureDrives("C=" + (scratch.path() / "c").string(), scratch.path());
    const std::optional<dos::HostName> top = dos::locateFolder("C:\\WC30");
    if (!top) throw std::runtime_error("no destination folder");
    std::vector<double> walks, finds;
    for (int i = 0; i < runs; ++i) {
        const double start = bench::threadCpuSeconds();
        if (dos::foreignFolderIn(*top, "C:\\WC30")) throw std::runtime_error("a foreign folder in the bench's tree");
        walks.push_back(bench::threadCpuSeconds() - start);
        finds.push_back(bench::findSeconds(tree));
    }
    const double w = bench::median(walks) * 1000, f = bench::median(finds) * 1000;
    std::fprintf(stderr, "  destination check: %.1f ms; find %.1f ms, %d entries (medians of %d)\n", w, f, entries,
                 runs);
    const double ratio = f > 0 ? w / f : 0;
    bench::result("Restore's destination check / find -links 0 (" + std::to_string(entries) + " entries)",
                  bench::fixed(w, 1) + " / " + bench::fixed(f, 1) + " ms = " + bench::fixed(ratio, 2) + "x",
                  "<= " + bench::fixed(kTarget, 1) + "x", bench::metText(ratio <= kTarget));
}

}  // namespace

int main() { return bench::runBenchmark("restore", body); }
