// --help and --version alone on the command line answer on standard output without a terminal;
// anything else is the system's own command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Outcome {
    std::string out;
    int status = -1;
};

// Runs the program with standard input from /dev/null and standard output into a pipe: no terminal.
Outcome runWithoutTerminal(const std::string& arguments) {
    const char* binary = std::getenv("TALLOWCAP_BINARY");
    const std::string command =
        std::string("'") + (binary ? binary : TALLOWCAP_BINARY_DEFAULT) + "' " + arguments + " </dev/null 2>/dev/null";
    Outcome run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

TEST(Options, HelpAndVersionAnswerOnStandardOutputWithoutATerminal) {
    const Outcome help = runWithoutTerminal("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tallowcap", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("'C:\\WC30'"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find('\x1b'), std::string::npos) << "no terminal sequence";
    for (std::size_t start = 0, end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << help.out.substr(start, end - start);

    const Outcome version = runWithoutTerminal("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tallowcap 5.", 0), 0u) << version.out;
}

TEST(Options, AnyOtherCommandLineIsTheSystemsOwn) {
    // With more on the line, or another spelling, the words are a DOS command line, which needs a
    // terminal: status 2 and nothing on standard output.
    for (const char* arguments : {"--help A 1440", "--HELP", "-h", "'--version '"}) {
        SCOPED_TRACE(arguments);
        const Outcome run = runWithoutTerminal(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
