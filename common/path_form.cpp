/*
 * Tests a root path by its third character and, for a badly formed one, shows the message, records
 * it as the run's end and waits for a key.
 */
#include "common/path_form.h"

#include "common/run_report.h"
#include "common/traps.h"
#include "console/colours.h"
#include "console/console.h"

namespace tallowcap {

bool pathFormOk(const std::string& path) { return path.size() >= 3 && path[2] == '\\'; }

void showPathFormMessage(const std::string& path) {
    console::locate(23, 12);
    console::setColor(console::Colour::LightRed, console::Colour::Black);
    console::printLine("Enter the CORRECT format of the PATH, hit a key to continue.");
    const std::string plain = "The path " + path + " is not a full DOS path such as C:\\WC30.";
    console::plainLine(plain);
    // Noted before the wait, so a run that ends there already has its reason.
    noteRunEnd(kNoBackupWord, plain);
    console::waitKey();
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
}

}  // namespace tallowcap
