#pragma once
// Places a test makes that a plain file write cannot: a socket, and a user database of its own.
#include <filesystem>
#include <string>

namespace testsupport {

// A UNIX socket bound at `path` (and closed again: the name stays). False when it cannot be made.
bool makeSocket(const std::filesystem::path& path);

// The user database as programs read it, in this test's mount namespace alone: `file` holds root
// and uid 65534 ("nobody", with `home` as its home) and is bound over /etc/passwd. False when the
// bind fails.
bool bindUserDatabase(const std::filesystem::path& file, const std::string& home);

}  // namespace testsupport
