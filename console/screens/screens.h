#pragma once
// The ten stored screens, generated at build time from the pictures in this folder.
#include "console/screen_image.h"

namespace console::screens {

extern const ScreenImage handOver;
extern const ScreenImage completion;
extern const ScreenImage backupConfirmation;
extern const ScreenImage mainMenu;
extern const ScreenImage pathEntry;
extern const ScreenImage restoreConfirmation;
extern const ScreenImage restoreSource;
extern const ScreenImage credits;
extern const ScreenImage targetDrive;
extern const ScreenImage volumeSize;

}  // namespace console::screens
