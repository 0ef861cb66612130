// What reading a new set back from the medium costs before it counts: the program's own read-back
// (its check of the chain, the volumes' cached pages dropped, and ARJ's own test of the whole chain)
// beside one plain read of the same set with its cached pages dropped alike, on a set of about
// BENCH_READBACK_MB (200) megabytes in the volumes ARJ sizes itself (AUTO), made by the program itself with the real
// arj.
//
// BENCH_READBACK_RUNS (3) alternating pairs.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> volumesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("backup.", 0) == 0 && name.find_first_not_of("0123456789", 7) == std::string::npos)
            out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// As the program drops them: each volume synced, then its pages let go.
void dropCachedPages(const std::vector<fs::path>& volumes) {
    for (const fs::path& v : volumes) {
        const int fd = ::open(v.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

double timed(const std::string& command) {
    const auto start = bench::Clock::now();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
    return bench::secondsSince(start);
}

void body() {
    const int runs = static_cast<int>(bench::envNumber("BENCH_READBACK_RUNS", 3));
    const int megabytes = static_cast<int>(bench::envNumber("BENCH_READBACK_MB", 200));
    bench::ScratchDir scratch("readback");
    const fs::path c = scratch.path() / "c", a = scratch.path() / "a", tree = c / "WC30";
    fs::create_directories(tree);
    fs::create_directories(a);
    std::ofstream(c / "exclude.lst") << "tempwork.bat\n";
    // Data that does not compress, so that the set is as large as the tree.
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> block(1 << 17);
    for (int file = 0; file < megabytes; ++file) {
        for (auto& word : block) word = random();
        std::ofstream(tree / ("DATA" + std::to_string(file) + ".BIN"), std::ios::binary)
            .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    const std::string drives = "C=" + c.string() + ",A=" + a.string();
    const double backup = timed("yes y | TALLOWCAP_DRIVES='" + drives + "' '" + bench::programPath() +
                                "' --yes 'C:\\WC30' A AUTO >/dev/null 2>&1");
    const std::vector<fs::path> volumes = volumesIn(a);
    std::string list;
    for (const fs::path& v : volumes) list += " '" + v.string() + "'";
    std::vector<double> plain, back;
    for (int i = 0; i < runs; ++i) {
        dropCachedPages(volumes);
        plain.push_back(timed("cat" + list + " >/dev/null"));
        dropCachedPages(volumes);
        back.push_back(timed("cd '" + a.string() + "' && ARJ_SW= arj t backup.000 -v -y </dev/null >/dev/null 2>&1"));
    }
    const double p = bench::median(plain), b = bench::median(back);
    std::fprintf(stderr,
                 "  a set of %zu volumes (%d MB): the whole backup %.2f s; a plain read %.2f s, the read-back %.2f s "
                 "(medians of %d)\n",
                 volumes.size(), megabytes, backup, p, b, runs);
    bench::result("Read-back of a " + std::to_string(megabytes) + " MB set / one plain read of it",
                  bench::fixed(b, 2) + " / " + bench::fixed(p, 2) + " s = " + bench::fixed(p > 0 ? b / p : 0, 2) + "x",
                  "-", "-");
    bench::result("Read-back / the whole backup that made the set",
                  bench::fixed(b, 2) + " / " + bench::fixed(backup, 2) +
                      " s = " + bench::fixed(backup > 0 ? b / backup : 0, 2) + "x",
                  "-", "-");
}

}  // namespace

int main() { return bench::runBenchmark("readback", body); }
