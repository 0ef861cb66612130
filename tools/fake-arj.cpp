// fake-arj: a stand-in for the arj archiver in tests. It archives nothing. Each call:
//   - writes, for each argument that names a place through a descriptor (under /proc/self/fd/),
//     the argument and the place it leads to now ("missing" when it leads nowhere), on a line each
//     as "ARGUMENT -> PLACE", to the file FAKE_ARJ_PLACES_LOG names;
//   - makes the index file that a -ji switch names, when it is not there, as ARJ does;
//   - for an `a` command, writes the archive it names (its second argument) as ARJ writes its first
//     volume, and FAKE_ARJ_VOLUMES - 1 further volumes beside it (backup.001, ...) when that is set,
//     each beginning as an ARJ volume's main header does (its mark, and its flags saying whether
//     the set goes on in a next volume), so that the job's check of the chain takes them;
//   - for a `t` command (the job's test of the set it read back), does nothing else but fill the
//     file system as FAKE_ARJ_FILL below does with the file FAKE_ARJ_FILL_AT_TEST names, and exits
//     with the code in FAKE_ARJ_TEST_EXIT (default 0), after its record;
//   - appends one record to the file named by FAKE_ARJ_LOG (when set): the working directory on
//     the first line, then every argv element (argv[0] included) on a line of its own, then a line
//     holding only "--end--";
//   - when FAKE_ARJ_SIGNAL holds a signal number and FAKE_ARJ_SIGNAL_PARENT is set, sends that
//     signal to its parent at once (what Ctrl+C at the terminal does to the whole foreground group);
//   - then sleeps for FAKE_ARJ_SLEEP_MS milliseconds when that is set (an archiver at work);
//   - if FAKE_ARJ_SIGNAL holds a signal number, kills itself with that signal; the dispositions it
//     inherited are left alone, so a signal its parent wrongly passed on as ignored leaves it alive;
//   - removes the file FAKE_ARJ_DELETE names (relative to its working directory), as a restore
//     may take away or replace the batch file that runs it; where it did, and FAKE_ARJ_EXIT_ON_DELETE
//     is set, it exits with that code in the end (as ARJ fails on a file that went away after it
//     had listed the folder; the next call finds nothing to remove);
//   - ignores SIGTERM while it sleeps when FAKE_ARJ_IGNORE_TERM is set (an archiver that does not
//     stop when asked);
//   - writes its environment, one variable a line, to the file FAKE_ARJ_ENV_LOG names;
//   - writes what its standard input, output and error are (the target of /proc/self/fd/N, or
//     "closed"), one a line, to the file FAKE_ARJ_FDS_LOG names;
//   - appends the text of each list that a -x! switch names, one after the other, to the file
//     FAKE_ARJ_LISTS names;
//   - makes a folder of the name FAKE_ARJ_MKDIR gives (relative to its working directory), as a
//     run that leaves something in the way of the job's word file;
//   - fills the file system its working directory is on with the file FAKE_ARJ_FILL names, until
//     not one more byte fits (an archiver that filled the disk), but never with more than 64 MiB:
//     a test that got its small file system wrong must not fill the machine's disk;
//   - moves its working directory aside (to its name with ".moved") and leaves in its place a
//     symbolic link to the folder FAKE_ARJ_SWAP_ROOT names, as someone who swaps the tree for a
//     link while the archiver runs;
//   - otherwise exits with the code in FAKE_ARJ_EXIT (default 0).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

extern char** environ;

