/*
 * Turns the state of a folder into plain values that a test can compare, for instance from before
 * and after a run. A directory error ends the walk and leaves what was gathered so far, so a
 * missing folder gives an empty result.
 */
#include "tests/support/tree_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/dos_text.h"

namespace fs = std::filesystem;

namespace testsupport {

std::map<std::string, std::string> treeImage(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        struct stat st {};
        // lstat looks at a link itself, not at its target. An entry that cannot be examined is
        // left out.
        if (::lstat(p.c_str(), &st) != 0) continue;
        std::string what;
        if (S_ISLNK(st.st_mode)) {
            what = "link " + fs::read_symlink(p).string();
        } else if (S_ISDIR(st.st_mode)) {
            what = "folder";  // its time changes whenever a file comes or goes inside it
        } else {
            // The time shows a rewrite with the same bytes. The mode is printed in decimal with
            // its type bits: a regular 0644 file gives 33188.
            what = "mode " + std::to_string(st.st_mode) + " mtime " + std::to_string(st.st_mtim.tv_sec) + "." +
                   std::to_string(st.st_mtim.tv_nsec) + " ";
            std::ifstream in(p, std::ios::binary);
            what.append(std::istreambuf_iterator<char>(in), {});
        }
        out[fs::relative(p, dir).string()] = what;
    }
    return out;
}

std::vector<std::string> scratchFilesIn(const fs::path& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const char* scratch : {"TEMPWORK.BAT", "TEMP.$$$", "TEMP.@@@", "TEST.TMP"})
            if (dos::sameIgnoringCase(name, scratch)) found.push_back(name);
    }
    // Directory order is unspecified; sorting lets a test compare with a fixed list.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace testsupport
