#include "jobs/archiver.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <utility>

#include "common/run_settings.h"
#include "jobs/jobs.h"
#include "platform/backup_set.h"
#include "platform/command_line.h"
#include "platform/dos_text.h"

namespace tallowcap {
namespace {

using Type = dos::TreeItem::Type;

// A destination with a blank, a double quote or a '>' would reach the archiver as several
// arguments or as a redirection: such a path is quoted, with any double quote in it doubled.
std::string quotedIfNeeded(const std::string& argument) {
    if (argument.find_first_of(" \">") == std::string::npos) return argument;
    return dos::quoted(argument);
}

// What a switch of the backup's line does to the reading of the tree.
enum class Effect { None, Recurses, AnyType, Excludes, ExcludesList, Index, WorkFolder };

struct MeasuredSwitch {
    std::string_view text;
    bool takesValue;  // the text is followed by a value (-vv1440, -xbackup.log)
    Effect effect;
};

// The switches the measurements were made with. -x! is looked for before -x.
constexpr std::array<MeasuredSwitch, 12> kMeasured = {{
    {"-r", false, Effect::Recurses},
    {"-a1", false, Effect::AnyType},
    {"-vv", true, Effect::None},
    {"-b2", false, Effect::None},
    {"-i1", false, Effect::None},
    {"-js", false, Effect::None},
    {"-jt", false, Effect::None},
    {"-jm", false, Effect::None},
    {"-x!", true, Effect::ExcludesList},
    {"-x", true, Effect::Excludes},
    {"-ji", true, Effect::Index},
    {"-w", true, Effect::WorkFolder},
}};

// The file ARJ builds each volume in, in its work folder.
constexpr const char* kWorkFile = "ARJTEMP.$00";

constexpr std::array<std::pair<Type, Storing>, 7> kStoring = {{
    {Type::File, Storing::Stored},
    {Type::Folder, Storing::Stored},
    {Type::Fifo, Storing::Stored},
    {Type::Link, Storing::Stored},  // where linkComesBack says so
    {Type::Socket, Storing::NotStored},
    {Type::Device, Storing::NotRestored},
    {Type::Unknown, Storing::NotRestored},
}};

}  // namespace

VolumeHead volumeHeadOf(std::string_view start) {
    // The main header's two signature bytes, and at byte 8 its flags, where 0x04 says the archive
    // goes on in a next volume.
    const auto byte = [&start](std::size_t at) { return static_cast<unsigned char>(start[at]); };
    if (start.size() < kVolumeHeadBytes || byte(0) != 0x60 || byte(1) != 0xEA) return {};
    return {true, (byte(8) & 0x04) != 0};
}

std::vector<std::string> backupSwitches() {
    const RunSettings& s = g_runSettings;
    return {"-r",
            "-vv" + s.volumeSize,
            "-a1",
            "-b2",
            "-i1",
            "-js",
            "-jt",
            "-xbackup.log",
            "-x!" + s.rootDrive + "\\exclude.lst",
            "-ji" + s.rootDrive + "\\corbelix.idx",
            "-w" + s.rootDrive + "\\",
            "-jm"};
}

std::string firstVolume() {
    const std::string name = dos::volumeName(kSetStem, 0);
    const std::optional<dos::DriveLetter> drive = targetDrive();
    // A setting that is no letter goes into the line as it stands: the interpreter says what is wrong.
    return drive ? drive->below(name) : g_runSettings.targetDrive + ":\\" + name;
}

std::string testCommand() { return "arj t " + firstVolume() + " -v -y"; }

std::string backupCommand() {
    std::string line = "arj a " + firstVolume();
    for (const std::string& s : backupSwitches()) line += " " + s;
    return line;
}

std::string restoreCommand() {
    const RunSettings& s = g_runSettings;
    return "arj x -& -i1 -jycn -vv " + firstVolume() + " " + quotedIfNeeded(s.rootPath + "\\");
}

ArchiverReading readingOf(const std::vector<std::string>& switches) {
    ArchiverReading reading;
    bool recurses = false, anyType = false;
    for (const std::string& text : switches) {
        const auto known = std::find_if(kMeasured.begin(), kMeasured.end(), [&](const MeasuredSwitch& m) {
            return m.takesValue ? text.starts_with(m.text) : text == m.text;
        });
        if (known == kMeasured.end()) {
            reading.notMeasured.push_back(text);
            continue;
        }
        const std::string value = text.substr(known->text.size());
        switch (known->effect) {
            case Effect::None:
                break;
            case Effect::Recurses:
                recurses = true;
                break;
            case Effect::AnyType:
                anyType = true;
                break;
            case Effect::Excludes:
                reading.patterns.push_back(value);
                break;
            case Effect::ExcludesList:
                reading.lists.push_back(value);
                reading.ownFiles.push_back(value);
                break;
            case Effect::Index:
                reading.ownFiles.push_back(value);
                break;
            case Effect::WorkFolder:
                reading.ownFiles.push_back(value + (value.ends_with('\\') ? "" : "\\") + kWorkFile);
                break;
        }
    }
    if (!recurses) reading.notMeasured.push_back("without -r");
    if (!anyType) reading.notMeasured.push_back("without -a1");
    return reading;
}

Storing storingOf(Type type) {
    for (const auto& [t, storing] : kStoring)
        if (t == type) return storing;
    return Storing::NotRestored;
}

bool linkComesBack(std::string_view target) {
    if (target.empty() || target.front() == '/' || target.starts_with("./")) return false;
    int depth = 0;
    while (!target.empty()) {
        const std::size_t slash = target.find('/');
        const std::string_view part = target.substr(0, slash);
        target.remove_prefix(slash == std::string_view::npos ? target.size() : slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (depth == 0) return false;
            --depth;
        } else if (part.front() != '.') {
            ++depth;
        }
    }
    return true;
}

std::vector<Exclusion> exclusionsOf(const std::vector<std::string>& patterns) {
    std::vector<Exclusion> out;
    for (const std::string& text : patterns) {
        const std::string pattern = dos::trimSpaces(text);
        if (pattern.empty()) continue;
        const std::size_t slash = pattern.rfind('/');
        if (slash == std::string::npos)
            out.push_back({"", pattern});
        else
            out.push_back({pattern.substr(0, slash + 1), pattern.substr(slash + 1)});
    }
    return out;
}

bool namesMatch(const Exclusion& exclusion, std::string_view name) {
    return ::fnmatch(exclusion.names.c_str(), std::string(name).c_str(), 0) == 0;
}

std::optional<std::string> patternLeavingOut(std::string_view path) {
    if (path.empty() || path.find('\n') != std::string_view::npos) return std::nullopt;
    const std::size_t slash = path.rfind('/');
    std::string pattern(path.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
    const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    // A blank that begins a bare pattern is kept when quoted.
    if (pattern.empty() && name.front() == ' ') pattern += '\\';
    for (char c : name) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') pattern += '\\';
        pattern += c;
    }
    if (dos::isBlank(pattern.front()) || dos::isBlank(pattern.back())) return std::nullopt;
    return pattern;
}

}  // namespace tallowcap
