#pragma once
// What the arguments of a DOS command line become for a Linux program: DOS paths turn into host
// paths, and a DOS file name that the archiver matches becomes every host spelling of it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dos {

// A DOS path in an argument is a character, a colon and a backslash, and runs to the argument's end
// (A:\backup.000, the C:\exclude.lst of -x!C:\exclude.lst, the C:\ of -wC:\). It becomes its host
// path, a trailing backslash a trailing slash. nullopt when such a path names no mapped drive (the
// character is not a letter, or its drive is unmapped, or the colon has nothing before it): the
// argument must reach no program as it stands.
std::optional<std::string> hostArgument(const std::string& argument);

// DOS names are one file whatever their case; ARJ on Linux matches names case-sensitively. An
// exclusion switch with a plain file name (-xbackup.log) is therefore handed on once for each other
// host spelling of that name in the current directory, where the archiver runs (-xBACKUP.LOG), so
// that the file is left out of the archive whatever case the tree holds it in. Every other argument
// comes back as it is.
std::vector<std::string> matchingEveryCase(const std::string& argument);

}  // namespace dos
