#pragma once
// A headless run of the system: a fresh pair of drive folders (C: and A:), scripted keys, and the
// grid left where the program stopped.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/step.h"
#include "console/headless_backend.h"
#include "tests/support/temp_dir.h"

namespace tallowcap::testing {

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs the program with this command tail from start-up. Returns the exit status, or nullopt
    // when the program was still waiting for a key after the script ran out.
    std::optional<int> run(const std::string& commandTail);
    // Runs the chain of screens from this step instead of from start-up.
    std::optional<int> runFrom(Step first);

    std::string rowText(int row) const;  // code page 437 bytes of the whole row
    std::string text(int row, int column, int length) const;
    std::uint8_t attr(int row, int column) const;
    std::string dump() const;  // the grid as printable text, for failure messages

    std::string readFile(const std::filesystem::path& path) const;
    void writeFile(const std::filesystem::path& path, const std::string& bytes) const;

    // Puts the recording stand-in archiver on PATH; it exits with `exitCode`.
    void useFakeArchiver(int exitCode = 0);
    std::string archiverLog() const;  // what the stand-in recorded
    // Where the stand-in's arguments under /proc/self/fd/ led: "ARGUMENT -> PLACE" lines.
    std::string archiverPlaces() const;

private:
    TempDir dir_;  // first, so that it goes last

public:
    std::filesystem::path root;  // holds c/ and a/
    std::filesystem::path c;     // drive C:
    std::filesystem::path a;     // drive A:
    console::HeadlessBackend keys;

private:
    std::string savedPath_;
};

}  // namespace tallowcap::testing
