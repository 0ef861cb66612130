// What a backup's tree holds that ARJ would not store, and what changed while ARJ read it, said as
// a line that names the file or folder.
#include <ctime>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "common/scratch_files.h"
#include "jobs/jobs.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/tree_check.h"

namespace tallowcap {
namespace {

using Kind = dos::TreeFinding::Kind;

// The patterns ARJ is given: the log's name (-xbackup.log, and each spelling the root directory
// holds it in) and the lines of the exclusion list.
std::vector<std::string> exclusions() {
    std::vector<std::string> patterns = {"backup.log"};
    for (std::string& spelling : dos::caseVariants(rootDirectoryName() + "\\BACKUP.LOG").names)
        patterns.push_back(std::move(spelling));
    try {
        const std::string list = dos::readWholeFile(g_runSettings.rootDrive + "\\exclude.lst");
        for (std::size_t at = 0; at < list.size();) {
            const std::size_t end = std::min(list.find('\n', at), list.size());
            if (end > at) patterns.push_back(list.substr(at, end - at));
            at = end + 1;
        }
    } catch (const dos::DosError&) {
        // No list to read: ARJ itself reports it.
    }
    return patterns;
}

dos::TreeRules rulesFor(const dos::HostName& root) {
    dos::TreeRules rules;
    rules.excluded = exclusions();
    rules.ownNames = {"BACKUP.LOG", "TEMPWORK.BAT", "TEMP.$$$", "TEST.TMP"};
    // A root directory at the top of its drive holds ARJ's own files too.
    if (g_runSettings.rootDir.find_first_not_of(' ') == std::string::npos)
        rules.ownNames.insert(rules.ownNames.end(), {"EXCLUDE.LST", "CORBELIX.IDX", "ARJTEMP.$00"});
    rules.rootHostLength = root.host.string().size();
    return rules;
}

std::string dosName(const std::string& below) {
    std::string root = g_runSettings.rootPath;
    while (!root.empty() && (root.back() == ' ' || root.back() == '\\')) root.pop_back();
    return below.empty() ? root : root + "\\" + below;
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

std::optional<std::string> treeRefusal(const dos::HostName& root) {
    const dos::TreeFinding finding = dos::checkTree(root.folder.get(), rulesFor(root));
    if (finding.kind == Kind::None) return std::nullopt;
    return said(finding);
}

std::optional<std::string> treeChange(const dos::HostName& root, const timespec& since) {
    dos::TreeRules rules = rulesFor(root);
    rules.changedSince = since;
    const dos::TreeFinding finding = dos::checkTree(root.folder.get(), rules);
    if (finding.kind == Kind::None) return std::nullopt;
    return said(finding);
}

}  // namespace tallowcap
