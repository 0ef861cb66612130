#pragma once
// The root directory as the probe, the job's lock and its landing check name it, and the probe that
// proves it exists and can take a file.
#include <string>

namespace tallowcap {

// rootDrive + "\" + rootDir: the root directory by drive and directory part.
std::string rootDirectoryName();

// Creates and closes rootDrive + "\" + rootDir + "\TEST.TMP"; a failure raises its numbered error
// (76 path not found, 75 access error) to the armed trap.
void probeRootPath();

}  // namespace tallowcap
