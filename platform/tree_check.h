#pragma once
// A walk of a job's root directory before the archiver starts, and one more after it ended, so that
// a backup never reports success for data that ARJ did not store, or stored in a form that it cannot
// restore. What ARJ 3.10 does with the job's switches (-r -a1), as measured:
// - a folder it cannot open, or whose entries it cannot look at, is stored as an empty folder,
//   and ARJ ends with exit code 0; a file it cannot read is its own error (exit code 2);
// - a symbolic link is stored as a link, never followed: what it points to is not in the archive,
//   and the job's restore line cannot make a link to an absolute path ("UNIX special file FAILED");
// - a file met again through a second hard link is stored once; its other name is a link entry
//   that the restore line cannot make at all;
// - sizes are kept modulo 2^32: a file of 4 GiB or more is stored wrong;
// - its walk breaks down at a path of 512 bytes or more below the folder it runs in, excluded or
//   not, and its restore where the destination's host path, a '/' and the stored path reach 512;
// - a tree with nothing to store gives no archive at all, and exit code 0;
// - a name in the top of the folder it runs in that starts with a dot (.hidden, a link .ln) makes it
//   work for ever at 100 % of a processor, excluded or not; the same name one level down is stored.
// Its exclusion patterns: blanks around one do not count. One without '/' is matched against the
// name of every entry at any depth, with shell wildcards ('\' quotes the next character), case
// by case. One with '/' names a folder below the folder ARJ runs in, exactly as written, up to its
// last '/', and matches the names in that very folder with the rest; with nothing after the last
// '/', it takes everything below that folder. An excluded folder is walked all the same: what is
// below it is stored unless it is excluded itself.
//
// The walk keeps no list of names: one open folder and a small read buffer per level (the depth
// is bounded by the 512-byte limit), the current path as one string, and the files with a second
// hard link. It looks at every entry once (fstatat), never following a link.
#include <time.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

struct TreeFinding {
    enum class Kind {
        None,
        Empty,
        Unreadable,
        SymbolicLink,
        SecondHardLink,
        TooLarge,
        PathTooLong,
        DotNameAtTop,
        Changed
    };
    Kind kind = Kind::None;
    std::string path;  // below the root, host names joined by '\' ("MSGS\AREA1.DAT"); "" = the root itself
};

struct TreeRules {
    std::vector<std::string> excluded;  // ARJ's exclusion patterns, as above
    std::vector<std::string> ownNames;  // the system's own names in the root's top folder, in any case
                                        // ("BACKUP.LOG", "TEMPWORK.BAT"): neither content nor checked
    std::size_t rootHostLength = 0;     // bytes of the root's host path, for the 512-byte limit
    // For the walk after the archiver: the first entry stored (a file, a folder whose entries came or
    // went, a link put in a folder's place) whose change time is at or after this is Changed, and
    // nothing else is reported. Taken with fileClockNow() just before the archiver starts: the clock
    // the tree's times come from, so that a change in the same tick still counts. The change time,
    // not the modification time: no one can set it, and a file dated in the future is no change.
    std::optional<timespec> changedSince;
};

// The walk before the archiver (rules.changedSince empty) reports the first it meets of: a folder
// that cannot be read, or whose entries cannot be looked at, or a regular file this process cannot
// read (Unreadable: the folder's or the file's path); a symbolic link; a regular file's second hard
// link inside the tree; a file of 4 GiB or more (TooLarge); a path that cannot come back in place
// (PathTooLong); a name in the root's top that starts with a dot (DotNameAtTop); and, when nothing
// in the tree would be stored at all, Empty. The walk after it reports an entry changed meanwhile
// (Changed). None when there is nothing to report.
// `rootFolder` is an open descriptor of the root directory (O_PATH will do). The walk before the
// archiver calls `notePath` with the path of every entry ARJ will store (host names joined by '/',
// as ARJ lists it) that holds a byte outside printable ASCII, so that the job knows the names that
// ARJ's listing will hold.
TreeFinding checkTree(int rootFolder, const TreeRules& rules,
                      const std::function<void(std::string_view path)>& notePath = {});

// A moment by the clock the file system stamps changes with, which moves in ticks of a few
// milliseconds: the start of the next tick, waited for. Every change made from then on is stamped
// at or after it, and none made before the call is, so a file written just before the archiver
// starts is no change.
timespec fileClockNow();

}  // namespace dos
