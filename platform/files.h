#pragma once
// File operations on DOS paths. Every file the system opens is kept in one table so that every end
// of the program, and a restart, can close them all.
#include <string>
#include <string_view>

namespace dos {

using FileNumber = int;

FileNumber openForAppend(std::string_view dosPath);  // created when missing, never truncated
void writeText(FileNumber file, std::string_view bytes);
void closeFile(FileNumber file);
void closeAllFiles();
int openFileCount();

// Creates (or empties) the file and closes it at once. A symbolic link at that name is refused (75);
// a file with a second hard link is removed and made anew, so nothing is written through a link.
void createEmptyFile(std::string_view dosPath);
// Creates or replaces the file with exactly these bytes, with the same rules for links. A failed
// write removes the file again.
void writeWholeFile(std::string_view dosPath, std::string_view bytes);
// Opens for reading, reads the first line (without its line end), closes. 53 when missing.
std::string readFirstLine(std::string_view dosPath);
// 53 when missing.
void deleteFile(std::string_view dosPath);
bool fileExists(std::string_view dosPath);
// Removes every file or symbolic link whose name equals this one's last component ignoring case
// (links themselves, never their targets); nothing when there is none. 75 when one is a folder or
// cannot be removed. Scratch files are cleared this way before they are made, so that no stale case
// variant is read and nothing is written or read through a link someone left there.
void removeEveryCaseVariant(std::string_view dosPath);

// An advisory lock (flock) on a directory, taken on the folder itself so that no file is written for
// it, and held while the object lives. Two runs on one root directory would delete each other's
// scratch files; the second one learns here that the first is at work.
class DirectoryLock {
public:
    // Tries for up to waitMs; false only when another process still holds it. A directory that is
    // not there is nothing to lock: true, and the operations that use it report what is wrong.
    bool take(std::string_view dosPath, int waitMs = 0);
    ~DirectoryLock();
    DirectoryLock() = default;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

private:
    int fd_ = -1;
};

// Every file that createEmptyFile or writeWholeFile made in this run (the probe file, the batch file,
// redirected output) and that is still there as it was made is removed: no end of the program leaves
// a scratch file behind. deleteFile and removeEveryCaseVariant forget what they remove.
void removeMadeFiles();
void forgetMadeFiles();  // for tests

}  // namespace dos
