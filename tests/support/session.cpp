/*
 * Drives the program inside the test process, with scripted keys as its console and temporary
 * folders as its drives. The constructor puts process-wide state (console, run settings, open
 * files, interpreter, drives) back to a known start, a run then goes through the step chain, and
 * the accessors read the grid and files it left. Because that state is shared, sessions must
 * follow one another and not overlap.
 */
#include "tests/support/session.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/run_settings.h"
#include "common/traps.h"
#include "console/console.h"
#include "flow/program.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/interpreter.h"
#include "platform/process.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/paths.h"

namespace tallowcap::testing {

namespace fs = std::filesystem;

Session::Session() {
    // The drives are held open from here on; a file system a test mounts later is seen through them
    // only if they were opened in the mount namespace it is mounted in.
    testsupport::privateMountNamespace();
    root = dir_.path();
    c = root / "c";
    a = root / "a";
    fs::create_directories(c);
    fs::create_directories(a);
    std::ofstream(c / "exclude.lst").flush();  // the list a backup needs, empty
    const char* path = std::getenv("PATH");
    // An unset PATH is kept as an empty string, since std::string cannot be built from null.
    savedPath_ = path ? path : "";
    console::resetState();
    console::setBackend(&keys);
    g_runSettings = RunSettings{};
    armInteractiveTrap();
    startUpDone();
    dos::closeAllFiles();
    dos::forgetMadeFiles();
    dos::setMadeFileHook(nullptr);
    dos::resetInterpreter();
    dos::setCommandTail(std::string());
    dos::configureDrives("C=" + c.string() + ",A=" + a.string(), c);
    connectInterpreterToConsole();
}

Session::~Session() {
    // The console was given the address of the member keys, so it must let go before that member
    // is destroyed.
    console::setBackend(nullptr);
    dos::setMadeFileHook(nullptr);
    // Members are destroyed after this body, so the files are closed before dir_ removes the
    // folders they lie in.
    dos::closeAllFiles();
    setenv("PATH", savedPath_.c_str(), 1);
}

std::optional<int> Session::run(const std::string& commandTail) {
    dos::setCommandTail(commandTail);
    return runFrom(Step{startUp});
}

std::optional<int> Session::runFrom(Step first) {
    try {
        // Only an exhausted key script is turned into nullopt; any other exception reaches the
        // test.
        return runSystem(std::move(first));
    } catch (const console::ScriptExhausted&) {
        return std::nullopt;
    }
}

std::string Session::rowText(int row) const { return text(row, 1, console::kColumns); }

std::string Session::text(int row, int column, int length) const {
    std::string out;
    // Columns count from 1 and the text is cut at the right edge: with 80 columns, column 78 and
    // length 5 give three characters.
    for (int i = 0; i < length && column + i <= console::kColumns; ++i)
        out += static_cast<char>(console::cellAt(row, column + i).ch);
    return out;
}

std::uint8_t Session::attr(int row, int column) const { return console::cellAt(row, column).attr; }

std::string Session::dump() const {
    std::string out;
    for (int row = 1; row <= console::kRows; ++row) {
        for (char ch : rowText(row)) {
            const auto byte = static_cast<unsigned char>(ch);
            // Only printable ASCII passes unchanged: byte 0 shows as a space, and a line-drawing
            // byte such as 0xC4 as '#'.
            out += byte >= 32 && byte < 127 ? ch : (byte == 0 ? ' ' : '#');
        }
        out += '\n';
    }
    return out;
}

std::string Session::readFile(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    // A file that cannot be opened puts nothing in the buffer, so the result is an empty string
    // and not an error.
    buffer << in.rdbuf();
    return buffer.str();
}

void Session::writeFile(const fs::path& path, const std::string& bytes) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void Session::useFakeArchiver(int exitCode) {
    // Built from the saved PATH and not the current one, so a second call does not add the folder
    // twice.
    setenv("PATH", (testsupport::fakeArchiverDir().string() + ":" + savedPath_).c_str(), 1);
    setenv("FAKE_ARJ_LOG", (root / "arj.log").c_str(), 1);
    setenv("FAKE_ARJ_PLACES_LOG", (root / "arj-places.log").c_str(), 1);
    setenv("FAKE_ARJ_EXIT", std::to_string(exitCode).c_str(), 1);
    // The environment outlives a session, so switches set by an earlier test are cleared here; a
    // test must set its own after this call.
    for (const char* name : {"FAKE_ARJ_SIGNAL", "FAKE_ARJ_SIGNAL_PARENT", "FAKE_ARJ_DELETE", "FAKE_ARJ_IGNORE_TERM",
                             "FAKE_ARJ_SLEEP_MS", "FAKE_ARJ_ENV_LOG", "FAKE_ARJ_MKDIR", "FAKE_ARJ_FILL",
                             "FAKE_ARJ_SWAP_ROOT", "FAKE_ARJ_LISTS", "FAKE_ARJ_EXIT_ON_DELETE"})
        unsetenv(name);
}

std::string Session::archiverLog() const { return readFile(root / "arj.log"); }

std::string Session::archiverPlaces() const {
    return std::filesystem::exists(root / "arj-places.log") ? readFile(root / "arj-places.log") : std::string();
}

}  // namespace tallowcap::testing
