// What a backup's tree holds that ARJ would not store, and what changed while ARJ read it, said as
// a line that names the file or folder.
#include <ctime>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "common/scratch_files.h"
#include "console/host_text.h"
#include "jobs/jobs.h"
#include "platform/dos_error.h"
#include "platform/dos_text.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/tree_check.h"

namespace tallowcap {
namespace {

using Kind = dos::TreeFinding::Kind;

constexpr std::size_t kNamesKnown = 4096;  // names with control bytes the listing is told of, at most

// The patterns ARJ is given: the log's name (-xbackup.log, and each spelling the root directory
// holds it in) and the lines of the exclusion list. A list that cannot be read is `missing`'s
// line: ARJ would stop on it with an error that reads as a full disk.
std::vector<std::string> exclusions(std::optional<std::string>& missing) {
    std::vector<std::string> patterns = {"backup.log"};
    for (std::string& spelling : dos::caseVariants(rootDirectoryName() + "\\BACKUP.LOG").names)
        patterns.push_back(std::move(spelling));
    const std::string listName = g_runSettings.rootDrive + "\\exclude.lst";
    try {
        const std::string list = dos::readWholeFile(listName);
        for (std::size_t at = 0; at < list.size();) {
            const std::size_t end = std::min(list.find('\n', at), list.size());
            if (end > at) patterns.push_back(list.substr(at, end - at));
            at = end + 1;
        }
    } catch (const dos::DosError& error) {
        // A list that is not there is named; one that cannot be read (a special file, no rights) is
        // refused by the interpreter when it hands ARJ the name, and a drive that is no drive by
        // the archiver's line.
        const std::string& drive = g_runSettings.rootDrive;
        const bool onADrive =
            drive.size() == 2 && drive[1] == ':' && dos::isAsciiLetter(drive[0]) && dos::isDriveMapped(drive[0]);
        if (error.number() == dos::kFileNotFound && onADrive)
            missing = listName +
                      " is missing: ARJ needs this list of what it leaves out (it may be empty), and a "
                      "restore of " +
                      g_runSettings.rootPath + " does not bring it back.";
    }
    return patterns;
}

dos::TreeRules rulesFor(const dos::HostName& root, std::optional<std::string>& missing) {
    dos::TreeRules rules;
    rules.excluded = exclusions(missing);
    rules.ownNames = {"BACKUP.LOG", "TEMPWORK.BAT", "TEMP.$$$", "TEST.TMP"};
    // A root directory at the top of its drive holds ARJ's own files too.
    if (g_runSettings.rootDir.find_first_not_of(' ') == std::string::npos)
        rules.ownNames.insert(rules.ownNames.end(), {"EXCLUDE.LST", "CORBELIX.IDX", "ARJTEMP.$00"});
    rules.rootHostLength = root.host.string().size();
    return rules;
}

// The path below the root directory is the host's: its names are shown as the locale reads them,
// control characters escaped.
std::string dosName(const std::string& below) {
    std::string root = g_runSettings.rootPath;
    while (!root.empty() && (root.back() == ' ' || root.back() == '\\')) root.pop_back();
    return below.empty() ? root : root + "\\" + console::hostNameText(below);
}

std::string said(const dos::TreeFinding& f) {
    const std::string name = dosName(f.path);
    const std::string exclude = "; leave it out in " + g_runSettings.rootDrive + "\\exclude.lst to back up the rest.";
    switch (f.kind) {
        case Kind::Empty:
            return "The root directory " + name + " holds nothing to back up.";
        case Kind::Unreadable:
            return name + " cannot be read, so ARJ would leave out what it holds.";
        case Kind::SymbolicLink:
            return name + " is a symbolic link, which ARJ 3.10 stores but cannot restore" + exclude;
        case Kind::SecondHardLink:
            return name + " is a second hard link of a file, which ARJ 3.10 cannot restore" + exclude;
        case Kind::TooLarge:
            return name + " is 4 GiB or larger, which ARJ 3.10 cannot store" + exclude;
        case Kind::PathTooLong:
            return name + " has a path too long for ARJ 3.10 to store and restore (512 bytes).";
        case Kind::DotNameAtTop:
            return name + " starts with a dot, which keeps ARJ 3.10 from ever ending; move it below the top.";
        case Kind::Changed:
            return name + " changed while ARJ read the tree, so the new set may not hold it whole.";
        case Kind::None:
            break;
    }
    return {};
}

}  // namespace

std::optional<std::string> treeRefusal(const dos::HostName& root, std::vector<std::string>* names) {
    std::optional<std::string> missing;
    dos::TreeRules rules = rulesFor(root, missing);
    if (missing) return missing;
    std::function<void(std::string_view)> notePath;
    if (names != nullptr) {
        notePath = [names](std::string_view path) {
            // Only a name that does not show as it stands needs to be known to read ARJ's listing.
            if (names->size() < kNamesKnown && console::hostNameForTerminal(path) != path) names->emplace_back(path);
        };
    }
    const dos::TreeFinding finding = dos::checkTree(root.folder.get(), rules, notePath);
    if (finding.kind == Kind::None) return std::nullopt;
    return said(finding);
}

std::optional<std::string> treeChange(const dos::HostName& root, const timespec& since) {
    std::optional<std::string> missing;
    dos::TreeRules rules = rulesFor(root, missing);
    rules.changedSince = since;
    const dos::TreeFinding finding = dos::checkTree(root.folder.get(), rules);
    if (finding.kind == Kind::None) return std::nullopt;
    return said(finding);
}

}  // namespace tallowcap