namespace {

// Fills the file system `name` is on, until not one more byte fits, with no more than 64 MiB: a test
// that got its small file system wrong must not fill the machine's disk.
void fillWith(const char* name) {
    const int fd = open(name, O_WRONLY | O_CREAT | O_APPEND, 0644);
    static char block[4096];
    long total = 0;
    for (std::size_t size = sizeof block; fd >= 0 && size > 0; size /= 2)
        while (total < 64L * 1024 * 1024 && write(fd, block, size) == static_cast<ssize_t>(size)) total += size;
    if (fd >= 0) close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* log = std::getenv("FAKE_ARJ_LOG")) {
        if (std::FILE* f = std::fopen(log, "a")) {
            char cwd[4096];
            std::fprintf(f, "%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
            for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
            std::fprintf(f, "--end--\n");
            std::fclose(f);
        }
    }
    if (const char* log = std::getenv("FAKE_ARJ_PLACES_LOG")) {
        if (std::FILE* f = std::fopen(log, "a")) {
            for (int i = 1; i < argc; ++i) {
                if (std::strncmp(argv[i], "/proc/self/fd/", 14) != 0) continue;
                char* place = realpath(argv[i], nullptr);
                std::fprintf(f, "%s -> %s\n", argv[i], place != nullptr ? place : "missing");
                std::free(place);
            }
            std::fclose(f);
        }
    }
    if (argc > 1 && std::strcmp(argv[1], "t") == 0) {
        if (const char* name = std::getenv("FAKE_ARJ_FILL_AT_TEST")) fillWith(name);
        const char* code = std::getenv("FAKE_ARJ_TEST_EXIT");
        return code ? std::atoi(code) : 0;
    }
    if (std::getenv("FAKE_ARJ_IGNORE_TERM")) signal(SIGTERM, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-ji", 3) != 0) continue;
        const int fd = open(argv[i] + 3, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0644);
        if (fd >= 0) close(fd);
    }
    if (argc > 2 && std::strcmp(argv[1], "a") == 0) {
        const std::string first = argv[2];
        const char* count = std::getenv("FAKE_ARJ_VOLUMES");
        const int volumes = count ? std::atoi(count) : 1;
        for (int i = 0; i < volumes && first.size() > 3; ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "%03d", i);
            const std::string name = first.substr(0, first.size() - 3) + number;
            if (std::FILE* f = std::fopen(name.c_str(), "w")) {
                // ARJ's mark, the header's size, its first part's size, versions and host, flags.
                const unsigned char flags = i + 1 < volumes ? 0x14 : 0x10;
                const unsigned char header[] = {0x60, 0xEA, 0x22, 0x00, 0x1E, 0x0B, 0x01, 0x02, flags};
                std::fwrite(header, 1, sizeof header, f);
                std::fprintf(f, "stand-in volume %d\n", i);
                std::fclose(f);
            }
        }
    }
    const char* sig = std::getenv("FAKE_ARJ_SIGNAL");
    const int signalNumber = sig ? std::atoi(sig) : 0;
    // The whole foreground group gets Ctrl+C at once: the parent hears of it before the sleep.
    if (signalNumber > 0 && std::getenv("FAKE_ARJ_SIGNAL_PARENT")) kill(getppid(), signalNumber);
    bool removed = false;
    if (const char* name = std::getenv("FAKE_ARJ_DELETE")) removed = unlink(name) == 0;
    if (const char* log = std::getenv("FAKE_ARJ_ENV_LOG")) {
        if (std::FILE* f = std::fopen(log, "w")) {
            for (char** e = environ; *e != nullptr; ++e) std::fprintf(f, "%s\n", *e);
            std::fclose(f);
        }
    }
    if (const char* log = std::getenv("FAKE_ARJ_FDS_LOG")) {
        // Read before the log is opened, which would otherwise take a closed descriptor's number.
        std::string lines;
        for (int fd = 0; fd < 3; ++fd) {
            char target[4096];
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            lines += (n < 0 ? std::string("closed") : std::string(target, static_cast<std::size_t>(n))) + "\n";
        }
        if (std::FILE* f = std::fopen(log, "w")) {
            std::fputs(lines.c_str(), f);
            std::fclose(f);
        }
    }
    if (const char* lists = std::getenv("FAKE_ARJ_LISTS")) {
        if (std::FILE* out = std::fopen(lists, "a")) {
            for (int i = 1; i < argc; ++i) {
                if (std::strncmp(argv[i], "-x!", 3) != 0) continue;
                if (std::FILE* in = std::fopen(argv[i] + 3, "r")) {
                    for (int c; (c = std::fgetc(in)) != EOF;) std::fputc(c, out);
                    std::fclose(in);
                }
            }
            std::fclose(out);
        }
    }
    if (const char* name = std::getenv("FAKE_ARJ_MKDIR")) mkdir(name, 0755);
    if (const char* name = std::getenv("FAKE_ARJ_FILL")) fillWith(name);
    if (const char* outside = std::getenv("FAKE_ARJ_SWAP_ROOT")) {
        char here[4096];
        if (getcwd(here, sizeof here) != nullptr) {
            const std::string moved = std::string(here) + ".moved";
            if (rename(here, moved.c_str()) == 0 && symlink(outside, here) != 0) return 99;
        }
    }
    if (const char* ms = std::getenv("FAKE_ARJ_SLEEP_MS")) {
        const long total = std::atol(ms);
        timespec left{total / 1000, (total % 1000) * 1000000L};
        while (total > 0 && nanosleep(&left, &left) != 0 && errno == EINTR) {}
    }
    if (signalNumber > 0) raise(signalNumber);
    if (const char* code = std::getenv("FAKE_ARJ_EXIT_ON_DELETE"); code != nullptr && removed) return std::atoi(code);
    const char* code = std::getenv("FAKE_ARJ_EXIT");
    return code ? std::atoi(code) : 0;
}
