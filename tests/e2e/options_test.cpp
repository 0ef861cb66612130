// What the program answers before it needs a terminal: --help and --version on standard output, an
// option it does not know and a setup it cannot run in on standard error, each with its status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"

namespace {

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

std::string binary() { return testsupport::programPath().string(); }

// Runs a shell command line with standard input from /dev/null and both outputs into files: no
// terminal. "@" in the line stands for the program.
Outcome runWithoutTerminal(const std::string& line) {
    TempDir dir;
    std::string command = line;
    for (std::size_t at; (at = command.find('@')) != std::string::npos;) command.replace(at, 1, "'" + binary() + "'");
    const std::string full =
        "(" + command + ") </dev/null >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
    Outcome run;
    const int status = std::system(full.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = dir.readFile("out");
    run.err = dir.readFile("err");
    return run;
}

TEST(Options, HelpAndVersionAnswerOnStandardOutputWithoutATerminal) {
    const Outcome help = runWithoutTerminal("@ --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tallowcap", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("'C:\\WC30'"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find('\x1b'), std::string::npos) << "no terminal sequence";
    for (std::size_t start = 0, end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << help.out.substr(start, end - start);

    const Outcome version = runWithoutTerminal("@ --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tallowcap 5.", 0), 0u) << version.out;
}

// No DOS path begins with '-': a first argument that does is an option, and one the program does
// not know is a usage error, said on standard error before any terminal is needed.
TEST(Options, AnOptionItDoesNotKnowIsAUsageErrorWithStatus2) {
    const struct {
        const char* line;
        const char* firstLine;
    } cases[] = {
        {"@ -h", "tallowcap: unknown option '-h'\n"},
        {"@ --bogus", "tallowcap: unknown option '--bogus'\n"},
        {"@ --HELP", "tallowcap: unknown option '--HELP'\n"},
        {"@ '--version '", "tallowcap: unknown option '--version '\n"},
        {"@ --help --version", "tallowcap: --help takes no other arguments\n"},
        {"@ --help A 1440", "tallowcap: --help takes no other arguments\n"},
        {"@ --yes", "tallowcap: --yes needs the root path, the drive and the size\n"},
        {"@ --yes --help", "tallowcap: --yes needs the root path, the drive and the size\n"},
        {"@ --keep", "tallowcap: --keep needs a number\n"},
        {"@ --keep seven --yes 'C:\\WC30' A 1440",
         "tallowcap: --keep takes a whole number of earlier sets, not 'seven'\n"},
        {"@ --keep=-1 'C:\\WC30' A 1440", "tallowcap: --keep takes a whole number of earlier sets, not '-1'\n"},
        {"@ --keep 2 --bogus", "tallowcap: unknown option '--bogus'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome run = runWithoutTerminal(c.line);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string(c.firstLine) +
                               "Usage: tallowcap [[--yes [--full-report]] ROOT DRIVE SIZE] | tallowcap --help | "
                               "tallowcap --version\n");
    }
}

// A setup the program cannot work in gets one line on standard error and status 2, before anything
// is painted: a standard output that cannot be written, no arj, too few open files.
TEST(Options, ASetupItCannotRunInIsOneLineAndStatus2) {
    const struct {
        const char* line;
        const char* err;
    } cases[] = {
        {"@ --help >/dev/full", "tallowcap: write error: No space left on device\n"},
        {"@ --version >/dev/full", "tallowcap: write error: No space left on device\n"},
        {"PATH=/nonexistent @", "tallowcap: arj is not on PATH; install Debian's arj package (apt-get install arj).\n"},
        {"ulimit -n 10; @", "tallowcap: too few open files allowed (ulimit -n is 10; at least 64 are needed).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome run = runWithoutTerminal(c.line);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
