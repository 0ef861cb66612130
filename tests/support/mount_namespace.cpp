/*
 * Gives the process its own mount namespace, marking all mounts private so that later ones do not
 * propagate out.
 */
#include "tests/support/mount_namespace.h"

#include <sched.h>
#include <sys/mount.h>

namespace testsupport {

bool privateMountNamespace() {
    static const bool made =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return made;
}

}  // namespace testsupport
