#include "platform/drives.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_text.h"

namespace fs = std::filesystem;

namespace dos {
namespace {

constexpr const char* kExample = "expected LETTER=DIRECTORY[,LETTER=DIRECTORY...], e.g. C=/srv/bbs,A=/media/usb";

struct DriveState {
    std::array<std::optional<fs::path>, 26> roots;
    std::array<std::string, 26> directories;  // per drive, "" at the top, else "WC30\SUB"
    char current = 'C';
};

DriveState& state() {
    static DriveState s;
    return s;
}

int indexOf(char letter) { return upperAscii(letter) - 'A'; }

bool nameExists(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

bool isDirectory(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every entry of dir equal to name ignoring case, in byte order.
std::vector<std::string> entriesLike(const fs::path& dir, const std::string& name) {
    std::vector<std::string> found;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        if (nameExists(dir / name)) found.push_back(name);  // a folder we may not list
        return found;
    }
    while (const dirent* e = ::readdir(d)) {
        std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (sameIgnoringCase(entry, name)) found.emplace_back(entry);
    }
    ::closedir(d);
    std::sort(found.begin(), found.end());
    return found;
}

// The host name of a DOS component inside dir: the first (in byte order) entry equal to it ignoring
// case, whatever case the DOS name is spelled in. DOS has one file where a Linux folder may hold
// several that differ only in case; choosing by the spelling would let C:\WC30 and c:\wc30 name two
// different folders within one job.
std::optional<std::string> findEntry(const fs::path& dir, const std::string& name) {
    std::vector<std::string> found = entriesLike(dir, name);
    if (found.empty()) return std::nullopt;
    return found.front();
}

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

enum class WalkStatus { ok, unmappedDrive, missingDirectory };
enum class MissingDirectories { fail, map };

struct Walk {
    WalkStatus status = WalkStatus::ok;
    char drive = 'C';
    fs::path host;
    std::vector<std::string> names;  // host names below the drive's directory
};

// The one function that maps a DOS name to a host path. Everything else goes through it.
Walk walk(std::string_view dosPath, MissingDirectories missing) {
    DriveState& s = state();
    Walk w;
    std::string_view rest = dosPath;
    w.drive = s.current;
    if (rest.size() >= 2 && isAsciiLetter(rest[0]) && rest[1] == ':') {
        w.drive = upperAscii(rest[0]);
        rest.remove_prefix(2);
    }
    const auto& root = s.roots[indexOf(w.drive)];
    if (!root) {
        w.status = WalkStatus::unmappedDrive;
        return w;
    }
    if (rest.find('\0') != std::string_view::npos) {
        w.status = WalkStatus::missingDirectory;
        return w;
    }

    std::vector<std::string> parts;
    bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    if (!absolute) appendComponents(parts, s.directories[indexOf(w.drive)]);
    appendComponents(parts, rest);

    w.host = *root;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::optional<std::string> found = findEntry(w.host, parts[i]);
        if (found && !last && !isDirectory(w.host / *found) && missing == MissingDirectories::fail) {
            w.status = WalkStatus::missingDirectory;
            return w;
        }
        if (!found) {
            if (!last && missing == MissingDirectories::fail) {
                w.status = WalkStatus::missingDirectory;
                return w;
            }
            // A name the system is about to create: lower case, so the archiver's case-sensitive
            // matching (-xbackup.log) finds it.
            found = lowerAscii(parts[i]);
        }
        w.host /= *found;
        w.names.push_back(*found);
    }
    return w;
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += '\\';
        out += n;
    }
    return out;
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

void setStartLocation(DriveState& s, const fs::path& hostCwd) {
    std::error_code ec;
    fs::path cwd = fs::weakly_canonical(hostCwd, ec);
    if (ec) cwd = hostCwd;
    int best = -1;
    size_t bestDepth = 0;
    for (int i = 0; i < 26; ++i) {
        size_t depth = 0;
        if (s.roots[i] && isPrefixOf(*s.roots[i], cwd, depth) && (best < 0 || depth > bestDepth)) {
            best = i;
            bestDepth = depth;
        }
    }
    if (best >= 0) {
        s.current = static_cast<char>('A' + best);
        std::vector<std::string> names;
        for (const auto& part : cwd.lexically_relative(*s.roots[best])) {
            if (!part.empty() && part != ".") names.push_back(part.string());
        }
        s.directories[best] = joinNames(names);
        return;
    }
    // Outside every drive: C:\ when C: is mapped, else the top of the first mapped drive, so that
    // relative names still land somewhere the user chose.
    s.current = 'C';
    if (!s.roots[indexOf('C')]) {
        for (int i = 0; i < 26; ++i) {
            if (s.roots[i]) {
                s.current = static_cast<char>('A' + i);
                break;
            }
        }
    }
}

}  // namespace

void configureDrives(const std::optional<std::string>& spec, const fs::path& hostCwd) {
    DriveState fresh;
    if (!spec) {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') {
            throw DriveConfigError("TALLOWCAP_DRIVES is not set and HOME is not set, so drive C: has no directory");
        }
        fresh.roots[indexOf('C')] = mappedDirectory('C', home, hostCwd);
    } else {
        if (trimBlanks(*spec).empty()) throw DriveConfigError(std::string("TALLOWCAP_DRIVES is empty; ") + kExample);
        std::string_view text = *spec;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find(',', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view entry = text.substr(start, end - start);
            size_t eq = entry.find('=');
            std::string letter = eq == std::string_view::npos ? std::string() : std::string(trimBlanks(entry.substr(0, eq)));
            std::string dir = eq == std::string_view::npos ? std::string() : std::string(trimBlanks(entry.substr(eq + 1)));
            if (letter.size() != 1 || !isAsciiLetter(letter[0]) || dir.empty()) {
                throw DriveConfigError("TALLOWCAP_DRIVES: '" + std::string(entry) + "' is not a drive mapping; " +
                                       kExample);
            }
            char drive = upperAscii(letter[0]);
            if (fresh.roots[indexOf(drive)]) {
                throw DriveConfigError("TALLOWCAP_DRIVES: drive " + std::string(1, drive) + ": is mapped twice");
            }
            fresh.roots[indexOf(drive)] = mappedDirectory(drive, dir, hostCwd);
            start = end + 1;
        }
    }
    setStartLocation(fresh, hostCwd);
    state() = std::move(fresh);
}

