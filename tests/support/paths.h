#pragma once
// Where the tests find what the build made: the program and the stand-in archiver. Each is taken from
// its environment variable (TALLOWCAP_BINARY, TALLOWCAP_FAKE_ARJ_DIR), as CTest sets the first,
// else from the build folder this test binary was built in.
#include <filesystem>

namespace testsupport {

std::filesystem::path programPath();
std::filesystem::path fakeArchiverDir();

}  // namespace testsupport
