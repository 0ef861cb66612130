// Start-up: arm the interactive trap, capture the start directory, read the command line.
#include "common/run_settings.h"
#include "common/scratch_files.h"
#include "common/screen_chain.h"
#include "common/traps.h"
#include "flow/program.h"
#include "platform/dos_text.h"
#include "platform/files.h"
#include "platform/interpreter.h"
#include "platform/process.h"

namespace tallowcap {
namespace {

constexpr std::string_view kCommandLineForm =
    "Command line: root path, drive letter, size (e.g. C:\\WC30 A 1440), hit a key.";

// The command tail with leading blanks skipped and a-z upper-cased; trailing blanks are kept.
std::string readCommandLine() {
    const std::string& tail = dos::commandTail();
    std::size_t first = tail.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : dos::upperAscii(tail.substr(first));
}

}  // namespace

void captureStartDirectory() {
    const std::string line = captureStartDirectoryLine();
    // A line too short to split would make every retry fail the same way.
    if (line.size() < 3)
        endWithMessage("The start directory could not be read, hit a key to end.",
                       "The start directory could not be read (CD gave \"" + line + "\").");
    g_runSettings.startDrive = dos::trimSpaces(dos::upperAscii(line.substr(0, 2)));
    g_runSettings.startDir = dos::trimSpaces(dos::upperAscii(line.substr(3)));
}

// Fields are taken by position, as the command line was always read: drive letter right after the
// first blank, up to four size characters after the next blank (or from the start when there is none).
std::optional<CommandLineFields> splitCommandLine(const std::string& c) {
    const std::size_t firstSpace = c.find(' ');
    const std::size_t p1 = firstSpace == std::string::npos ? 0 : firstSpace + 1;
    std::string field = dos::upperAscii(dos::trimSpaces(std::string_view(c).substr(0, p1)));
    // A first field of fewer than three characters cannot be split into drive and directory.
    if (field.size() < 3) return std::nullopt;
    if (field.back() == '\\') field.back() = ' ';  // keeps its length: C:\WC30\ becomes "C:\WC30 "
    CommandLineFields f;
    f.rootDrive = dos::upperAscii(std::string_view(field).substr(0, 2));
    // Kept on purpose: not trimmed, so C:\WC30\ gives "WC30 " with the blank that replaced the
    // backslash (trailing blanks do not count when the name is looked up).
    f.rootDir = std::string_view(field).substr(3);
    const std::string_view rest = std::string_view(c).substr(p1);
    f.targetDrive = dos::upperAscii(dos::trimSpaces(rest.substr(0, 1)));
    const std::size_t second = rest.find(' ');
    const std::string_view sizeField = second == std::string_view::npos ? std::string_view(c) : rest.substr(second + 1);
    f.volumeSize = dos::upperAscii(dos::trimSpaces(sizeField.substr(0, 4)));
    f.sizeField = dos::upperAscii(dos::trimSpaces(sizeField));
    if (f.volumeSize == "AUTO") f.volumeSize = "a";
    f.rootPath = field;
    return f;
}

std::string commandLine() { return dos::upperAscii(readCommandLine()); }

void parseCommandLine(const std::string& c) {
    std::optional<CommandLineFields> f = splitCommandLine(c);
    if (!f)
        endWithMessage(kCommandLineForm, "The command line " + c + " is not a root path, a drive letter and a size.",
                       exit_status::kCouldNotStart);
    g_runSettings.rootPath = std::move(f->rootPath);
    g_runSettings.rootDrive = std::move(f->rootDrive);
    g_runSettings.rootDir = std::move(f->rootDir);
    g_runSettings.targetDrive = std::move(f->targetDrive);
    g_runSettings.volumeSize = std::move(f->volumeSize);
}

Step startUp() {
    armInteractiveTrap();
    startUpBegins();
    captureStartDirectory();
    startUpDone();
    const std::string line = commandLine();
    if (line.empty()) return next(interactiveStart);
    parseCommandLine(line);
    return next(confirmUnattendedBackup);
}

}  // namespace tallowcap
