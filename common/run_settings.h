#pragma once
// The run settings every screen and job shares for the whole run. A restart keeps them.
#include <string>

namespace tallowcap {

struct RunSettings {
    std::string rootPath;     // the tree backed up or restored into, e.g. C:\WC30
    std::string rootDrive;    // e.g. C:
    std::string rootDir;      // e.g. WC30; empty at the top of a drive
    std::string targetDrive;  // one letter: backup target or restore source
    std::string volumeSize;   // "360", "720", "1200", "1440", "A", or "a" for AUTO
    std::string startDrive;   // e.g. C:
    std::string startDir;     // e.g. WORK\SUB; empty at the top of a drive
};

inline RunSettings g_runSettings;

}  // namespace tallowcap
