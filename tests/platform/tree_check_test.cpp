/*
 * Builds small trees on disk from lines of text, runs dos::checkTree over them and compares its
 * finding, rendered as one string, with the text expected. makeTree lays out the tree, check opens
 * its root and hands the descriptor to the walk, and shown renders the finding. Tables drive most
 * of the cases: a walk without a reference time, the same walk as an unprivileged user, and a walk
 * with a reference time after something was changed.
 */
#include "platform/tree_check.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using Kind = dos::TreeFinding::Kind;

namespace {

// A small tree, one entry a line, paths below the root:
//   "MSGS/"                           a folder
//   "MSGS/AREA1.DAT"                  a file of one byte
//   "MSGS/LINK -> AREA1.DAT"          a symbolic link
//   "MSGS/COPY.DAT = MSGS/AREA1.DAT"  a second hard link of a file ("../X" is beside the root)
//   "MSGS/BIG.DAT +4294967296"        a sparse file of that size
//   "MSGS/LOCKED/ @000"               any of these, then that mode (given once the tree stands)
void makeTree(const fs::path& root, const std::vector<std::string>& lines) {
    fs::create_directories(root);
    std::vector<std::pair<fs::path, fs::perms>> modes;
    for (std::string line : lines) {
        // The mode stands last on its line, so it is cut off first and read as octal;
        // "MSGS/LOCKED/ @000" leaves "MSGS/LOCKED/" to the steps below.
        if (const std::size_t at = line.find(" @"); at != std::string::npos) {
            modes.emplace_back(root / line.substr(0, at), fs::perms(std::stoi(line.substr(at + 2), nullptr, 8)));
            line.resize(at);
        }
        std::string target;
        char how = 0;
        // The character after the blank tells the kind of entry, and how stays 0 when no mark is
        // found. For "MSGS/BIG.DAT +4294967296" the line shrinks to the path, how is '+' and
        // target holds the digits.
        for (const char* mark : {" -> ", " = ", " +"}) {
            if (const std::size_t at = line.find(mark); at != std::string::npos) {
                target = line.substr(at + std::string(mark).size());
                how = mark[1];
                line.resize(at);
            }
        }
        const fs::path path = root / line;
        fs::create_directories(path.parent_path());
        if (line.ends_with('/')) {
            fs::create_directories(path);
        } else if (how == '-') {
            fs::create_symlink(target, path);
        } else if (how == '=') {
            // A hard link needs an existing file, so a target no earlier line has made, such as
            // ../OUT.DAT, is made here. The target counts from the root, unlike that of a symbolic
            // link, which is stored as written.
            if (!fs::exists(root / target)) std::ofstream(root / target) << "x";
            fs::create_hard_link(root / target, path);
        } else {
            std::ofstream(path) << "x";
            if (how == '+') fs::resize_file(path, std::stoull(target));
        }
    }
    for (const auto& [path, mode] : modes) fs::permissions(path, mode);
}

std::string shown(const dos::TreeFinding& f) {
    // Indexed by the numeric value of Kind, so the names must stay in the order of that
    // enumeration.
    static const char* const kNames[] = {"None",     "Empty",       "Unreadable",   "SymbolicLink", "SecondHardLink",
                                         "TooLarge", "PathTooLong", "DotNameAtTop", "Changed"};
    const std::string name = kNames[static_cast<int>(f.kind)];
    return f.path.empty() ? name : name + " " + f.path;
}

std::string check(const fs::path& root, const dos::TreeRules& rules) {
    // O_PATH needs no read permission on the folder itself, so a root of mode 000 still opens and
    // the walk, not this open, reports it as "Unreadable".
    dos::UniqueFd folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return "(no root)";
    return shown(dos::checkTree(folder.get(), rules));
}

// The same, as user and group 65534 (nobody) in a child process: the tests run as root, who
// reads everything.
std::string checkAsNobody(const fs::path& root, const dos::TreeRules& rules) {
    int answer[2];
    if (::pipe(answer) != 0) return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        // Stays the answer if a step below fails, so that the test's comparison shows why. The
        // groups are given up before the user, since a process that is no longer root may not
        // change them.
        std::string text = "(could not become nobody)";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
            ::setresuid(65534, 65534, 65534) == 0)
            text = check(root, rules);
        const ssize_t written = ::write(answer[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(answer[1]);
    // Reading ends when the child exits, because the parent has closed its own copy of the writing
    // end. Draining the pipe before waitpid keeps the child from blocking on a full one.
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

struct TreeCase {
    const char* what;
    std::vector<std::string> tree;
    std::vector<std::string> excluded;
    // Counts toward the length limit together with the path below the root: MSGS/AREA1.DAT has 14
    // characters, so 497 gives 511 and is too long, while 496 gives 510 and passes.
    std::size_t rootHostLength;
    const char* finding;
};

// Matched in any case, but only at the top: backup.log there leaves the root "Empty", while
// MSGS/BACKUP.LOG counts as part of the tree.
const std::vector<std::string> kOwnNames = {"BACKUP.LOG", "TEMPWORK.BAT", "TEMP.$$$", "TEST.TMP"};

// "TEMP" and 51 levels of "ABCDEFGHI" below it: the first path of 512 bytes or more (514).
std::string deepPath(char separator) {
    // Each level adds 10 characters, so 50 levels reach 4 + 500 = 504, still under 512, and the
    // 51st reaches 514.
    std::string path = "TEMP";
    for (int i = 0; i < 51; ++i) path += separator + std::string("ABCDEFGHI");
    return path;
}

// A pattern without a slash also matches names below the top, and a folder excluded that way still
// has its entries walked. "TEMP/" excludes what is below TEMP but not TEMP itself, and "MSGS/L*"
// covers only entries directly in MSGS. One stored folder is enough for "None" instead of "Empty".
const TreeCase kRootCases[] = {
    {"nothing to report", {"MSGS/AREA1.DAT", "MSGS/SUB/", "top.txt", "backup.log"}, {"*.BAK"}, 20, "None"},
    {"an empty root", {}, {}, 20, "Empty"},
    {"own names in any case and excluded names only",
     {"backup.log", "TempWork.Bat", "OLD.BAK"},
     {"*.BAK"},
     20,
     "Empty"},
    {"an own name below the top is the tree's", {"MSGS/BACKUP.LOG"}, {}, 20, "None"},
    {"a folder excluded by name, its entries still stored", {"TEMP/X"}, {"TEMP"}, 20, "None"},
    {"a folder excluded by name and with all below it", {"TEMP/X"}, {" TEMP ", "TEMP/ "}, 20, "Empty"},
    {"a link", {"MSGS/AREA1.DAT", "MSGS/LINK -> AREA1.DAT"}, {}, 20, "SymbolicLink MSGS\\LINK"},
    {"a link to its own folder, not followed", {"LOOP -> ."}, {}, 20, "SymbolicLink LOOP"},
    {"an excluded link", {"MSGS/A.LNK -> nowhere"}, {"*.LNK"}, 20, "None"},
    {"a link below a folder excluded by name", {"MSGS/LINK -> x"}, {"MSGS"}, 20, "SymbolicLink MSGS\\LINK"},
    {"a link below a folder with all excluded", {"MSGS/LINK -> x"}, {"MSGS/"}, 20, "None"},
    {"a link matched in its folder", {"MSGS/LINK -> x"}, {"MSGS/L*"}, 20, "None"},
    {"a folder's pattern, not below it",
     {"MSGS/SUB/LINK -> x"},
     {"MSGS/L*", "MSGS/*"},
     20,
     "SymbolicLink MSGS\\SUB\\LINK"},
    {"a pattern's folder is matched as written",
     {"MSGS/LINK -> x"},
     {"M*/LINK", "msgs/LINK", "MSGS\\LINK"},
     20,
     "SymbolicLink MSGS\\LINK"},
    {"a quoted character", {"LINK -> x"}, {"LIN\\K"}, 20, "Empty"},
    {"a second hard link outside the tree", {"MSGS/AREA1.DAT = ../OUT.DAT"}, {}, 20, "None"},
    {"a second hard link excluded", {"MSGS/AREA1.DAT", "MSGS/AREA1.BAK = MSGS/AREA1.DAT"}, {"*.BAK"}, 20, "None"},
    {"a file of 4 GiB", {"MSGS/BIG.DAT +4294967296"}, {}, 20, "TooLarge MSGS\\BIG.DAT"},
    {"a file of 4 GiB less a byte", {"MSGS/BIG.DAT +4294967295"}, {}, 20, "None"},
    {"an excluded file of 4 GiB", {"MSGS/BIG.DAT +4294967296"}, {"MSGS/BIG.DAT"}, 20, "None"},
    {"a path at the limit", {"MSGS/AREA1.DAT"}, {}, 497, "PathTooLong MSGS\\AREA1.DAT"},
    {"a path a byte below the limit", {"MSGS/AREA1.DAT"}, {}, 496, "None"},
    // ARJ never ends on a name like these in the top of the folder it runs in, excluded or not.
    {"a dot name at the top", {"MSGS/AREA1.DAT", ".hidden"}, {}, 20, "DotNameAtTop .hidden"},
    {"an excluded dot name at the top", {".hidden"}, {".hidden"}, 20, "DotNameAtTop .hidden"},
    {"a dot name below the top", {"MSGS/.hidden"}, {}, 20, "None"},
};

TEST(TreeCheck, TheWalkBeforeTheArchiverReportsWhatItWouldNotStoreOrRestore) {
    for (const TreeCase& c : kRootCases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        makeTree(tmp / "root", c.tree);
        EXPECT_EQ(check(tmp / "root", {c.excluded, kOwnNames, c.rootHostLength, std::nullopt}), c.finding);
    }
}

// ARJ's walk breaks down at 512 bytes below the folder it runs in, in excluded folders too.
TEST(TreeCheck, APathOf512BytesIsTooLongEvenWhereAllIsExcluded) {
    TempDir tmp;
    makeTree(tmp / "root", {deepPath('/') + "/X"});
    // The folder whose path reaches 514 is named, not the X inside it; the pattern TEMP/ does not
    // keep the walk from going that far down.
    EXPECT_EQ(check(tmp / "root", {{"TEMP/"}, kOwnNames, 100, std::nullopt}), "PathTooLong " + deepPath('\\'));
}

// Which of two names in one folder the folder lists second (the walk meets them in that order).
std::string listedSecond(const fs::path& folder, const std::string& a, const std::string& b) {
    // The order in which a folder lists its entries is up to the file system, so it is read here
    // instead of assumed. Meeting one of the names first makes the other the answer.
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        if (e.path().filename() == a) return b;
        if (e.path().filename() == b) return a;
    }
    return "";
}

TEST(TreeCheck, ASecondHardLinkInsideTheTreeIsReportedAtTheNameMetSecond) {
    TempDir tmp;
    makeTree(tmp / "root", {"MSGS/AREA1.DAT", "MSGS/COPY.DAT = MSGS/AREA1.DAT", "MSGS/OTHER.DAT"});
    const std::string second = listedSecond(tmp / "root/MSGS", "AREA1.DAT", "COPY.DAT");
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(check(tmp / "root", {{}, kOwnNames, 20, std::nullopt}), "SecondHardLink MSGS\\" + second);
}

struct ReadingCase {
    const char* what;
    std::vector<std::string> tree;
    std::vector<std::string> excluded;
    const char* asNobody;
    const char* asRoot;  // who reads everything
};

// Mode 644 lets another user list a folder but not look up what is in it, so NOSEARCH is reported
// only when it holds an entry. A folder whose content is excluded altogether need not be readable.
const ReadingCase kReadingCases[] = {
    {"a folder of mode 000",
     {"MSGS/AREA1.DAT", "MSGS/LOCKED/X", "MSGS/LOCKED/ @000"},
     {},
     "Unreadable MSGS\\LOCKED",
     "None"},
    {"a folder of mode 644", {"MSGS/NOSEARCH/X", "MSGS/NOSEARCH/ @644"}, {}, "Unreadable MSGS\\NOSEARCH", "None"},
    {"an empty folder of mode 644", {"MSGS/NOSEARCH/ @644"}, {}, "None", "None"},
    {"a file nobody may read", {"MSGS/SECRET.DAT @600"}, {}, "Unreadable MSGS\\SECRET.DAT", "None"},
    {"an excluded file nobody may read", {"MSGS/SECRET.DAT @600"}, {"SECRET.DAT"}, "None", "None"},
    {"a folder of mode 000 with all below it excluded",
     {"MSGS/LOCKED/X", "MSGS/LOCKED/ @000"},
     {"MSGS/LOCKED/"},
     "None",
     "None"},
    {"the root itself", {"X", "./ @000"}, {}, "Unreadable", "None"},
};

TEST(TreeCheck, ForAnotherUserThanRootWhatItCannotReadIsUnreadable) {
    if (::geteuid() != 0) GTEST_SKIP() << "becoming another user takes root";
    for (const ReadingCase& c : kReadingCases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        // User 65534 must be able to search the temporary folder, or the open in check would fail
        // with "(no root)" before the walk starts.
        fs::permissions(tmp.path(), fs::perms(0755));
        makeTree(tmp / "root", c.tree);
        const dos::TreeRules rules{c.excluded, kOwnNames, 20, std::nullopt};
        EXPECT_EQ(checkAsNobody(tmp / "root", rules), c.asNobody);
        EXPECT_EQ(check(tmp / "root", rules), c.asRoot);
    }
}

// lstat gives a link's own time and not its target's. The change time is used because a program
// can set the modification time at will, but not this one.
timespec changeTimeOf(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_ctim;
}

bool later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// A change time later than every one of the tree's: a file beside the tree is written until its
// change time has moved past that of a file written after the tree (file times move in ticks).
timespec timeAfterTree(const TempDir& tmp) {
    tmp.writeFile("marker", "");
    const timespec made = changeTimeOf(tmp / "marker");
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        tmp.writeFile("probe", "");
        // Strictly later than the marker, hence than the whole tree, while a change made right
        // after this may still carry exactly the returned time.
        if (later(changeTimeOf(tmp / "probe"), made)) return changeTimeOf(tmp / "probe");
    }
    ADD_FAILURE() << "the file times did not move";
    return made;
}

struct ChangeCase {
    const char* what;
    void (*change)(const fs::path& root);
    const char* finding;
};

void append(const fs::path& file) { std::ofstream(file, std::ios::app) << "more"; }

// Making or moving a file changes its folder's time too, yet the file is the finding expected. In
// the removal case the folder is named, since nothing changed is left inside it.
const ChangeCase kChangeCases[] = {
    {"nothing changed; links and the rest are not looked at", [](const fs::path&) {}, "None"},
    {"a file written", [](const fs::path& root) { append(root / "MSGS/AREA1.DAT"); }, "Changed MSGS\\AREA1.DAT"},
    {"a file made", [](const fs::path& root) { append(root / "MSGS/SUB/NEW.DAT"); }, "Changed MSGS\\SUB\\NEW.DAT"},
    {"a file renamed", [](const fs::path& root) { fs::rename(root / "top.txt", root / "MSGS/top.txt"); },
     "Changed MSGS\\top.txt"},
    {"a file written and its time set back",
     [](const fs::path& root) {
         append(root / "MSGS/AREA1.DAT");
         // This sets the access and modification times, but the kernel moves the change time to
         // the present, so the write still shows.
         const timespec times[2] = {{978307200, 0}, {978307200, 0}};
         ::utimensat(AT_FDCWD, (root / "MSGS/AREA1.DAT").c_str(), times, 0);
     },
     "Changed MSGS\\AREA1.DAT"},
    {"the log written", [](const fs::path& root) { append(root / "backup.log"); }, "None"},
    // A file taken away leaves its folder changed; a folder swapped for a link, the link.
    {"a file removed", [](const fs::path& root) { fs::remove(root / "MSGS/SUB/KEEP.DAT"); }, "Changed MSGS\\SUB"},
    {"a folder swapped for a link",
     [](const fs::path& root) {
         fs::remove_all(root / "MSGS/SUB");
         fs::create_directory_symlink("/etc", root / "MSGS/SUB");
     },
     "Changed MSGS\\SUB"},
    {"an excluded file written", [](const fs::path& root) { append(root / "MSGS/OLD.BAK"); }, "None"},
};

TEST(TreeCheck, TheWalkAfterTheArchiverReportsAnEntryChangedMeanwhile) {
    for (const ChangeCase& c : kChangeCases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        // LINK and the pair B.DAT and B2.DAT would be findings in a walk without a reference time;
        // here they must go unreported, as the "None" of the first case shows.
        makeTree(tmp / "root", {"MSGS/AREA1.DAT", "MSGS/OLD.BAK", "MSGS/SUB/KEEP.DAT", "MSGS/LINK -> AREA1.DAT",
                                "MSGS/B.DAT", "MSGS/B2.DAT = MSGS/B.DAT", "top.txt", "backup.log"});
        const timespec since = timeAfterTree(tmp);
        c.change(tmp / "root");
        EXPECT_EQ(check(tmp / "root", {{"*.BAK"}, kOwnNames, 20, since}), c.finding);
    }
}

}  // namespace
