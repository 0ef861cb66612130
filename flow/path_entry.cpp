// The two entries of the path editor and what Enter and Esc lead to.
#include "common/defaults.h"
#include "common/path_form.h"
#include "common/run_settings.h"
#include "common/scratch_files.h"
#include "common/screen_chain.h"
#include "common/traps.h"
#include "console/colours.h"
#include "console/console.h"
#include "console/path_editor.h"
#include "console/screens/screens.h"
#include "platform/dos_text.h"

namespace tallowcap {
namespace {

enum class PathFlow { Menu, Restore };

// The editor of the path entry screen, the second half of that screen: it edits the run's root
// path in its field and leads on to the next screen of its flow.
Step editPath(int row, int column, int width, console::Colour foreground, console::Colour background,
              const std::string& initialText, PathFlow flow) {
    std::string& path = g_runSettings.rootPath;
    const console::PathEditEnd end = console::editPathField(row, column, width, static_cast<int>(foreground),
                                                            static_cast<int>(background), initialText, path);
    if (end == console::PathEditEnd::Escape) {
        path = kDefaultRootPath;
        console::setColor(console::Colour::White, console::Colour::Black);
        console::clearScreen();
        return next(mainMenu, path);
    }
    console::locate(std::nullopt, std::nullopt, 0, 7, 7);
    if (!pathFormOk(path)) {
        showPathFormMessage(path);
        return next(enterRootPath);
    }
    if (path.back() == '\\') path.back() = ' ';  // keeps its length: C:\ becomes "C: "
    g_runSettings.rootDrive = path.substr(0, 2);
    g_runSettings.rootDir = dos::trimSpaces(dos::upperAscii(path.substr(3)));
    armInteractiveTrap();
    trapped(probeRootPath);
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    if (flow == PathFlow::Menu) return next(mainMenu, path);
    return next(confirmRestore);
}

// The path entry screen: the picture, then its editor on the same screen.
Step enterPath(const char* initialText, PathFlow flow) {
    console::clearScreen();
    console::paintScreen(console::screens::pathEntry, 0);
    return editPath(13, 23, 35, console::Colour::BrightWhite, console::Colour::Magenta, initialText, flow);
}

}  // namespace

Step enterRootPath() { return enterPath(kInteractiveRootPath, PathFlow::Menu); }
Step enterRestorePath() { return enterPath(kDefaultRootPath, PathFlow::Restore); }

}  // namespace tallowcap
