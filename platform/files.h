#pragma once
// File operations on DOS paths. Every file the system opens is kept in one table so that every end
// of the program, and a restart, can close them all.
//
// The files the system makes from nothing (the probe file, the job's batch file, redirected output,
// the start directory's capture) are made anew and exclusively, never written through a name that
// was there before, with no write access for group or others whatever the umask; each is kept open
// for as long as the run lasts, and what it holds is read back through that handle, never again by
// its name, which someone else could have replaced in between.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/drives.h"

namespace dos {

using FileNumber = int;

FileNumber openForAppend(std::string_view dosPath);  // created when missing, never truncated
// The same for a name in a folder held open (a job's root directory).
FileNumber openForAppendIn(const HostName& folder, std::string_view name);
void writeText(FileNumber file, std::string_view bytes);
// What root makes in a folder another user owns is that user's, so that their own jobs can go on
// using it: a log openForAppend(In) creates there is given to the folder's owner at once, and this
// gives the file at a DOS name (made by a program root ran, such as ARJ's index) the same way. Only
// a regular file with one link that root owns is given, through its descriptor; nothing happens
// when the program is not root or the folder is root's.
void giveToFolderOwner(std::string_view dosPath);
void closeFile(FileNumber file);
// What was written to the file is on the disk (fsync); 61 or 57 when the disk could not take it.
void syncFile(FileNumber file);
// Everything written to the file system that holds the folder is on the disk (syncfs).
void syncFileSystemOf(const HostName& folder);
void closeAllFiles();
int openFileCount();
// The host descriptor behind an open file, for a program's redirected output.
int descriptorOf(FileNumber file);

// Makes the file anew (whatever stood at that name, a file, a link or a second hard link, is
// removed first, never written through; a folder there is 75) and closes it at once.
void createEmptyFile(std::string_view dosPath);
// Makes the file anew with exactly these bytes. A failed write removes it again.
void writeWholeFile(std::string_view dosPath, std::string_view bytes);
// Makes the file anew and opens it for writing: the target of a '>' redirection.
FileNumber makeFile(std::string_view dosPath);
// A write into a file that makeFile made has failed: the file is removed again, and reading it back
// says so.
void discardMadeFile(FileNumber file);

// What this run made at a name, read through the handle it was made with.
struct MadeFile {
    enum class State { None, Written, WriteFailed };
    State state = State::None;
    std::string bytes;
    FileIdentity identity;
};
MadeFile madeFile(std::string_view dosPath);
// For tests of what someone else could do between two steps: called with the host path of a file
// the system made, as soon as its text is written (the batch file; a redirection's file when the
// command is done with it).
void setMadeFileHook(std::function<void(const std::filesystem::path& host)> hook);

// Removes the name when it is still the file this run made there, and forgets the file; false when
// nothing of this run's is there.
bool removeMadeFile(std::string_view dosPath);

// Opens for reading, reads the first line (without its line end), closes. 53 when missing.
std::string readFirstLine(std::string_view dosPath);
// Every byte of a file. 53 when missing.
std::string readWholeFile(std::string_view dosPath);
// 53 when missing.
void deleteFile(std::string_view dosPath);
bool fileExists(std::string_view dosPath);
// Removes the file or symbolic link (the link itself, never its target) at a scratch name in its
// upper- and its lower-case spelling, the two in which the system makes and finds it; nothing when
// there is none. 75 when one is a folder or cannot be removed. Scratch names are cleared this way
// before and after a job, so that no stale one stays beside the new one; a folder of 20,000
// entries is not read for it.
void clearScratchName(std::string_view dosPath);

// An advisory lock on a folder, held while the object lives, and by the archiver for as long as it
// runs (it inherits the lock). Two jobs on one folder would destroy each other's work; the second
// learns here that the first is at work. The lock is taken on a file of the user's own lock folder
// named by the folder's identity, not on the folder itself: anyone who can read a folder could lock
// it, and so block the backups of a tree they cannot write. The lock folder is root's
// /run/tallowcap, another user's ~/.tallowcap (home as the user database gives it), for a user
// without a home of their own /run/user/UID/tallowcap where that runtime folder is theirs, else
// /run/lock/tallowcap-UID; it is made with mode 0700 and refused when it is a link, another user's
// or open to others.
class DirectoryLock {
public:
    enum class Result {
        Taken,
        Busy,      // another job holds it
        Unusable,  // the lock folder cannot be used (why() says why): nothing may go on unlocked
        NoFolder,  // the DOS path names no folder: nothing is held
    };
    // Tries for up to waitMs.
    Result take(std::string_view dosPath, int waitMs = 0);
    Result take(const FileIdentity& folder, int waitMs = 0);
    void release();
    // After Unusable: the lock folder, and why it cannot be used, as the end of a sentence that names
    // it ("is open to other users", "cannot be made (Read-only file system)").
    const std::filesystem::path& lockFolderPath() const { return lockFolderPath_; }
    const std::string& why() const { return why_; }
    ~DirectoryLock() { release(); }
    DirectoryLock() = default;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

private:
    int fd_ = -1;            // the lock file, locked
    UniqueFd lockFolderFd_;  // the lock folder that holds it
    std::string name_;       // the lock file in it, removed again on release
    std::filesystem::path lockFolderPath_;
    std::string why_;
};

// The user's own folder for what the program remembers from one run to the next (the media the
// targets were on): root's /var/lib/tallowcap, another user's ~/.tallowcap, made and checked as the
// lock folder is. None when it cannot be used.
UniqueFd userStateFolder();

// Every file this run made (see above) that is still there as it was made is removed: no end of the
// program leaves a scratch file behind. deleteFile and clearScratchName forget what they
// remove.
void removeMadeFiles();
void forgetMadeFiles();  // for tests

}  // namespace dos
