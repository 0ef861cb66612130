/*
 * Makes a socket's name in the file system and lays a two-user database over the system's own,
 * each reporting failure as false.
 */
#include "tests/support/special_files.h"

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace testsupport {

bool makeSocket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A length equal to the array is refused too, because strcpy also writes the terminating zero.
    if (path.string().size() >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path.c_str());
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = s >= 0 && ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (s >= 0) ::close(s);
    return bound;
}

bool bindUserDatabase(const std::filesystem::path& file, const std::string& home) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // it is mounted.
    std::ofstream(file) << "root:x:0:0:root:/root:/bin/sh\nnobody:x:65534:65534:nobody:" << home
                        << ":/usr/sbin/nologin\n";
    return ::mount(file.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace testsupport