void configureDrivesFromEnvironment() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) throw DriveConfigError("cannot read the working directory: " + ec.message());
    const char* spec = std::getenv("TALLOWCAP_DRIVES");
    configureDrives(spec ? std::optional<std::string>(spec) : std::nullopt, cwd);
}

bool isDriveMapped(char letter) {
    return isAsciiLetter(letter) && state().roots[indexOf(letter)].has_value();
}

fs::path driveRoot(char letter) {
    if (!isDriveMapped(letter)) throw DosError(kPathNotFound, "drive " + std::string(1, letter) + ": is not mapped");
    return *state().roots[indexOf(letter)];
}

char currentDrive() { return state().current; }

std::string currentDirectory(char letter) {
    return isAsciiLetter(letter) ? state().directories[indexOf(letter)] : std::string();
}

void setCurrentDrive(char letter) {
    if (!isDriveMapped(letter)) throw DosError(kPathNotFound, "drive " + std::string(1, letter) + ": is not mapped");
    state().current = upperAscii(letter);
}

void setCurrentDirectory(char letter, const std::string& dir) {
    if (!isDriveMapped(letter)) throw DosError(kPathNotFound, "drive " + std::string(1, letter) + ": is not mapped");
    std::vector<std::string> parts;
    appendComponents(parts, dir);
    state().directories[indexOf(letter)] = joinNames(parts);
}

fs::path resolve(std::string_view dosPath) {
    Walk w = walk(dosPath, MissingDirectories::fail);
    switch (w.status) {
    case WalkStatus::ok:
        return w.host;
    case WalkStatus::unmappedDrive:
        throw DosError(kPathNotFound, std::string(dosPath) + ": drive " + std::string(1, w.drive) + ": is not mapped");
    case WalkStatus::missingDirectory:
        break;
    }
    throw DosError(kPathNotFound, std::string(dosPath) + ": path not found");
}

std::optional<fs::path> tryResolve(std::string_view dosPath) {
    Walk w = walk(dosPath, MissingDirectories::fail);
    if (w.status != WalkStatus::ok) return std::nullopt;
    return w.host;
}

fs::path resolveLenient(std::string_view dosPath) {
    Walk w = walk(dosPath, MissingDirectories::map);
    if (w.status == WalkStatus::unmappedDrive) {
        throw DosError(kPathNotFound, std::string(dosPath) + ": drive " + std::string(1, w.drive) + ": is not mapped");
    }
    return w.host;
}

std::vector<fs::path> caseVariants(std::string_view dosPath) {
    Walk w = walk(dosPath, MissingDirectories::fail);
    std::vector<fs::path> out;
    if (w.status != WalkStatus::ok || w.names.empty()) return out;
    const fs::path dir = w.host.parent_path();
    for (const std::string& name : entriesLike(dir, w.names.back())) out.push_back(dir / name);
    return out;
}

bool changeDirectory(std::string_view dosPath) {
    Walk w = walk(dosPath, MissingDirectories::fail);
    if (w.status == WalkStatus::unmappedDrive) {
        throw DosError(kPathNotFound, std::string(dosPath) + ": drive " + std::string(1, w.drive) + ": is not mapped");
    }
    if (w.status != WalkStatus::ok || !isDirectory(w.host)) return false;
    state().directories[indexOf(w.drive)] = joinNames(w.names);
    return true;
}

}  // namespace dos
