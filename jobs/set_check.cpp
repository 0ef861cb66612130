// A new set proven whole before it counts: read back from the medium, every volume there and in
// its place in the chain, and ARJ's own test of the whole chain passing on what the medium gives back.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "common/run_settings.h"
#include "jobs/archiver.h"
#include "jobs/jobs.h"
#include "platform/backup_set.h"
#include "platform/dos_text.h"
#include "platform/interpreter.h"
#include "platform/unique_fd.h"

namespace tallowcap {
namespace {

std::string volumeName(int number) { return dos::volumeName(kSetStem, static_cast<std::size_t>(number)); }

std::string notWhole(const std::string& why) { return "The new set on " + targetName() + " is not whole: " + why; }

}  // namespace

std::optional<std::string> chainFault(const dos::SetMedium& medium, int first, bool last) {
    const std::vector<std::string> volumes = medium.volumes();
    if (volumes.empty()) return notWhole("it holds no volume.");
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const std::string& name = volumes[i];
        const std::string expected = volumeName(first + static_cast<int>(i));
        if (dos::upperAscii(name) != dos::upperAscii(expected)) return notWhole(expected + " is missing.");
        const VolumeHead head = volumeHeadOf(medium.readStart(name, kVolumeHeadBytes));
        if (!head.isVolume) return notWhole(name + " is no ARJ volume.");
        const bool lastHere = i + 1 == volumes.size();
        if (lastHere && last && head.goesOn)
            return notWhole(name + " says the set goes on in " + volumeName(first + static_cast<int>(i) + 1) +
                            ", which is missing.");
        if ((!lastHere || !last) && !head.goesOn)
            return notWhole(name + " ends the set, but the set goes on after it.");
    }
    return std::nullopt;
}

std::optional<std::string> archiverTestFault() {
    // ARJ's words go into a file of the job's own, read only to name the volume at fault.
    const dos::UniqueFd words(static_cast<int>(::memfd_create("tallowcap-test", MFD_CLOEXEC)));
    const std::optional<dos::ProgramExit> ended = dos::runProgramInto(testCommand(), words.get());
    if (!ended) return "ARJ could not be started to test the new set on " + targetName() + ".";
    if (ended->level == 0 && ended->signal == 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(words.get(), buffer, sizeof buffer, at);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    // The volume ARJ was reading when it first found something wrong (else the last it began).
    std::size_t fault = std::string::npos;
    for (const char* word : {"CRC error", "Bad header", "Can't", "Error", "error!"})
        fault = std::min(fault, text.find(word));
    const std::size_t before = fault == std::string::npos ? text.size() : fault;
    std::string volume;
    if (const std::size_t at = text.rfind("Processing archive: ", before); at != std::string::npos) {
        const std::size_t end = text.find_first_of("\r\n", at);
        const std::string path = text.substr(at + 20, end == std::string::npos ? std::string::npos : end - at - 20);
        volume = path.substr(path.find_last_of('/') + 1);
    }
    const std::string code = ended->signal != 0 ? "ended by a signal" : "exit code " + std::to_string(ended->level);
    return "ARJ's test of the new set read back from " + targetName() + " failed" +
           (volume.empty() ? "" : " in " + volume) + " (" + code + "); the set is not whole.";
}

}  // namespace tallowcap
