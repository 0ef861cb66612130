#pragma once
// The program's exit status: what a script or a scheduler learns of how the run ended. The manual
// page's EXIT STATUS table lists the same numbers.
namespace tallowcap::exit_status {

inline constexpr int kSuccess = 0;        // ARJ reported no error, or the user chose to leave
inline constexpr int kWarning = 1;        // ARJ's warning: a cancel, or a file not found
inline constexpr int kCouldNotStart = 2;  // no terminal, a bad drive map, no arj, a bad option
inline constexpr int kFatal = 3;          // ARJ's fatal error, or a job that could not report ARJ's outcome
inline constexpr int kDiskFull = 4;       // a full disk or a write error
inline constexpr int kBadCommand = 5;     // ARJ refused its command line, or the root path names no folder
inline constexpr int kNoMemory = 6;       // ARJ ran out of memory or was interrupted
inline constexpr int kEndedByError = 7;   // an error ended the run before any job (an invalid root directory)
inline constexpr int kAnotherJob = 8;     // another job was at work on the same root directory or drive

}  // namespace tallowcap::exit_status
