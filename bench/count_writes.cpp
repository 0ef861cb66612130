// Loaded into the program by bench_output (LD_PRELOAD): each write to a terminal adds its size as a
// line to the file that BENCH_WRITES names, so that the benchmark can tell in how many writes a
// frame left the program. The write itself is the system call, as it would have been.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
    const ssize_t written = syscall(SYS_write, fd, bytes, count);
    static int log = -2;
    if (log == -2) {
        const char* path = std::getenv("BENCH_WRITES");
        log = path ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
    }
    if (written > 0 && log >= 0 && isatty(fd)) {
        char line[32];
        const int length = std::snprintf(line, sizeof line, "%zd\n", written);
        syscall(SYS_write, log, line, static_cast<size_t>(length));
    }
    return written;
}
