#pragma once
// The archiver the jobs run, ARJ 3.10, described once: the switches of its two command lines, and
// what it was measured to do with the backup's switches, from which the walks of the tree
// (jobs/tree_findings.cpp) take their rules. The exclusions the walks apply are the ones the
// backup's line gives ARJ; a switch the measurements below did not cover leaves the walks unable to
// vouch for the tree, and the backup is refused instead of trusting them.
//
// What ARJ 3.10 does with -r -a1, as measured:
// - it stores files, folders, FIFOs and devices, and symbolic links as links, never followed; a
//   socket it leaves out without a word;
// - a file met again through a second hard link, in any folder, is stored once, and its other names
//   as link entries that a restore run in the destination folder (as the job's is, and a plain
//   `arj x` must be) makes again; a set of volumes does not change that;
// - its restore makes a symbolic link again only where the target stays in the link's own folder
//   (see linkComesBack); others it reports as "UNIX special file FAILED", exit code 1;
// - a device comes back only for root: a restore as the tree's owner cannot make it;
// - a folder it cannot open, or whose entries it cannot look at, is stored as an empty folder, and
//   ARJ ends with exit code 0; a file it cannot read is its own error (exit code 2);
// - a file that goes away after ARJ listed its folder and before it read the file ("Can't open")
//   leaves no archive at all: exit code 2;
// - sizes are kept modulo 2^32: a file of 4 GiB or more is stored wrong;
// - its walk breaks down at a path of 512 bytes or more below the folder it runs in, excluded or
//   not, and its restore where the destination's host path, a '/' and the stored path reach 512;
// - a tree with nothing to store gives no archive at all, and exit code 0;
// - a name in the top of the folder it runs in that starts with a dot (.hidden, a link .ln) makes it
//   work for ever at 100 % of a processor, excluded or not; the same name one level down is stored.
// Its exclusion patterns: blanks around one do not count. One without '/' is matched against the
// name of every entry at any depth, with shell wildcards ('\' quotes the next character), case
// by case. One with '/' names a folder below the folder ARJ runs in, exactly as written (no
// wildcards, no quoting), up to its last '/', and matches the names in that very folder with the
// rest; with nothing after the last '/', it takes everything below that folder. No pattern names
// the top folder alone. An excluded folder is walked all the same: what is below it is stored
// unless it is excluded itself. Several lists (-x!) may be given; each line of one is a pattern.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tree_walk.h"

namespace tallowcap {

// The volumes' name before their number: backup.000, backup.001, ...
inline constexpr std::string_view kSetStem = "backup";
// The set's first volume in the top directory of the target (or source) drive: A:\backup.000.
std::string firstVolume();

// The backup's switches after "arj a A:\backup.000", in the batch line's order (from the run
// settings).
std::vector<std::string> backupSwitches();
// The archiver's lines of the two batch files.
std::string backupCommand();
std::string restoreCommand();
// The archiver's test of the whole set on the target drive, read back from the medium: every
// volume read, none asked for.
std::string testCommand();

// What a backup line's switches ask of ARJ's reading of the tree, as the walks need it.
struct ArchiverReading {
    std::vector<std::string> patterns;     // -xPATTERN
    std::vector<std::string> lists;        // -x!LIST: DOS names of lists of patterns
    std::vector<std::string> ownFiles;     // DOS names of the files ARJ itself reads or writes (the
                                           // lists, the index, its work file)
    std::vector<std::string> notMeasured;  // what the measurements above did not cover
};
ArchiverReading readingOf(const std::vector<std::string>& switches);

// How ARJ treats an entry of a type, with -a1.
enum class Storing {
    Stored,       // stored, and brought back by the restore
    NotStored,    // left out by ARJ itself
    NotRestored,  // stored, but the restore cannot always make it again
};
Storing storingOf(dos::TreeItem::Type type);

// A symbolic link with this target comes back from the restore: a target that is not absolute,
// does not start with "./" and never climbs out of the link's folder. A component that starts with
// a dot (other than "." and "..") is counted as no folder at all: ARJ itself fails ".x/.." and
// "..x/..", and keeps ".../..", so a few links it would bring back are taken for lost.
bool linkComesBack(std::string_view target);

// ARJ's limits.
inline constexpr std::size_t kArchiverPathLimit = 512;             // bytes of a path
inline constexpr std::uint64_t kArchiverLargestFile = 1ull << 32;  // a file this large is stored wrong

// An exclusion pattern split as ARJ reads it: the folder it names ("" for a bare pattern, else up
// to and with its last '/'), and the names it matches there ("" for everything below the folder).
struct Exclusion {
    std::string folder;
    std::string names;
};
std::vector<Exclusion> exclusionsOf(const std::vector<std::string>& patterns);
// Whether a pattern's names part matches a name.
bool namesMatch(const Exclusion& exclusion, std::string_view name);

// The pattern that leaves out the entry at this path (below the root, host names joined by '/'): its
// folder as it is and its name quoted. At the top only a bare name can be given, which takes that
// name at every depth. nullopt where no line of a list can say it: a line break in the path, or
// blanks at the pattern's ends, which ARJ drops.
std::optional<std::string> patternLeavingOut(std::string_view path);

// What the first bytes of a volume say: whether it starts with ARJ's main header, and whether its
// flags say that the archive goes on in a next volume.
inline constexpr std::size_t kVolumeHeadBytes = 9;
struct VolumeHead {
    bool isVolume = false;
    bool goesOn = false;
};
VolumeHead volumeHeadOf(std::string_view start);

// The switch that hands ARJ one more list of patterns.
inline constexpr std::string_view kExclusionListSwitch = "-x!";

}  // namespace tallowcap
