// The relay of a scheduled run: a `--yes` backup with no terminal, where ARJ's output comes
// through the program to be read (made safe and summed up), beside the same work without the
// relay: the same ARJ command line run directly, writing into a file, then that file read back,
// the volume and its folder synced and the tree walked twice, as the program does. Wall time and
// CPU (the program's and ARJ's together), alternated (BENCH_PAIRS pairs, 3), medians compared.
//
// Then the program's own CPU beyond its two walks, against ARJ's, on trees of many small files
// (BENCH_RELAY_SMALL, 1000, and BENCH_RELAY_LARGE, 100000 files, on a tmpfs where /dev/shm is one):
// ARJ runs behind /usr/bin/time, which reports its CPU alone; the walks are timed in this process.
//
// BENCH_TREE_MB (200) sizes the tree of the first figure.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/job_walks.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kTarget = 1.02;
constexpr double kOwnTarget = 0.05;

struct Run {
    double wall = 0, cpu = 0;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Runs argv in `cwd` with standard input from `input` and standard output and error into `output`,
// and waits: its wall time and the CPU of it and every process it waited for.
Run runProgram(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& input, const fs::path& output,
               const std::vector<std::string>& env) {
    const auto start = bench::Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(input.c_str(), O_RDONLY),
                  out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0), ::dup2(out, 1), ::dup2(out, 2);
        ::setsid();
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        std::vector<char*> a, e;
        std::vector<std::string> copies = argv, environment = env;
        for (std::string& s : copies) a.push_back(s.data());
        for (std::string& s : environment) e.push_back(s.data());
        a.push_back(nullptr), e.push_back(nullptr);
        ::execve(a[0], a.data(), e.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
    Run run{bench::secondsSince(start), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1))
        throw std::runtime_error(argv[0] + " ended with status " + std::to_string(WEXITSTATUS(status)) + ", see " +
                                 output.string());
    return run;
}

void syncPath(const fs::path& path) {
    const dos::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

struct Drives {
    fs::path root, c, a, wc30;
};

Drives makeDrives(const fs::path& root) {
    Drives d{root, root / "c", root / "a", root / "c" / "WC30"};
    fs::create_directories(d.wc30);
    fs::create_directories(d.a);
    std::ofstream(d.c / "exclude.lst") << "tempwork.bat\n";
    std::ofstream(root / "answers.txt") << "y\ny\n";
    return d;
}

// About `megabytes` in files of about 64 KB on average, a third of them incompressible.
void makeSizedTree(const fs::path& dir, double megabytes) {
    std::mt19937_64 random(20270105);
    const auto total = static_cast<std::size_t>(megabytes * 1024 * 1024);
    std::size_t made = 0;
    for (int i = 0; made < total; ++i) {
        const fs::path folder = dir / ("AREA" + std::to_string(i / 100));
        if (i % 100 == 0) fs::create_directories(folder);
        std::string bytes(16384 + random() % 98304, 'x');
        if (i % 3 == 0)
            for (char& b : bytes) b = static_cast<char>(random());
        else
            for (std::size_t k = 0; k < bytes.size(); k += 7) bytes[k] = static_cast<char>('a' + random() % 26);
        std::ofstream(folder / ("MSG" + std::to_string(i) + ".DAT"), std::ios::binary) << bytes;
        made += bytes.size();
    }
}

void makeSmallFiles(const fs::path& dir, int files) {
    for (int i = 0; i < files; ++i) {
        const fs::path folder = dir / ("AREA" + std::to_string(i / 1000));
        if (i % 1000 == 0) fs::create_directories(folder);
        std::ofstream(folder / ("M" + std::to_string(i) + ".DAT")) << "x";
    }
}

std::vector<std::string> environment(const fs::path& bin) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TERM=", 0) == 0 || entry.rfind("PATH=", 0) == 0 || entry.rfind("TALLOWCAP_", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("PATH=" + (bin.empty() ? std::string() : bin.string() + ":") + "/usr/local/bin:/usr/bin:/bin");
    return env;
}

Run throughProgram(const Drives& d, const fs::path& bin = {}) {
    fs::remove_all(d.a), fs::create_directories(d.a);
    std::vector<std::string> env = environment(bin);
    env.push_back("TALLOWCAP_DRIVES=C=" + d.c.string() + ",A=" + d.a.string());
    return runProgram({bench::programPath(), "--yes", "C:\\WC30", "A", "AUTO"}, d.root, d.root / "answers.txt",
                      d.root / "report.txt", env);
}

