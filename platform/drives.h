#pragma once
// Drive letters mapped onto host directories, and DOS path resolution below them.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Thrown for a malformed TALLOWCAP_DRIVES or a mapped directory that does not exist; the program
// prints the message on standard error and ends before any screen.
class DriveConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the drive map from the given value of TALLOWCAP_DRIVES (nullopt: unset, C: is $HOME),
// relative directories taken from hostCwd. Sets the current drive and directory from hostCwd.
void configureDrives(const std::optional<std::string>& spec, const std::filesystem::path& hostCwd);
// Reads TALLOWCAP_DRIVES and the working directory of the process.
void configureDrivesFromEnvironment();

bool isDriveMapped(char letter);
std::filesystem::path driveRoot(char letter);  // throws DosError 76 when unmapped

char currentDrive();                         // upper-case letter
std::string currentDirectory(char letter);   // "" at the top, else "WC30\SUB" (no leading backslash)
void setCurrentDrive(char letter);           // throws DosError 76 when unmapped
void setCurrentDirectory(char letter, const std::string& dir);

// Resolves a DOS path (absolute, drive-relative or relative to the current directory) to a host
// path. Existing components match case-insensitively, and where several host names differ only in
// case the first in byte order is taken whatever the spelling; a missing last component is
// lower-cased so files the system creates get lower-case host names. Raises 76 when a directory on
// the way is missing or the drive is unmapped.
std::filesystem::path resolve(std::string_view dosPath);

// The same walk but without raising: nullopt when a directory on the way is missing (or the drive
// is unmapped).
std::optional<std::filesystem::path> tryResolve(std::string_view dosPath);

// For the arguments handed to a program: the same walk, but a missing directory on the way is mapped
// too (lower-cased, like a missing last component), since the program may be about to create it.
// Throws DosError 76 only when the drive is unmapped.
std::filesystem::path resolveLenient(std::string_view dosPath);

// Every host entry that the last component of a DOS path names ignoring case (the one resolve picks
// and its other case variants), in byte order; empty when there is none or a directory is missing.
std::vector<std::filesystem::path> caseVariants(std::string_view dosPath);

// CD's meaning: makes the named directory the current directory of its drive; the current drive
// stays. False, and nothing changes, when it is not an existing directory. 76 when unmapped.
bool changeDirectory(std::string_view dosPath);

}  // namespace dos
