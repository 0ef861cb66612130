#include "common/scratch_files.h"

#include "common/run_settings.h"
#include "common/traps.h"
#include "platform/dos_error.h"
#include "platform/dos_text.h"
#include "platform/files.h"
#include "platform/interpreter.h"

namespace tallowcap {
namespace {

constexpr const char* kProbeFile = "TEST.TMP";
constexpr const char* kCaptureFile = "TEMP.@@@";
constexpr const char* kBatchFile = "TEMPWORK.BAT";
constexpr const char* kWordFile = "TEMP.$$$";

}  // namespace

std::string rootDirectoryName() { return g_runSettings.rootDrive + "\\" + g_runSettings.rootDir; }

void probeRootPath() { dos::createEmptyFile(rootDirectoryName() + "\\" + kProbeFile); }

std::string captureStartDirectoryLine() {
    dos::DirectoryLock lock;
    // At most a second; a lock that cannot be had leaves the capture to its own checks.
    (void)lock.take(".", 1000);
    trapped([] { dos::clearScratchName(kCaptureFile); });
    trapped([] { dos::runCommand(std::string("CD > ") + kCaptureFile); });
    const std::string line = trapped([] {
        const dos::MadeFile made = dos::madeFile(kCaptureFile);
        if (made.state == dos::MadeFile::State::None)
            throw dos::DosError(dos::kFileNotFound, std::string(kCaptureFile) + ": not made");
        if (made.state == dos::MadeFile::State::WriteFailed)
            throw dos::DosError(dos::kDiskFull, std::string(kCaptureFile) + ": not written");
        return dos::firstLineOf(made.bytes);
    });
    dos::removeMadeFile(kCaptureFile);
    return line;
}

void clearJobScratchFiles() {
    // The probe file is not part of the tree (a restore's confirmation made one too), and a probe
    // that is gone already is nothing lost.
    for (const char* name : {kProbeFile, kWordFile, kBatchFile}) {
        dos::removeMadeFile(name);
        dos::clearScratchName(name);
    }
}

void writeBatchFile(std::string_view text) {
    dos::writeWholeFile(kBatchFile, text);
    dos::trustBatchFile(kBatchFile);
}

std::string readResultWord() {
    // Never by the name, which someone could have pointed elsewhere since. A word the batch could
    // not write is a disk write error; no word at all is no success.
    const dos::MadeFile made = dos::madeFile(kWordFile);
    dos::removeMadeFile(kWordFile);
    switch (made.state) {
        case dos::MadeFile::State::Written:
            return dos::firstLineOf(made.bytes);
        case dos::MadeFile::State::WriteFailed:
            return "DSKFULL";
        case dos::MadeFile::State::None:
            break;
    }
    return "";
}

void removeJobScratchFiles() {
    for (const char* name : {kBatchFile, kWordFile}) {
        dos::removeMadeFile(name);
        try {
            dos::clearScratchName(name);
        } catch (const dos::DosError&) {}
    }
}

void sweepScratchFiles() { dos::removeMadeFiles(); }

}  // namespace tallowcap