// ARJ's line of the job, run directly, its output into a file; then that file read back, the
// volume synced, its pages dropped and ARJ's test of it (as the program reads a set back), and the
// two walks.
Run withoutRelay(const Drives& d) {
    fs::remove_all(d.a), fs::create_directories(d.a);
    std::vector<std::string> env = environment({});
    env.push_back("ARJ_SW=");
    const std::string c = d.c.string();
    Run run =
        runProgram({"/usr/bin/arj", "a", (d.a / "backup.000").string(), "-r", "-vva", "-a1", "-b2", "-i1", "-js", "-jt",
                    "-xbackup.log", "-x!" + c + "/exclude.lst", "-ji" + c + "/corbelix.idx", "-w" + c + "/", "-jm"},
                   d.wc30, d.root / "answers.txt", d.root / "listing.txt", env);
    const auto start = bench::Clock::now();
    const double cpu = bench::threadCpuSeconds();
    std::ifstream in(d.root / "listing.txt", std::ios::binary);
    std::vector<char> buffer(65536);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {}
    syncPath(d.a / "backup.000");
    syncPath(d.a);
    if (const dos::UniqueFd volume(::open((d.a / "backup.000").c_str(), O_RDONLY | O_CLOEXEC)); volume)
        ::posix_fadvise(volume.get(), 0, 0, POSIX_FADV_DONTNEED);
    bench::twoWalksSeconds(d.wc30);
    run.wall += bench::secondsSince(start);
    run.cpu += bench::threadCpuSeconds() - cpu;  // the walks included: the program makes them too
    const Run test = runProgram({"/usr/bin/arj", "t", (d.a / "backup.000").string(), "-v", "-y"}, d.root,
                                d.root / "answers.txt", d.root / "test.txt", env);
    run.wall += test.wall;
    run.cpu += test.cpu;
    return run;
}

void sideBySide() {
    const double megabytes = bench::envNumber("BENCH_TREE_MB", 200);
    const int pairs = static_cast<int>(bench::envNumber("BENCH_PAIRS", 3));
    bench::ScratchDir scratch("relay");
    const Drives d = makeDrives(scratch.path());
    makeSizedTree(d.wc30, megabytes);
    std::vector<double> walls, cpus;
    for (int i = 0; i < pairs; ++i) {
        const bool programFirst = i % 2 == 0;
        Run a{}, b{};
        if (programFirst)
            a = throughProgram(d), b = withoutRelay(d);
        else
            b = withoutRelay(d), a = throughProgram(d);
        std::fprintf(stderr, "  pair %d: program %.2f s wall, %.2f s CPU; without the relay %.2f s, %.2f s\n", i + 1,
                     a.wall, a.cpu, b.wall, b.cpu);
        walls.push_back(a.wall / b.wall);
        cpus.push_back(a.cpu / b.cpu);
    }
    const double wall = bench::median(walls), cpu = bench::median(cpus);
    const std::string size = bench::fixed(megabytes, 0) + " MB";
    bench::result("--yes backup / the same without the relay, wall (" + size + ")",
                  bench::fixed(wall, 3) + "x (median of " + std::to_string(pairs) + ")", "<= 1.02x",
                  bench::metText(wall <= kTarget));
    bench::result("--yes backup / the same without the relay, CPU (" + size + ")",
                  bench::fixed(cpu, 3) + "x (median of " + std::to_string(pairs) + ")", "<= 1.02x",
                  bench::metText(cpu <= kTarget));
}

// The program's own CPU beyond its two walks, against ARJ's, for a tree of `files` small files.
void ownShare(int files) {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path dir = base / ("tallowcap-bench-relay-" + std::to_string(::getpid()) + "-" + std::to_string(files));
    struct Remove {
        fs::path p;
        ~Remove() {
            std::error_code ignored;
            fs::remove_all(p, ignored);
        }
    } remove{dir};
    const Drives d = makeDrives(dir);
    makeSmallFiles(d.wc30, files);
    // ARJ behind /usr/bin/time, which adds ARJ's CPU alone to a file, a line for each of its runs
    // (the backup and the test of the set read back).
    const fs::path bin = dir / "bin", cpuFile = dir / "arj-cpu.txt";
    fs::create_directories(bin);
    std::ofstream(bin / "arj") << "#!/bin/sh\nexec /usr/bin/time -a -f '%U %S' -o '" << cpuFile.string()
                               << "' /usr/bin/arj \"$@\"\n";
    fs::permissions(bin / "arj", fs::perms(0755));
    const Run total = throughProgram(d, bin);
    double arj = 0;
    std::ifstream times(cpuFile);
    for (double user = 0, system = 0; times >> user >> system;) arj += user + system;
    const double walks = bench::twoWalksSeconds(d.wc30);
    const double own = total.cpu - arj - walks;
    std::fprintf(stderr, "  %d files: total %.2f s CPU, ARJ %.2f s, two walks %.3f s, own beyond them %.3f s\n", files,
                 total.cpu, arj, walks, own);
    bench::result("Own CPU beyond the two walks / ARJ's (" + std::to_string(files) + " files)",
                  bench::fixed(own * 1000, 0) + " / " + bench::fixed(arj * 1000, 0) +
                      " ms = " + bench::fixed(100 * own / arj, 2) + " %",
                  "< 5 %", bench::metText(own / arj < kOwnTarget));
}

void body() {
    sideBySide();
    ownShare(static_cast<int>(bench::envNumber("BENCH_RELAY_SMALL", 1000)));
    ownShare(static_cast<int>(bench::envNumber("BENCH_RELAY_LARGE", 100000)));
}

}  // namespace

int main() { return bench::runBenchmark("relay", body); }
