#include "common/root_probe.h"

#include "common/run_settings.h"
#include "platform/files.h"

namespace tallowcap {

void probeRootPath() {
    dos::createEmptyFile(runSettings.rootDrive + "\\" + runSettings.rootDir + "\\TEST.TMP");
}

}  // namespace tallowcap
