// What a backup's tree holds that ARJ would not store or bring back, and what changed while ARJ read
// it, each said as a line that names the file or folder. The rules are the archiver's
// (jobs/archiver.h); the walking is the host's (platform/tree_walk.h).
#include "jobs/tree_findings.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "common/run_settings.h"
#include "common/scratch_files.h"
#include "console/host_text.h"
#include "jobs/archiver.h"
#include "platform/dos_error.h"
#include "platform/dos_text.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/tree_walk.h"

namespace tallowcap {
namespace {

using Type = dos::TreeItem::Type;
using Trouble = dos::TreeItem::Trouble;
using Event = dos::TreeWalk::Event;

constexpr std::size_t kNamesKnown = 4096;  // names with control bytes the listing is told of, at most

// An exclusion of the walk: ARJ's own, or one that leaves out an entry at the top by its bare name,
// which then takes that name at every depth.
struct Rule {
    Exclusion exclusion;
    bool leavesOutTop = false;
};

struct Rules {
    std::vector<Rule> rules;
    std::vector<std::string> ownNames;  // the system's own names in the root's top folder, in any case
    std::size_t rootHostLength = 0;     // bytes of the root's host path, for the restore's path limit
    bool readsEverything = false;       // root's walk: every file can be read
    std::optional<std::string> notMeasured;
    std::optional<std::string> missingList;  // an exclusion list that is not there, as its line
};

// The DOS name of a path below the root. The path is the host's: its names are shown as the locale
// reads them, control characters escaped.
std::string dosName(std::string_view below) {
    std::string root = g_runSettings.rootPath;
    while (!root.empty() && (root.back() == ' ' || root.back() == '\\')) root.pop_back();
    if (below.empty()) return root;
    std::string path(below);
    std::replace(path.begin(), path.end(), '/', '\\');
    return root + "\\" + console::hostNameText(path);
}

// The patterns ARJ is given by the backup's line: its -x switches (a plain name also in each
// spelling the root directory holds it in, as the interpreter hands them on) and the lines of its
// lists.
// A list that is not there is `missing`'s line: ARJ would stop on it with an error that reads as a
// full disk. One that cannot be read (a special file, no rights) is refused by the interpreter when
// it hands ARJ the name, and a drive that is no drive by the archiver's line.
std::vector<std::string> linePatterns(const ArchiverReading& reading, std::optional<std::string>& missing) {
    std::vector<std::string> patterns;
    for (const std::string& pattern : reading.patterns) {
        patterns.push_back(pattern);
        if (pattern.empty() || pattern.find_first_of("/\\:*?!") != std::string::npos) continue;
        for (std::string& spelling : dos::caseVariants(rootDirectoryName() + "\\" + pattern).names)
            if (spelling != pattern) patterns.push_back(std::move(spelling));
    }
    for (const std::string& listName : reading.lists) {
        try {
            const std::string list = dos::readWholeFile(listName);
            for (std::size_t at = 0; at < list.size();) {
                const std::size_t end = std::min(list.find('\n', at), list.size());
                if (end > at) patterns.push_back(list.substr(at, end - at));
                at = end + 1;
            }
        } catch (const dos::DosError& error) {
            const std::string& drive = g_runSettings.rootDrive;
            const bool onADrive =
                drive.size() == 2 && drive[1] == ':' && dos::isAsciiLetter(drive[0]) && dos::isDriveMapped(drive[0]);
            if (error.number() == dos::kFileNotFound && onADrive && !missing)
                missing = listName +
                          " is missing: ARJ needs this list of what it leaves out (it may be empty), and a "
                          "restore of " +
                          g_runSettings.rootPath + " does not bring it back.";
        }
    }
    return patterns;
}

Rules rulesFor(const dos::HostName& root, const std::vector<std::string>& leaveOuts = {}) {
    const ArchiverReading reading = readingOf(backupSwitches());
    Rules rules;
    for (Exclusion& e : exclusionsOf(linePatterns(reading, rules.missingList)))
        rules.rules.push_back({std::move(e), false});
    for (Exclusion& e : exclusionsOf(leaveOuts)) {
        const bool top = e.folder.empty();
        rules.rules.push_back({std::move(e), top});
    }
    rules.ownNames = {"BACKUP.LOG", "TEMPWORK.BAT", "TEMP.$$$", "TEST.TMP"};
    // A root directory at the top of its drive holds ARJ's own files too.
    if (g_runSettings.rootDir.find_first_not_of(' ') == std::string::npos) {
        const std::string top = g_runSettings.rootDrive + "\\";
        for (const std::string& own : reading.ownFiles)
            if (own.size() > top.size() && dos::sameIgnoringCase(own.substr(0, top.size()), top) &&
                own.find('\\', top.size()) == std::string::npos)
                rules.ownNames.push_back(own.substr(top.size()));
    }
    rules.rootHostLength = root.host.string().size();
    rules.readsEverything = dos::readsEverything();
    if (!reading.notMeasured.empty()) {
        std::string what;
        for (const std::string& s : reading.notMeasured) what += (what.empty() ? "" : ", ") + s;
        rules.notMeasured = what;
    }
    return rules;
}

// One folder of the walk: which rules apply to the names in it, and what its stored names are.
struct Level {
    std::string path;
    bool contentExcluded = false;  // everything below it is excluded
    std::vector<const Rule*> applying;
    dos::FileIdentity identity;
    timespec changed{};
    StoredNames names;
};

bool everythingBelowExcluded(const Rules& rules, const std::string& folderPath) {
    const std::string prefix = folderPath.empty() ? std::string() : folderPath + "/";
    return std::any_of(rules.rules.begin(), rules.rules.end(), [&](const Rule& r) {
        return !r.exclusion.folder.empty() && r.exclusion.names.empty() && prefix.starts_with(r.exclusion.folder);
    });
}

Level levelFor(const Rules& rules, const std::string& path, const dos::TreeItem& folder) {
    Level level{path, everythingBelowExcluded(rules, path), {}, folder.identity, folder.changed, {}};
    const std::string prefix = path.empty() ? std::string() : path + "/";
    for (const Rule& r : rules.rules)
        if (r.exclusion.folder.empty() || (!r.exclusion.names.empty() && r.exclusion.folder == prefix))
            level.applying.push_back(&r);
    return level;
}

// How the rules take a name of a folder: excluded by ARJ's own patterns, or only by a bare pattern
// that leaves out an entry at the top.
struct Taken {
    bool excluded = false;
    bool byTopLeaveOutOnly = false;
};

Taken takenBy(const Level& level, std::string_view name) {
    if (level.contentExcluded) return {true, false};
    bool own = false, top = false;
    for (const Rule* r : level.applying) {
        if (!namesMatch(r->exclusion, name)) continue;
        (r->leavesOutTop ? top : own) = true;
    }
    return {own || top, top && !own};
}

void count(StoredNames& names, std::string_view name) {
    ++names.count;
    names.hashes += std::hash<std::string_view>()(name) * 0x9E3779B97F4A7C15ull + 1;
}

bool isOwnName(const Rules& rules, std::size_t depth, std::string_view name) {
    return depth == 1 && std::any_of(rules.ownNames.begin(), rules.ownNames.end(),
                                     [&](const std::string& own) { return dos::sameIgnoringCase(own, name); });
}

// Why ARJ would not store the entry at hand or bring it back, as the line that names it; nullopt
// when it does.
struct LeaveOut {
    std::string line;
    bool needsPattern = true;  // ARJ leaves out a socket by itself
};

std::optional<LeaveOut> leaveOutOf(const Rules& rules, const dos::TreeWalk& walk) {
    const dos::TreeItem& item = walk.item();
    const auto said = [&walk](std::string_view why, bool needsPattern = true) {
        return LeaveOut{dosName(walk.path()) + std::string(why) + "; it is left out of the set.", needsPattern};
    };
    switch (item.type) {
        case Type::Link:
            if (const std::string target = walk.linkTarget(); !linkComesBack(target))
                return said(" is a symbolic link to " + target + ", which ARJ 3.10 cannot restore");
            return std::nullopt;
        case Type::File:
            if (!rules.readsEverything && !walk.readable()) return said(" cannot be read by the job's user");
            if (item.size >= kArchiverLargestFile) return said(" is 4 GiB or larger, which ARJ 3.10 cannot store");
            return std::nullopt;
        default:
            break;
    }
    switch (storingOf(item.type)) {
        case Storing::Stored:
            return std::nullopt;
        case Storing::NotStored:
            return said(" is a socket, which ARJ 3.10 does not store", false);
        case Storing::NotRestored:
            break;
    }
    return said(" is a device, which ARJ 3.10 restores for root alone");
}

std::string unreadable(std::string_view path) {
    return dosName(path) + " cannot be read, so ARJ would leave out what it holds.";
}

std::string tooLong(std::string_view path) {
    return dosName(path) + " has a path too long for ARJ 3.10 to store and restore (512 bytes).";
}

// The walk before the archiver. `leaveOuts`: the patterns of an earlier pass, given when one of
// them leaves out an entry at the top (its bare name takes the name at every depth): this pass
// then names what else they take, and counts the stored names without them.
TreeSurvey survey(const dos::HostName& root, const std::vector<std::string>& leaveOuts, bool& leavesOutAtTop) {
    const Rules rules = rulesFor(root, leaveOuts);
    TreeSurvey found;
    if (rules.missingList) {
        found.refusal = *rules.missingList;
        return found;
    }
    if (rules.notMeasured) {
        found.refusal = "The tree cannot be checked for what ARJ stores with the switches " + *rules.notMeasured +
                        ", so no backup is made.";
        return found;
    }
    const bool secondPass = !leaveOuts.empty();
    bool storesAnything = false;
    std::vector<Level> levels;
    dos::TreeWalk walk(root.folder.get());
    const auto refuse = [&found](std::string line) {
        found.refusal = std::move(line);
        return found;
    };
    while (const std::optional<Event> event = walk.next()) {
        const std::string& path = walk.path();
        switch (*event) {
            case Event::FolderStart:
                levels.push_back(levelFor(rules, path, walk.item()));
                continue;
            case Event::CannotOpen:
                // ARJ cannot look into it either; what it holds is lost unless all of it is excluded.
                if (path.empty() || (walk.item().trouble != Trouble::Gone && !everythingBelowExcluded(rules, path)))
                    return refuse(unreadable(path));
                continue;
            case Event::FolderEnd:
                if (walk.item().trouble != Trouble::None && !levels.back().contentExcluded)
                    return refuse(unreadable(path));
                if (!levels.back().contentExcluded) found.folders[levels.back().identity] = levels.back().names;
                levels.pop_back();
                continue;
            case Event::Entry:
                break;
        }
        Level& level = levels.back();
        const std::string_view name = walk.name();
        const std::size_t depth = walk.depth();
        if (isOwnName(rules, depth, name)) continue;
        const dos::TreeItem& item = walk.item();
        const Taken taken = takenBy(level, name);
        if (item.trouble != Trouble::None) {
            if (item.trouble == Trouble::Gone) continue;
            // A folder that can be listed but not searched hides what every one of its entries is.
            if (item.trouble == Trouble::NoAccess) {
                if (level.contentExcluded) continue;
                return refuse(unreadable(level.path));
            }
            if (taken.excluded) continue;
            return refuse(unreadable(path));
        }
        if (depth == 1 && name.front() == '.')
            return refuse(dosName(path) +
                          " starts with a dot, which keeps ARJ 3.10 from ever ending; move it below "
                          "the top.");
        std::optional<LeaveOut> leaveOut;
        if (!taken.excluded) leaveOut = leaveOutOf(rules, walk);
        if (taken.excluded || leaveOut) {
            // ARJ's walk breaks down on such a path even where it stores nothing.
            if (path.size() >= kArchiverPathLimit) return refuse(tooLong(path));
        } else if (rules.rootHostLength + 1 + path.size() >= kArchiverPathLimit) {
            return refuse(tooLong(path));
        }
        if (taken.byTopLeaveOutOnly && depth > 1 && !leaveOutOf(rules, walk)) {
            found.leftOut.push_back(dosName(path) + " is left out of the set too: ARJ 3.10 can leave out " +
                                    dosName(name) + " only by its name, at every depth.");
        }
        if (leaveOut) {
            if (leaveOut->needsPattern) {
                const std::optional<std::string> pattern = patternLeavingOut(path);
                if (!pattern)
                    return refuse(dosName(path) +
                                  " cannot be stored by ARJ 3.10, nor be left out by its name (a line break in it, or "
                                  "blanks at its ends); rename it or move it out of the tree.");
                found.leaveOutList += *pattern + "\n";
                if (depth == 1) leavesOutAtTop = true;
            }
            if (!secondPass) found.leftOut.push_back(std::move(leaveOut->line));
            continue;
        }
        if (!taken.excluded) {
            storesAnything = true;
            count(level.names, name);
            // Only a name that does not show as it stands needs to be known to read ARJ's listing.
            if (!secondPass && found.oddNames.size() < kNamesKnown && console::hostNameForTerminal(path) != path)
                found.oddNames.push_back(path);
        }
        if (item.type == Type::Folder) walk.enter();  // an excluded folder is walked all the same
    }
    if (!storesAnything) return refuse("The root directory " + dosName("") + " holds nothing to back up.");
    return found;
}

std::vector<std::string> linesOf(const std::string& list) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\n', at);
        lines.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace

TreeSurvey surveyTree(const dos::HostName& root) {
    bool leavesOutAtTop = false;
    TreeSurvey first = survey(root, {}, leavesOutAtTop);
    if (first.refusal || !leavesOutAtTop) return first;
    // A bare name takes the name at every depth: a second pass, with the leave-outs as exclusions,
    // names what else they take.
    bool again = false;
    TreeSurvey second = survey(root, linesOf(first.leaveOutList), again);
    if (second.refusal) return second;
    first.leftOut.insert(first.leftOut.end(), second.leftOut.begin(), second.leftOut.end());
    first.folders = std::move(second.folders);
    return first;
}

TreeChange treeChange(const dos::HostName& root, const timespec& since, const TreeSurvey& before) {
    const Rules rules = rulesFor(root, linesOf(before.leaveOutList));
    TreeChange found;
    std::vector<Level> levels;
    dos::TreeWalk walk(root.folder.get());
    while (const std::optional<Event> event = walk.next()) {
        switch (*event) {
            case Event::FolderStart:
                levels.push_back(levelFor(rules, walk.path(), walk.item()));
                continue;
            case Event::CannotOpen:
                continue;
            case Event::FolderEnd: {
                // A folder's own change is that an entry came or went: one that came is named itself,
                // so the folder only once the walk has left it, and only where a stored name is not
                // what it was.
                const Level& level = levels.back();
                if (!level.contentExcluded && dos::atOrAfter(level.changed, since)) {
                    const auto was = before.folders.find(level.identity);
                    if (was == before.folders.end() || was->second != level.names) {
                        found.namesChanged = true;
                        if (!found.name) found.name = dosName(level.path);
                    }
                }
                levels.pop_back();
                // Once both are known, the rest of the tree tells nothing more.
                if (found.namesChanged) return found;
                continue;
            }
            case Event::Entry:
                break;
        }
        Level& level = levels.back();
        const std::string_view name = walk.name();
        const dos::TreeItem& item = walk.item();
        if (isOwnName(rules, walk.depth(), name) || item.trouble != Trouble::None) continue;
        if (!takenBy(level, name).excluded && storingOf(item.type) != Storing::NotStored) {
            count(level.names, name);
            if (item.type != Type::Folder && !found.name && dos::atOrAfter(item.changed, since))
                found.name = dosName(walk.path());
        }
        if (item.type == Type::Folder) walk.enter();  // an excluded folder is walked all the same
    }
    return found;
}

}  // namespace tallowcap
