#pragma once
// A walk of a folder tree as the host holds it, and the clock its change times come from. What an
// archiver makes of the entries is its own business (jobs/); this is only the looking.
//
// The walk keeps no list of names: one open folder and a 4 KiB read buffer per level, and the
// current path as one string. It looks at every entry once (fstatat), never through a link, and
// goes into a folder only when asked to.
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.h"
#include "platform/folder_entries.h"

namespace dos {

// What the walk says of an entry, of a folder it goes into, or of one it cannot.
struct TreeItem {
    enum class Type { File, Folder, Link, Fifo, Socket, Device, Unknown };
    // Why an entry could not be looked at, or a folder not be opened or read to its end.
    enum class Trouble {
        None,
        Gone,      // taken away meanwhile
        NoAccess,  // not this process's to read or search
        Other
    };
    Type type = Type::Unknown;
    Trouble trouble = Trouble::None;
    std::uint64_t size = 0;
    FileIdentity identity;
    timespec changed{};  // the change time, which no one can set
};

class TreeWalk {
public:
    enum class Event {
        FolderStart,  // a folder the walk went into: the root first, then each one it was asked into
        Entry,        // one entry of the folder at hand
        CannotOpen,   // a folder it could not go into (the root included): item().trouble says why
        FolderEnd     // the folder at hand has no more entries; item().trouble when its reading broke off
    };

    // `rootFolder`: an open descriptor of the root (O_PATH will do).
    explicit TreeWalk(int rootFolder);

    // The next event; nullopt once the root is done with.
    std::optional<Event> next();

    // Of the event at hand. The path is below the root, host names joined by '/' ("" the root
    // itself); the depth counts the folders above an entry, the root included (1 for the root's own
    // entries, 0 for the root).
    const std::string& path() const { return path_; }
    std::string_view name() const;
    std::size_t depth() const { return depth_; }
    const TreeItem& item() const { return item_; }

    // After an Entry that is a folder: the walk goes into it, so its FolderStart (or CannotOpen)
    // comes next.
    void enter();
    // After an Entry, before enter(): whether this process may read it, and a link's target.
    bool readable() const;
    std::string linkTarget() const;

private:
    const char* nameText() const;
    void openLevel(UniqueFd folder, std::size_t pathLength);

    struct Level {
        FolderEntries entries;
        std::size_t pathLength;
    };
    std::vector<Level> levels_;
    std::string path_;
    std::size_t depth_ = 0;
    TreeItem item_;
    std::optional<Event> pending_;  // the event enter() or the start already knows
    bool leaving_ = false;          // the folder at hand ended: it goes before the next event
};

// Whether this process reads every file whatever its mode (root does).
bool readsEverything();

// Whether a change time is at or after a moment of the same clock.
bool atOrAfter(const timespec& t, const timespec& since);

// A moment by the clock the file system stamps changes with, which moves in ticks of a few
// milliseconds: the start of the next tick, waited for. Every change made from then on is stamped
// at or after it, and none made before the call is, so a file written just before an archiver
// starts is no change.
timespec fileClockNow();

}  // namespace dos
