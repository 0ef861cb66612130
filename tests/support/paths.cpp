/*
 * Resolves two test paths at each call, letting a non-empty environment variable win over the
 * default compiled in.
 */
#include "tests/support/paths.h"

#include <cstdlib>

namespace testsupport {
namespace {

std::filesystem::path fromEnvironment(const char* name, const char* builtIn) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset.
    return value != nullptr && *value != '\0' ? value : builtIn;
}

}  // namespace

std::filesystem::path programPath() { return fromEnvironment("TALLOWCAP_BINARY", TALLOWCAP_BINARY_DEFAULT); }

std::filesystem::path fakeArchiverDir() {
    return fromEnvironment("TALLOWCAP_FAKE_ARJ_DIR", TALLOWCAP_FAKE_ARJ_DEFAULT);
}

}  // namespace testsupport
