#pragma once
// The system's four scratch files, each made, read back and removed here and nowhere else:
//
//   TEST.TMP      the root-path probe, in the root directory: proves the directory exists and can
//                 take a file; a job removes it before the archiver runs.
//   TEMP.@@@      start-up's capture of the start directory (what "CD > TEMP.@@@" writes), in the
//                 start directory; read and removed at once.
//   TEMPWORK.BAT  the job's batch file, in the root directory, while the job runs.
//   TEMP.$$$      the result word the batch file echoes, in the root directory, until it is read.
//
// Each is made anew by the file layer, with no write access for others, and read back through the
// handle it was made with (platform/files.h); whatever is left of them when the program ends, by
// any end, goes with sweepScratchFiles.
#include <string>
#include <string_view>

namespace tallowcap {

// rootDrive + "\" + rootDir: the root directory by drive and directory part, as the probe, the
// job's lock and its landing check name it.
std::string rootDirectoryName();

// Creates and closes rootDrive + "\" + rootDir + "\TEST.TMP"; a failure raises its numbered error
// (76 path not found, 75 access error) to the armed trap.
void probeRootPath();

// Runs "CD > TEMP.@@@" in the current directory and returns the line CD wrote, read back through
// the handle its redirection made the file with; the file is gone afterwards. Raises 53 when no
// file was made, 61 when it could not be written. Two runs started in one directory at once would
// take each other's capture: the directory is locked meanwhile.
std::string captureStartDirectoryLine();

// In the current directory (the job's root directory): clears away the probe and any stale batch
// or word file, in the spellings the system uses; 75 when a folder stands at one of the names.
void clearJobScratchFiles();
// Writes TEMPWORK.BAT with exactly this text and trusts it as the one batch file to run.
void writeBatchFile(std::string_view text);
// The word the batch left in TEMP.$$$, read through the handle it was written with; "DSKFULL" for a
// word the batch could not write (a full disk), "" when it made none. TEMP.$$$ is gone afterwards.
std::string readResultWord();
// Removes the job's batch and word files, whatever stands at their names now (a restore may have
// put back an archived batch file there).
void removeJobScratchFiles();

// Every scratch file this run made that is still there as it was made: no end of the program
// leaves one behind.
void sweepScratchFiles();

}  // namespace tallowcap
