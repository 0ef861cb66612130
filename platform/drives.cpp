#include "platform/drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <system_error>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_text.h"
#include "platform/folder_names.h"

namespace fs = std::filesystem;

namespace dos {
namespace {

constexpr const char* kExample = "expected LETTER=DIRECTORY[,LETTER=DIRECTORY...], e.g. C=/srv/bbs,A=/media/usb";

// Links followed in one walk before it counts as a loop, as the kernel counts them.
constexpr int kMaxLinks = 40;

// A mapped drive: its folder by host path and held open, and its current directory by the DOS
// names it was entered by, by its real host names below the drive, and held open.
struct Drive {
    fs::path root;
    UniqueFd rootFolder;
    std::vector<std::string> names;     // as CD shows them: "WC30", "SUB"
    std::vector<std::string> physical;  // where they lead: the host names of real folders
    UniqueFd current;                   // the current directory; none when it could not be held
    explicit operator bool() const { return static_cast<bool>(rootFolder); }
};

struct DriveState {
    std::array<Drive, 26> drives;
    std::array<Drive, 26> stoodIn;  // a drive as it was before a stand-in took its place
    char current = 'C';
};

DriveState& driveState() {
    static DriveState s;
    return s;
}

int indexOf(char letter) { return upperAscii(letter) - 'A'; }

Drive* driveOf(char letter) {
    if (!isAsciiLetter(letter)) return nullptr;
    Drive& d = driveState().drives[indexOf(letter)];
    return d ? &d : nullptr;
}

UniqueFd openFolder(int at, const std::string& name) {
    return UniqueFd(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool isFolder(const struct stat& st) { return S_ISDIR(st.st_mode); }

// Splits a DOS directory text into components with DOS's rules: '\' and '/' separate, trailing
// blanks of a component do not count, empty components and "." vanish, ".." drops the previous
// component but never climbs above the top of the drive.
void appendComponents(std::vector<std::string>& parts, std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = text.size();
        std::string part(text.substr(start, end - start));
        while (!part.empty() && part.back() == ' ') part.pop_back();
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += '\\';
        out += n;
    }
    return out;
}

enum class WalkStatus { Ok, UnmappedDrive, MissingDirectory };
enum class MissingDirectories { Fail, Map };

// One step of a walk: a DOS component (matched ignoring case) or a component of a link's target
// (a host name, matched as it is).
struct Component {
    std::string name;
    bool fromDos;
};

struct Walk {
    WalkStatus status = WalkStatus::Ok;
    char drive = 'C';
    UniqueFd folder;                    // holds the leaf
    std::vector<std::string> physical;  // the folder's host names below the drive
    std::vector<std::string> dosNames;  // the host spellings of the DOS components
    std::string leaf = ".";
    bool exists = true;
};

// The host name a component has in the folder, by the one rule of folder_names.h, whatever case
// the DOS name is spelled in (DOS has one file where a Linux folder may hold several, and choosing
// by the spelling would let C:\WC30 and c:\wc30 name two folders within one job); a link's own
// component only as it is spelled.
std::optional<std::string> hostNameIn(int folder, const Component& c, Search search) {
    if (folder < 0) return std::nullopt;
    if (!c.fromDos) {
        struct stat st;
        if (::fstatat(folder, c.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        return c.name;
    }
    return spellingIn(folder, c.name, search);
}

// A link's target as components to walk next, and whether the walk starts again from the top of
// the drive (an absolute target, which must lie below the drive's folder). False when it leads out.
bool linkTarget(const Drive& drive, int folder, const std::string& link, std::deque<Component>& pending,
                bool& fromTop) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlinkat(folder, link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return false;
    target.resize(static_cast<size_t>(n));
    fs::path path = target;
    fromTop = path.is_absolute();
    if (fromTop) {
        path = path.lexically_normal();
        const fs::path below = path.lexically_relative(drive.root);
        if (below.empty() || *below.begin() == "..") return false;
        path = below;
    }
    std::vector<Component> parts;
    for (const fs::path& part : path)
        if (!part.empty() && part != ".") parts.push_back({part.string(), false});
    pending.insert(pending.begin(), parts.begin(), parts.end());
    return true;
}

// The one function that maps a DOS name to a host place. Everything else goes through it.
Walk walk(std::string_view dosPath, MissingDirectories missing, LastLink last, Search leafSearch = Search::Existing) {
    DriveState& s = driveState();
    Walk w;
    std::string_view rest = dosPath;
    w.drive = s.current;
    if (rest.size() >= 2 && isAsciiLetter(rest[0]) && rest[1] == ':') {
        w.drive = upperAscii(rest[0]);
        rest.remove_prefix(2);
    }
    const Drive* drive = driveOf(w.drive);
    if (drive == nullptr) {
        w.status = WalkStatus::UnmappedDrive;
        return w;
    }
    if (rest.find('\0') != std::string_view::npos) {
        w.status = WalkStatus::MissingDirectory;
        return w;
    }

    std::vector<std::string> parts;
    const bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    if (!absolute) parts = drive->names;
    appendComponents(parts, rest);

    // From the held current directory when the name stays below it, else from the top.
    std::size_t first = 0;
    const bool belowCurrent = !absolute && drive->current && parts.size() >= drive->names.size() &&
                              std::equal(drive->names.begin(), drive->names.end(), parts.begin());
    if (belowCurrent) {
        w.folder = drive->current.duplicate();
        w.physical = drive->physical;
        w.dosNames = drive->names;
        first = drive->names.size();
    } else {
        w.folder = drive->rootFolder.duplicate();
    }
    std::deque<Component> pending;
    for (std::size_t i = first; i < parts.size(); ++i) pending.push_back({parts[i], true});

    int links = 0;
    const auto fail = [&w] {
        w.status = WalkStatus::MissingDirectory;
        return std::move(w);
    };
    while (!pending.empty()) {
        const Component c = pending.front();
        pending.pop_front();
        const bool isLast = pending.empty();
        if (c.name == "..") {  // only a link's target climbs, and never out of the drive
            if (w.physical.empty()) return fail();
            w.physical.pop_back();
            w.folder = UniqueFd(::openat(w.folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!w.folder) return fail();
            continue;
        }
        std::optional<std::string> found = hostNameIn(w.folder.get(), c, isLast ? leafSearch : Search::Existing);
        if (!found) {
            if (!isLast && missing == MissingDirectories::Fail) return fail();
            // A name the system or a program is about to create: lower case, so the archiver's
            // case-sensitive matching (-xbackup.log) finds it.
            const std::string made = c.fromDos ? lowerAscii(c.name) : c.name;
            if (c.fromDos) w.dosNames.push_back(made);
            if (isLast) {
                w.leaf = made;
                w.exists = false;
                break;
            }
            w.physical.push_back(made);
            w.folder.reset();  // below here nothing exists yet
            continue;
        }
        struct stat st;
        if (::fstatat(w.folder.get(), found->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail();
        if (S_ISLNK(st.st_mode) && (!isLast || last == LastLink::Follow)) {
            bool fromTop = false;
            if (++links > kMaxLinks || !linkTarget(*drive, w.folder.get(), *found, pending, fromTop)) return fail();
            if (c.fromDos) w.dosNames.push_back(*found);
            if (fromTop) {
                w.folder = drive->rootFolder.duplicate();
                w.physical.clear();
            }
            // A link to a folder that is the last component names that folder.
            if (isLast && pending.empty()) {
                w.leaf = ".";
                break;
            }
            continue;
        }
        if (isLast) {
            if (c.fromDos) w.dosNames.push_back(*found);
            w.leaf = *found;
            break;
        }
        if (!isFolder(st)) return fail();  // a file used as a folder
        w.folder = openFolder(w.folder.get(), *found);
        if (!w.folder) return fail();
        w.physical.push_back(*found);
        if (c.fromDos) w.dosNames.push_back(*found);
    }
    return w;
}

fs::path hostPathOf(const Walk& w) {
    fs::path host = driveState().drives[indexOf(w.drive)].root;
    for (const std::string& name : w.physical) host /= name;
    if (w.leaf != ".") host /= w.leaf;
    return host;
}

HostName hostNameOf(Walk&& w) {
    HostName name;
    name.host = hostPathOf(w);
    name.folder = std::move(w.folder);
    name.leaf = std::move(w.leaf);
    name.exists = w.exists;
    return name;
}

[[noreturn]] void raiseFor(const Walk& w, std::string_view dosPath) {
    if (w.status == WalkStatus::UnmappedDrive)
        throw DosError(kPathNotFound, std::string(dosPath) + ": drive " + std::string(1, w.drive) + ": is not mapped");
    throw DosError(kPathNotFound, std::string(dosPath) + ": path not found");
}

bool isPrefixOf(const fs::path& root, const fs::path& p, size_t& depth) {
    auto r = root.begin();
    auto q = p.begin();
    depth = 0;
    for (; r != root.end(); ++r, ++q) {
        if (r->empty()) continue;  // the empty element a trailing slash leaves
        if (q == p.end() || *r != *q) return false;
        ++depth;
    }
    return true;
}

// The current directory of a drive: its names as given, and the folder they lead to held open
// (none when they lead nowhere: the names are kept, and lookups start from the top).
// Holds the folder a walk reached as the drive's current directory; false, and the drive's folder
// left as it was, when the walk reached no folder.
bool holdAsCurrent(Drive& d, Walk& w) {
    if (w.status != WalkStatus::Ok || !w.exists || !w.folder) return false;
    UniqueFd folder = w.leaf == "." ? std::move(w.folder) : openFolder(w.folder.get(), w.leaf);
    if (!folder) return false;
    if (w.leaf != ".") w.physical.push_back(w.leaf);
    d.physical = std::move(w.physical);
    d.current = std::move(folder);
    return true;
}

void enterDirectory(Drive& d, char letter, std::vector<std::string> names) {
    d.names = std::move(names);
    d.physical.clear();
    d.current.reset();
    Walk w = walk(DriveLetter(letter).below(joinNames(d.names)), MissingDirectories::Fail, LastLink::Follow);
    holdAsCurrent(d, w);
}

fs::path mappedDirectory(char letter, const std::string& dir, const fs::path& hostCwd) {
    fs::path p = dir;
    if (p.is_relative()) p = hostCwd / p;
    std::error_code ec;
    fs::path canonical = fs::canonical(p, ec);
    if (ec) {
        throw DriveConfigError("TALLOWCAP_DRIVES: drive " + std::string(1, letter) + ": is " + p.string() +
                               ", which does not exist");
    }
    if (!fs::is_directory(canonical, ec)) {
        throw DriveConfigError("TALLOWCAP_DRIVES: drive " + std::string(1, letter) + ": is " + p.string() +
                               ", which is not a directory");
    }
    return canonical;
}

void mapDrive(DriveState& s, char letter, const std::string& dir, const fs::path& hostCwd) {
    Drive& d = s.drives[indexOf(letter)];
    d.root = mappedDirectory(letter, dir, hostCwd);
    d.rootFolder = UniqueFd(::open(d.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!d.rootFolder)
        throw DriveConfigError("TALLOWCAP_DRIVES: drive " + std::string(1, letter) + ": is " + d.root.string() +
                               because(", which cannot be opened", errno));
}

// The start drive and directory: those of the mapped folder that holds the working directory
// (longest prefix). Outside every drive, C:\ when C: is mapped, else the top of the first mapped
// drive, so that relative names still land somewhere the user chose.
void setStartLocation(DriveState& s, const fs::path& hostCwd) {
    std::error_code ec;
    fs::path cwd = hostCwd.empty() ? fs::path() : fs::weakly_canonical(hostCwd, ec);
    if (ec) cwd = hostCwd;
    int best = -1;
    size_t bestDepth = 0;
    for (int i = 0; i < 26 && !cwd.empty(); ++i) {
        size_t depth = 0;
        if (s.drives[i] && isPrefixOf(s.drives[i].root, cwd, depth) && (best < 0 || depth > bestDepth)) {
            best = i;
            bestDepth = depth;
        }
    }
    std::vector<std::string> names;
    if (best >= 0) {
        for (const auto& part : cwd.lexically_relative(s.drives[best].root))
            if (!part.empty() && part != ".") names.push_back(part.string());
    } else {
        best = indexOf('C');
        for (int i = 0; i < 26 && !s.drives[best]; ++i) best = s.drives[i] ? i : best;
    }
    s.current = static_cast<char>('A' + best);
    for (int i = 0; i < 26; ++i)
        if (s.drives[i] && i != best) s.drives[i].current = s.drives[i].rootFolder.duplicate();
    // Held after the state is in place: holding walks the drive.
    s.drives[best].names = std::move(names);
}

}  // namespace

void configureDrives(const std::optional<std::string>& spec, const fs::path& hostCwd) {
    DriveState fresh;
    if (!spec) {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') {
            throw DriveConfigError("TALLOWCAP_DRIVES is not set and HOME is not set, so drive C: has no directory");
        }
        mapDrive(fresh, 'C', home, hostCwd);
    } else {
        if (trimBlanks(*spec).empty()) throw DriveConfigError(std::string("TALLOWCAP_DRIVES is empty; ") + kExample);
        std::string_view text = *spec;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find(',', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view entry = text.substr(start, end - start);
            size_t eq = entry.find('=');
            std::string letter =
                eq == std::string_view::npos ? std::string() : std::string(trimBlanks(entry.substr(0, eq)));
            std::string dir =
                eq == std::string_view::npos ? std::string() : std::string(trimBlanks(entry.substr(eq + 1)));
            if (letter.size() != 1 || !isAsciiLetter(letter[0]) || dir.empty()) {
                throw DriveConfigError("TALLOWCAP_DRIVES: '" + std::string(entry) + "' is not a drive mapping; " +
                                       kExample);
            }
            char drive = upperAscii(letter[0]);
            if (fresh.drives[indexOf(drive)]) {
                throw DriveConfigError("TALLOWCAP_DRIVES: drive " + std::string(1, drive) + ": is mapped twice");
            }
            mapDrive(fresh, drive, dir, hostCwd);
            start = end + 1;
        }
    }
    setStartLocation(fresh, hostCwd);
    driveState() = std::move(fresh);
    Drive& start = driveState().drives[indexOf(driveState().current)];
    enterDirectory(start, driveState().current, start.names);
}

void configureDrivesFromEnvironment() {
    std::error_code ec;
    // A working directory that was removed since is outside every drive.
    fs::path cwd = fs::current_path(ec);
    if (ec) cwd.clear();
    const char* spec = std::getenv("TALLOWCAP_DRIVES");
    configureDrives(spec ? std::optional<std::string>(spec) : std::nullopt, cwd);
}

std::optional<DriveLetter> DriveLetter::of(std::string_view text) {
    if (text.size() != 1 || !isAsciiLetter(text[0])) return std::nullopt;
    return DriveLetter(text[0]);
}

DriveLetter::DriveLetter(char letter) : letter_(upperAscii(letter)) {}

bool isDriveMapped(char letter) { return driveOf(letter) != nullptr; }

fs::path driveRoot(char letter) {
    const Drive* d = driveOf(letter);
    if (d == nullptr) throw DosError(kPathNotFound, "drive " + std::string(1, letter) + ": is not mapped");
    return d->root;
}

char currentDrive() { return driveState().current; }

std::string currentDirectory(char letter) {
    const Drive* d = driveOf(letter);
    return d ? joinNames(d->names) : std::string();
}

void setCurrentDrive(char letter) {
    if (!isDriveMapped(letter)) throw DosError(kPathNotFound, "drive " + std::string(1, letter) + ": is not mapped");
    driveState().current = upperAscii(letter);
}

void setCurrentDirectory(char letter, const std::string& dir) {
    Drive* d = driveOf(letter);
    if (d == nullptr) throw DosError(kPathNotFound, "drive " + std::string(1, letter) + ": is not mapped");
    std::vector<std::string> parts;
    appendComponents(parts, dir);
    enterDirectory(*d, upperAscii(letter), std::move(parts));
}

HostName locate(std::string_view dosPath, LastLink last) {
    Walk w = walk(dosPath, MissingDirectories::Fail, last);
    if (w.status != WalkStatus::Ok) raiseFor(w, dosPath);
    return hostNameOf(std::move(w));
}

HostName locateToMake(std::string_view dosPath) {
    Walk w = walk(dosPath, MissingDirectories::Fail, LastLink::Keep, Search::ToMake);
    if (w.status != WalkStatus::Ok) raiseFor(w, dosPath);
    return hostNameOf(std::move(w));
}

std::optional<HostName> tryLocate(std::string_view dosPath, LastLink last) {
    Walk w = walk(dosPath, MissingDirectories::Fail, last);
    if (w.status != WalkStatus::Ok) return std::nullopt;
    return hostNameOf(std::move(w));
}

HostName locateFolderOf(std::string_view dosPath) {
    // The folder is what the path names without its last component; a path that names a folder by
    // itself has no last component.
    std::string_view text = dosPath;
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const std::size_t cut = text.find_last_of("\\/:");
    const std::string_view leaf = cut == std::string_view::npos ? text : text.substr(cut + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") return locate(dosPath, LastLink::Follow);
    std::string folderPath(text.substr(0, cut == std::string_view::npos ? 0 : cut + 1));
    if (folderPath.empty()) folderPath = ".";
    HostName folder = locate(folderPath, LastLink::Follow);
    if (folder.leaf != ".") {
        folder.folder = openFolder(folder.folder.get(), folder.leaf);
        if (!folder.folder) throw DosError(kPathNotFound, std::string(dosPath) + ": path not found");
    }
    folder.leaf = upperAscii(leaf);
    folder.host /= folder.leaf;
    return folder;
}

std::optional<HostName> locateFolder(std::string_view dosPath) {
    std::optional<HostName> name = tryLocate(dosPath, LastLink::Follow);
    if (!name || !name->folder || !name->exists) return std::nullopt;
    if (name->leaf != ".") {
        name->folder = openFolder(name->folder.get(), name->leaf);
        if (!name->folder) return std::nullopt;
        name->leaf = ".";
    }
    return name;
}

std::optional<HostName> locateForProgram(std::string_view dosPath, LastLink last) {
    Walk w = walk(dosPath, MissingDirectories::Map, last);
    if (w.status != WalkStatus::Ok) return std::nullopt;
    return hostNameOf(std::move(w));
}

std::optional<FileIdentity> identityOf(const HostName& name, LastLink last) {
    if (!name.folder) return std::nullopt;
    struct stat st;
    const int flags = last == LastLink::Keep ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(name.folder.get(), name.leaf.c_str(), &st, flags) != 0) return std::nullopt;
    return identityOf(st);
}

std::optional<FileIdentity> folderIdentity(std::string_view dosPath) {
    std::optional<HostName> name = tryLocate(dosPath, LastLink::Follow);
    if (!name || !name->folder) return std::nullopt;
    struct stat st;
    if (::fstatat(name->folder.get(), name->leaf.c_str(), &st, 0) != 0 || !isFolder(st)) return std::nullopt;
    return identityOf(st);
}

CaseVariants caseVariants(std::string_view dosPath, Search search) {
    CaseVariants out;
    Walk w = walk(dosPath, MissingDirectories::Fail, LastLink::Keep, search);
    if (w.status != WalkStatus::Ok || w.leaf == "." || !w.folder) return out;
    // (Looked for to make, the leaf was found in its upper- or lower-case spelling, and so are the
    // others: no reading.)
    if (w.exists) out.names = spellingsIn(w.folder.get(), w.leaf);
    out.folder = std::move(w.folder);
    return out;
}

bool changeDirectory(std::string_view dosPath) {
    Walk w = walk(dosPath, MissingDirectories::Fail, LastLink::Follow);
    if (w.status == WalkStatus::UnmappedDrive) raiseFor(w, dosPath);
    Drive& d = driveState().drives[indexOf(w.drive)];
    if (!holdAsCurrent(d, w)) return false;
    d.names = std::move(w.dosNames);
    return true;
}

DriveStandIn::DriveStandIn(char letter, fs::path host, UniqueFd folder) : letter_(upperAscii(letter)) {
    DriveState& s = driveState();
    Drive& d = s.drives[indexOf(letter_)];
    s.stoodIn[indexOf(letter_)] = std::move(d);
    d = Drive{};
    d.root = std::move(host);
    d.rootFolder = std::move(folder);
    d.current = d.rootFolder.duplicate();
}

DriveStandIn::~DriveStandIn() {
    DriveState& s = driveState();
    s.drives[indexOf(letter_)] = std::move(s.stoodIn[indexOf(letter_)]);
}

}  // namespace dos
