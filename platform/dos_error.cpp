#include "platform/dos_error.h"

#include <cerrno>
#include <cstring>

namespace dos {

// Callers resolve the DOS path before they touch the file, so a missing directory has already
// become 76 by the time errno is consulted; ENOENT here means the file itself is missing.
int errorNumberFromErrno(int err) {
    switch (err) {
        case ENOENT:
            return kFileNotFound;
        case ENOTDIR:
            return kPathNotFound;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:  // a file-size limit: no more room for this file
            return kDiskFull;
        case EIO:
            return kDeviceIoError;
        case EINVAL:
            return kIllegalFunctionCall;
        default:
            // EACCES, EPERM, EROFS, EISDIR, ELOOP (a symbolic link refused), EEXIST, ETXTBSY, ENXIO
            // and any other failure to create or open: the name cannot be used as a file.
            return kPathFileAccessError;
    }
}

std::string because(std::string_view what, int err) { return std::string(what) + " (" + std::strerror(err) + ")"; }

void raiseFromErrno(int err, const std::string& what) {
    throw DosError(errorNumberFromErrno(err), what + ": " + std::strerror(err));
}

}  // namespace dos
