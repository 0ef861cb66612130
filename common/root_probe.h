#pragma once
// The root-path probe: proves that the root directory exists and can take a file.
namespace tallowcap {

// Creates and closes rootDrive + "\" + rootDir + "\TEST.TMP"; a failure raises its numbered error
// (76 path not found, 75 access error) to the armed trap.
void probeRootPath();

}  // namespace tallowcap
