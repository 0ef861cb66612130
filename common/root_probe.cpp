/*
 * Builds the root directory's path from the run settings and creates an empty file in it.
 */
#include "common/root_probe.h"

#include "common/run_settings.h"
#include "platform/files.h"

namespace tallowcap {

std::string rootDirectoryName() { return runSettings.rootDrive + "\\" + runSettings.rootDir; }

void probeRootPath() { dos::createEmptyFile(rootDirectoryName() + "\\TEST.TMP"); }

}  // namespace tallowcap
