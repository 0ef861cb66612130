#pragma once
// Drive letters mapped onto host directories, and DOS path resolution below them.
//
// Every DOS name is resolved beneath its drive's folder, one component at a time from a folder held
// open: a symbolic link is followed only while it stays inside the drive (a link that leads out is a
// path not found, as no DOS path could name that place), and the folder a name was found in is
// handed on as an open descriptor, so that the file operations work in that very folder even if
// its path is changed afterwards. The current directory of each drive is held the same way.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_names.h"
#include "platform/unique_fd.h"

namespace dos {

// Thrown for a malformed TALLOWCAP_DRIVES or a mapped directory that does not exist; the program
// prints the message on standard error and ends before any screen.
class DriveConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the drive map from the given value of TALLOWCAP_DRIVES (nullopt: unset, C: is $HOME),
// relative directories taken from hostCwd. Sets the current drive and directory from hostCwd (an
// empty hostCwd, or one outside every drive, starts at C:\).
void configureDrives(const std::optional<std::string>& spec, const std::filesystem::path& hostCwd);
// Reads TALLOWCAP_DRIVES and the working directory of the process (a working directory that no
// longer exists starts at C:\).
void configureDrivesFromEnvironment();

bool isDriveMapped(char letter);

// A drive letter as a value, which names itself as DOS writes it: the letter, "A:", "A:\" and the
// names below its top directory. Made from one ASCII letter, in either case.
class DriveLetter {
public:
    // nullopt unless `text` is one ASCII letter (a run setting such as targetDrive).
    static std::optional<DriveLetter> of(std::string_view text);
    explicit DriveLetter(char letter);

    char letter() const { return letter_; }
    std::string colon() const { return std::string(1, letter_) + ":"; }                     // A:
    std::string top() const { return colon() + "\\"; }                                      // A:\ (its top directory)
    std::string below(std::string_view names) const { return top() + std::string(names); }  // A:\backup.000
    bool mapped() const { return isDriveMapped(letter_); }
    friend bool operator==(const DriveLetter&, const DriveLetter&) = default;

private:
    char letter_;
};
std::filesystem::path driveRoot(char letter);  // throws DosError 76 when unmapped

char currentDrive();                        // upper-case letter
std::string currentDirectory(char letter);  // "" at the top, else "WC30\SUB" (no leading backslash)
void setCurrentDrive(char letter);          // throws DosError 76 when unmapped
void setCurrentDirectory(char letter, const std::string& dir);

// A file or folder as the host knows it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

inline FileIdentity identityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// Where a DOS name lives: the folder that holds it (an O_PATH descriptor) and the name's host
// spelling in that folder. A DOS path that names a folder by itself (C:, C:\, A:\WC30\..) has the
// leaf ".", the folder being that folder.
struct HostName {
    UniqueFd folder;
    std::string leaf;
    bool exists = false;         // the leaf was there when it was looked up
    std::filesystem::path host;  // the whole host path, for messages and for programs' arguments
};

// What a symbolic link in the last place of a name means: the link itself (to remove it, or to
// refuse writing through it), or the place it leads to (to read it, or to change into it).
enum class LastLink { Keep, Follow };

// Resolves a DOS path (absolute, drive-relative or relative to the current directory). Existing
// components match case-insensitively, and where several host names differ only in case the first
// in byte order is taken whatever the spelling; a missing last component is lower-cased so files
// the system creates get lower-case host names. Raises 76 when a directory on the way is missing,
// a link on the way leads out of the drive, or the drive is unmapped.
HostName locate(std::string_view dosPath, LastLink last = LastLink::Keep);
std::optional<HostName> tryLocate(std::string_view dosPath, LastLink last = LastLink::Keep);
// The same for a name about to be made: its last component is looked for in its upper- and
// lower-case spellings only, so that making a file costs no reading of a large folder.
HostName locateToMake(std::string_view dosPath);
// The folder that holds the last component, with that component as the DOS path spells it (upper-
// cased, its trailing blanks dropped): no lookup in the folder itself. 76 as for locate.
HostName locateFolderOf(std::string_view dosPath);
// The folder a DOS path names, held open (leaf "."); nullopt when it names no folder.
std::optional<HostName> locateFolder(std::string_view dosPath);
// For the arguments handed to a program: the same walk, but a folder missing on the way is named
// too (lower-cased, like a missing last component), as the program may be about to create it.
// nullopt when the drive is unmapped or a link on the way leads out of the drive.
std::optional<HostName> locateForProgram(std::string_view dosPath, LastLink last = LastLink::Keep);

// The identity of what a name leads to (its link followed when asked); nullopt when it is not
// there.
std::optional<FileIdentity> identityOf(const HostName& name, LastLink last = LastLink::Follow);
// The identity of the folder a DOS path names; nullopt when it is no folder (or not there).
std::optional<FileIdentity> folderIdentity(std::string_view dosPath);

// The host entries the last component of a DOS path names in the folder that holds them: its upper-
// and lower-case spellings that are there, or, when neither is, its other spellings in byte order;
// no names when there is none or a directory on the way is missing.
struct CaseVariants {
    UniqueFd folder;
    std::vector<std::string> names;
};
// With Search::ToMake only the upper- and lower-case spellings are looked for, without a reading.
CaseVariants caseVariants(std::string_view dosPath, Search search = Search::Existing);

// CD's meaning: makes the named directory the current directory of its drive; the current drive
// stays. False, and nothing changes, when it is not an existing directory. 76 when unmapped.
bool changeDirectory(std::string_view dosPath);

// For as long as it lives, a drive names another folder: every name on it resolves below `folder`
// (held open; `host` is its path, for programs' arguments), and its current directory is that
// folder's top. A backup's archiver writes its new set this way into a fresh folder on the
// target's own file system, while the set already there stays whole. The drive is itself again
// afterwards.
class DriveStandIn {
public:
    DriveStandIn(char letter, std::filesystem::path host, UniqueFd folder);
    ~DriveStandIn();
    DriveStandIn(const DriveStandIn&) = delete;
    DriveStandIn& operator=(const DriveStandIn&) = delete;

private:
    char letter_;
};

}  // namespace dos
