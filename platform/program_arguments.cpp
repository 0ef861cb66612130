#include "platform/program_arguments.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "platform/dos_text.h"
#include "platform/drives.h"

namespace fs = std::filesystem;

namespace dos {
namespace {

// The archiver builds each volume in this file of its work directory before it copies it out.
constexpr const char* kArchiverWorkFile = "ARJTEMP.$00";

// What the archiver may find at a name it opens: a regular file or a folder. A FIFO, a socket or a
// device would hang its open or hand it someone else's data.
bool usableByProgram(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

// A link at the named place is followed only to a folder inside the drive (the restore's
// destination, the work directory); a link to a file, or a file with a second hard link, would let
// whoever made it choose which file a program writes, so such a name reaches no program, and
// neither does a name that is no file or folder at all.
std::optional<HostName> placeFor(const std::string& dosPath) {
    std::optional<HostName> place = locateForProgram(dosPath, LastLink::Keep);
    if (!place || !place->exists || !place->folder || place->leaf == ".") return place;
    struct stat st;
    if (::fstatat(place->folder.get(), place->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return place;
    if (S_ISREG(st.st_mode) && st.st_nlink > 1) return std::nullopt;
    if (!S_ISLNK(st.st_mode)) return usableByProgram(st) ? std::move(place) : std::nullopt;
    std::optional<HostName> target = locateForProgram(dosPath, LastLink::Follow);
    if (!target || !target->exists || !target->folder) return std::nullopt;
    if (::fstatat(target->folder.get(), target->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return target;
}

struct Handed {
    std::string dosPath;  // upper-cased
    std::string host;
};

std::vector<Handed>& handedPlaces() {
    static std::vector<Handed> places;
    return places;
}

}  // namespace

HandedPlace::HandedPlace(std::string dosPath, std::string host) : dosPath_(upperAscii(dosPath)) {
    handedPlaces().push_back({dosPath_, std::move(host)});
}

HandedPlace::~HandedPlace() {
    auto& places = handedPlaces();
    const auto it =
        std::find_if(places.rbegin(), places.rend(), [this](const Handed& h) { return h.dosPath == dosPath_; });
    if (it != places.rend()) places.erase(std::next(it).base());
}

std::optional<std::string> handedPath(std::string_view dosPath) {
    const std::string key = upperAscii(dosPath);
    for (const Handed& h : handedPlaces())
        if (h.dosPath == key) return h.host;
    return std::nullopt;
}

HostArgument hostArgument(const std::string& argument) {
    const std::size_t colon = argument.find(":\\");
    if (colon == std::string::npos) return {HostArgument::Status::Ok, argument};
    if (colon == 0 || !isAsciiLetter(argument[colon - 1]) || !isDriveMapped(argument[colon - 1]))
        return {HostArgument::Status::NoDrive, {}};
    const std::size_t start = colon - 1;
    const std::string dosPath = argument.substr(start);
    if (std::optional<std::string> handed = handedPath(dosPath))
        return {HostArgument::Status::Ok, argument.substr(0, start) + *handed};
    const std::optional<HostName> place = placeFor(dosPath);
    if (!place) return {HostArgument::Status::Refused, {}};
    // The archiver's work file in the work directory it is given (-wC:\ and the like) is a file or
    // nothing.
    if (argument.compare(0, 2, "-w") == 0 && place->folder && place->leaf == ".") {
        struct stat st;
        if (::fstatat(place->folder.get(), kArchiverWorkFile, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
            return {HostArgument::Status::Refused, {}};
    }
    std::string host = place->host.string();
    if (dosPath.back() == '\\' && (host.empty() || host.back() != '/')) host += '/';
    return {HostArgument::Status::Ok, argument.substr(0, start) + host};
}

std::vector<std::string> matchingEveryCase(const std::string& argument) {
    std::vector<std::string> out{argument};
    if (argument.size() <= 2 || argument.compare(0, 2, "-x") != 0) return out;
    const std::string name = argument.substr(2);
    if (name.front() == '!' || name.find_first_of("/\\:*?") != std::string::npos) return out;
    for (const std::string& spelling : caseVariants(name).names)
        if (spelling != name) out.push_back("-x" + spelling);
    return out;
}

}  // namespace dos
