// Pieces the three confirmation screens and the path editor share.
#include "common/ellipsis.h"
#include "common/path_form.h"
#include "common/run_settings.h"
#include "common/scratch_files.h"
#include "common/traps.h"
#include "console/colours.h"
#include "console/console.h"
#include "jobs/jobs.h"

namespace tallowcap {

void printBracketField(int row, const std::string& value, const std::string& suffix) {
    // 78 cells fit centred on the row; a longer value keeps its end behind an ellipsis.
    const std::string shown = fitWithEllipsis(value, 78 - 2 - suffix.size());
    console::locate(row, centredColumn(shown.size() + suffix.size() + 2));
    console::setColor(console::Colour::LightCyan, console::Colour::Blue);
    console::printText("[");
    console::setColor(console::Colour::Yellow);
    console::printText(shown);
    if (!suffix.empty()) console::printText(suffix);
    console::setColor(console::Colour::LightCyan);
    console::printLine("]");
}

bool openConfirmation(const console::ScreenImage& screen, Trap trap, const char* resetTo) {
    console::clearScreen();
    console::paintScreen(screen, 0);
    trap == Trap::Unattended ? armUnattendedTrap() : armInteractiveTrap();
    trapped(probeRootPath);  // a probe failure is reported before the form
    if (pathFormOk(g_runSettings.rootPath)) return true;
    showPathFormMessage(g_runSettings.rootPath);
    g_runSettings.rootPath = resetTo;  // rootDrive and rootDir stay as they were
    return false;
}

}  // namespace tallowcap
