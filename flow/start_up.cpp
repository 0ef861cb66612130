// Start-up: arm the interactive trap, capture the start directory, read the command line.
#include "flow/program.h"
#include "flow/run_settings.h"
#include "flow/traps.h"
#include "jobs/jobs.h"
#include "platform/dos_text.h"
#include "platform/files.h"
#include "platform/interpreter.h"
#include "platform/process.h"

namespace tallowcap {
namespace {

constexpr std::string_view kUsage =
    "Command line: root path, drive letter, size (e.g. C:\\WC30 A 1440), hit a key.";

// The command tail with leading blanks skipped and a-z upper-cased; trailing blanks are kept.
std::string readCommandLine() {
    const std::string& tail = dos::commandTail();
    std::size_t first = tail.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : dos::upperAscii(tail.substr(first));
}

}  // namespace

void captureStartDirectory() {
    trapped([] { dos::runCommand("CD > TEMP.@@@"); });
    const std::string line = trapped([] { return dos::readFirstLine("TEMP.@@@"); });
    trapped([] { dos::deleteFile("TEMP.@@@"); });
    // A line too short to split would make every retry fail the same way.
    if (line.size() < 3) endWithMessage("The start directory could not be read, hit a key to end.");
    runSettings.startDrive = dos::trimSpaces(dos::upperAscii(line.substr(0, 2)));
    runSettings.startDir = dos::trimSpaces(dos::upperAscii(line.substr(3)));
}

void parseCommandLine(const std::string& c) {
    const std::size_t p1 = c.find(' ') == std::string::npos ? 0 : c.find(' ') + 1;
    std::string field = p1 == 0 ? std::string() : dos::upperAscii(dos::trimSpaces(c.substr(0, p1)));
    // A first field of fewer than three characters cannot be split into drive and directory.
    if (field.size() < 3) endWithMessage(kUsage);
    if (field.back() == '\\') field.back() = ' ';  // keeps its length: C:\WC30\ becomes "C:\WC30 "
    runSettings.rootDrive = dos::upperAscii(field.substr(0, 2));
    runSettings.rootDir = field.substr(3);
    runSettings.targetDrive = dos::upperAscii(dos::trimSpaces(p1 < c.size() ? c.substr(p1, 1) : ""));
    const std::size_t second = p1 < c.size() ? c.find(' ', p1) : std::string::npos;
    const std::size_t p2 = second == std::string::npos ? 0 : second + 1;
    runSettings.volumeSize = dos::upperAscii(dos::trimSpaces(p2 <= c.size() ? c.substr(p2, 4) : ""));
    if (runSettings.volumeSize == "AUTO") runSettings.volumeSize = "a";
    runSettings.rootPath = field;
}

void probeRootPath() {
    dos::createEmptyFile(runSettings.rootDrive + "\\" + runSettings.rootDir + "\\TEST.TMP");
}

Step startUp() {
    armInteractiveTrap();
    captureStartDirectory();
    const std::string commandLine = dos::upperAscii(readCommandLine());
    if (commandLine.empty()) return next(interactiveStart);
    parseCommandLine(commandLine);
    return next([] {
        return confirmUnattendedBackup(runSettings.rootPath, runSettings.targetDrive,
                                       runSettings.volumeSize);
    });
}

}  // namespace tallowcap
