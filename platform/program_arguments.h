#pragma once
// What the arguments of a DOS command line become for a Linux program: DOS paths turn into host
// paths, and a DOS file name that the archiver matches becomes every host spelling of it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// A DOS path in an argument is a character, a colon and a backslash, and runs to the argument's end
// (A:\backup.000, the C:\exclude.lst of -x!C:\exclude.lst, the C:\ of -wC:\). It becomes the host
// path of the place it names, with every link on the way resolved, a trailing backslash a trailing
// slash; the program then works on the places the interpreter checked, not on links to others.
struct HostArgument {
    enum class Status {
        Ok,
        NoDrive,  // the character is no letter, its drive is unmapped, or the colon has nothing before it
        Refused,  // it leads out of its drive, or names a symbolic link or a second hard link of a file
    };
    Status status = Status::Ok;
    std::string text;
};
HostArgument hostArgument(const std::string& argument);

// A place the job opened and checked itself, handed to a program through its own descriptor (a
// name under /proc/self/fd/) instead of by a name someone could change between the check and the
// program's open: while it lives, an argument whose DOS path is `dosPath` as the job wrote it (in
// any case) becomes `host`. The descriptor must stay open, and not close on exec, meanwhile.
class HandedPlace {
public:
    HandedPlace(std::string dosPath, std::string host);
    ~HandedPlace();
    HandedPlace(const HandedPlace&) = delete;
    HandedPlace& operator=(const HandedPlace&) = delete;

private:
    std::string dosPath_;
};
// The host path a DOS path is handed over as; nullopt when no handed place has it.
std::optional<std::string> handedPath(std::string_view dosPath);

// DOS names are one file whatever their case; ARJ on Linux matches names case-sensitively. An
// exclusion switch with a plain file name (-xbackup.log) is therefore handed on once for each other
// host spelling of that name in the current directory, where the archiver runs (-xBACKUP.LOG), so
// that the file is left out of the archive whatever case the tree holds it in. Every other argument
// comes back as it is.
std::vector<std::string> matchingEveryCase(const std::string& argument);

}  // namespace dos
