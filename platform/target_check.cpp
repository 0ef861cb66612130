#include "platform/target_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/drives.h"
#include "platform/unique_fd.h"
#include "platform/write_fully.h"

namespace fs = std::filesystem;

namespace dos {
namespace {

constexpr const char* kMediaRecord = "media";

std::optional<FileIdentity> identityAt(int at, const char* name, int flags = 0) {
    struct stat st;
    if (::fstatat(at, name, &st, flags) != 0) return std::nullopt;
    return identityOf(st);
}

// Whether `folder` is `ancestor` or lies below it, walking up through ".." from the folder held open
// (never by names, which a link could bend).
bool within(int folder, const FileIdentity& ancestor) {
    UniqueFd at(::fcntl(folder, F_DUPFD_CLOEXEC, 3));
    for (int depth = 0; at && depth < 4096; ++depth) {
        const std::optional<FileIdentity> here = identityAt(at.get(), "", AT_EMPTY_PATH);
        if (!here) return false;
        if (*here == ancestor) return true;
        UniqueFd up(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        const std::optional<FileIdentity> parent = up ? identityAt(up.get(), "", AT_EMPTY_PATH) : std::nullopt;
        if (!parent || *parent == *here) return false;  // the top of the file tree
        at = std::move(up);
    }
    return false;
}

// A folder on another device than its parent's: a medium is mounted there.
bool isMountPoint(const fs::path& folder) {
    struct stat st, parent;
    return ::stat(folder.c_str(), &st) == 0 && ::stat((folder / "..").c_str(), &parent) == 0 &&
           st.st_dev != parent.st_dev;
}

// The mount point of the file system a folder lies on: the highest of its folders on that device.
fs::path mountPointOf(const fs::path& folder) {
    fs::path at = folder;
    struct stat st;
    if (::stat(at.c_str(), &st) != 0) return {};
    const dev_t device = st.st_dev;
    while (at.has_relative_path()) {
        const fs::path up = at.parent_path();
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        at = up;
    }
    return at;
}

bool isAtOrBelow(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// An fstab field: blanks and the like are written as octal escapes (\040).
std::string unescapeFstab(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The mount points fstab names (besides /), where a medium belongs.
std::vector<fs::path> fstabMountPoints(const fs::path& fstab) {
    std::vector<fs::path> out;
    std::ifstream in(fstab);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string device, point, type;
        if (!(fields >> device >> point >> type) || device.front() == '#') continue;
        point = unescapeFstab(point);
        if (point.empty() || point.front() != '/' || point == "/" || type == "swap") continue;
        out.push_back(fs::path(point).lexically_normal());
    }
    return out;
}

// The record of media: a line for each target whose last good night was on a medium of its own,
// "<target>\t<mount point>", the newest last.
using MediaRecord = std::vector<std::pair<std::string, std::string>>;

// Targets the record keeps at most: the newest.
constexpr std::size_t kTargetsKept = 64;

MediaRecord readMediaRecord(int stateFolder) {
    MediaRecord out;
    if (stateFolder < 0) return out;
    const UniqueFd fd(::openat(stateFolder, kMediaRecord, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return out;
    std::string text;
    char buffer[4096];
    for (ssize_t n; text.size() < (1u << 20) && (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (const std::size_t tab = line.find('\t'); tab != std::string::npos)
            out.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    return out;
}

}  // namespace

TargetFinding checkTarget(char letter, int rootFolder, bool scheduled, int stateFolder, const fs::path& fstab) {
    TargetFinding finding;
    finding.target = driveRoot(letter);
    const UniqueFd target(::open(finding.target.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<FileIdentity> root = identityAt(rootFolder, "", AT_EMPTY_PATH);
    const std::optional<FileIdentity> top = target ? identityAt(target.get(), "", AT_EMPTY_PATH) : std::nullopt;
    if (!root || !top) return finding;  // the job's own steps say what is missing
    if (*top == *root) {
        finding.kind = TargetFinding::Kind::IsTheTree;
    } else if (within(target.get(), *root)) {
        finding.kind = TargetFinding::Kind::InTheTree;
    } else if (within(rootFolder, *top)) {
        finding.kind = TargetFinding::Kind::HoldsTheTree;
    }
    if (finding.kind != TargetFinding::Kind::None || !scheduled) return finding;
    const fs::path medium = mountPointOf(finding.target);
    for (const fs::path& point : fstabMountPoints(fstab)) {
        if (!isAtOrBelow(finding.target, point) || (isMountPoint(point) && isAtOrBelow(medium, point))) continue;
        finding.kind = TargetFinding::Kind::NoMedium;
        finding.mountPoint = point;
        finding.fromFstab = true;
        return finding;
    }
    for (const auto& [target, point] : readMediaRecord(stateFolder))
        if (target == finding.target.string() && point != medium.string()) {
            finding.kind = TargetFinding::Kind::NoMedium;
            finding.mountPoint = point;
        }
    return finding;
}

void rememberMedium(const fs::path& target, int stateFolder) {
    if (stateFolder < 0) return;
    const fs::path medium = mountPointOf(target);
    if (medium.empty() || target.string().find_first_of("\t\n") != std::string::npos ||
        medium.string().find_first_of("\t\n") != std::string::npos)
        return;
    // A target on the host's own disk needs no line (nothing to find out there), and one that is gone
    // none any more; the newest lines are kept.
    const MediaRecord before = readMediaRecord(stateFolder);
    MediaRecord record;
    for (const auto& entry : before) {
        struct stat st;
        if (entry.first != target.string() && ::stat(entry.first.c_str(), &st) == 0) record.push_back(entry);
    }
    if (medium != "/") record.emplace_back(target.string(), medium.string());
    if (record.size() > kTargetsKept) record.erase(record.begin(), record.end() - kTargetsKept);
    if (record == before) return;
    std::string text;
    for (const auto& [t, m] : record) text += t + "\t" + m + "\n";
    // Written apart and put in place whole: a record cut short would forget every medium.
    const std::string next = std::string(kMediaRecord) + ".new";
    ::unlinkat(stateFolder, next.c_str(), 0);
    UniqueFd fd(::openat(stateFolder, next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd || !writeFully(fd.get(), text) || ::fsync(fd.get()) != 0) {
        ::unlinkat(stateFolder, next.c_str(), 0);
        return;
    }
    fd.reset();
    if (::renameat(stateFolder, next.c_str(), stateFolder, kMediaRecord) == 0) ::fsync(stateFolder);
}

}  // namespace dos
