// A backup's walks of its tree by ARJ 3.10's rules: what makes the whole set wrong, what is left out
// and named, and what counts as a change while ARJ reads the tree.
#include "jobs/tree_findings.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "platform/drives.h"
#include "tests/support/as_user.h"
#include "tests/support/session.h"
#include "tests/support/special_files.h"

namespace tallowcap {
namespace {

namespace fs = std::filesystem;
using testing::Session;

// A small tree, one entry a line, paths below the root:
//   "MSGS/"                           a folder
//   "MSGS/AREA1.DAT"                  a file of one byte
//   "MSGS/LINK -> AREA1.DAT"          a symbolic link
//   "MSGS/COPY.DAT = MSGS/AREA1.DAT"  a second hard link of a file ("../X" is beside the root)
//   "MSGS/BIG.DAT +4294967296"        a sparse file of that size
//   "MSGS/S |socket", "|fifo", "|device"
//   "MSGS/LOCKED/ @000"               any of these, then that mode (given once the tree stands)
void makeTree(const fs::path& root, const std::vector<std::string>& lines) {
    // The root is made even for an empty list, so that {} gives a folder that stands and holds
    // nothing.
    fs::create_directories(root);
    std::vector<std::pair<fs::path, fs::perms>> modes;
    for (std::string line : lines) {
        // The mode is cut off before the other marks are looked for, and the rest goes on as an
        // ordinary entry. "MSGS/SECRET.DAT @600" puts MSGS/SECRET.DAT with octal 600 in modes and
        // leaves "MSGS/SECRET.DAT", which the last branch below makes as a one-byte file.
        if (const std::size_t at = line.find(" @"); at != std::string::npos) {
            modes.emplace_back(root / line.substr(0, at), fs::perms(std::stoi(line.substr(at + 2), nullptr, 8)));
            line.resize(at);
        }
        std::string target;
        char how = 0;
        // The character after the mark's blank becomes the kind: '-', '=', '+' or '|'.
        // "MSGS/BIG.DAT +4294967296" gives how '+', target "4294967296" and the path
        // "MSGS/BIG.DAT". A mark takes just one blank with it, so "MSGS/TRAIL  -> /x", with two,
        // makes a link whose name ends in a blank.
        for (const char* mark : {" -> ", " = ", " +", " |"}) {
            if (const std::size_t at = line.find(mark); at != std::string::npos) {
                target = line.substr(at + std::string(mark).size());
                how = mark[1];
                line.resize(at);
            }
        }
        const fs::path path = root / line;
        // Parents are made as needed, so "MSGS/SUB/F" needs no entries for its folders, and a link
        // may come before the file it points to.
        fs::create_directories(path.parent_path());
        if (line.ends_with('/')) {
            fs::create_directories(path);
        } else if (how == '-') {
            fs::create_symlink(target, path);
        } else if (how == '=') {
            // A first link that is not in the tree yet is made here: "MSGS/AREA1.DAT = ../OUT.DAT"
            // needs no entry for OUT.DAT, which could not be listed as part of the tree. The
            // folder of the target has to exist already.
            if (!fs::exists(root / target)) std::ofstream(root / target) << "x";
            fs::create_hard_link(root / target, path);
        } else if (how == '|') {
            if (target == "socket") {
                // A failed ASSERT returns from makeTree alone, which is why the function has to
                // return void.
                ASSERT_TRUE(testsupport::makeSocket(path));
            }
            if (target == "fifo") ::mkfifo(path.c_str(), 0644);
            if (target == "device") ::mknod(path.c_str(), S_IFCHR | 0644, ::makedev(1, 3));
        } else {
            // The temporary stream is closed at the end of this statement, so the byte is on file
            // before resize_file sets the final size. Growing the file that way writes no data.
            std::ofstream(path) << "x";
            if (how == '+') fs::resize_file(path, std::stoull(target));
        }
    }
    // Modes come last so that no entry has to be made inside a folder that is already closed. "./
    // @000" passes through the folder branch without effect and then closes the root itself here.
    for (const auto& [path, mode] : modes) fs::permissions(path, mode);
}

// A job's settings for C:\WC30, with its exclusion list.
class TreeFindings : public ::testing::Test {
protected:
    // g_runSettings is global and outlives a test, so the job's values are written again before
    // each test body runs.
    void SetUp() override {
        g_runSettings.rootPath = "C:\\WC30";
        g_runSettings.rootDrive = "C:";
        g_runSettings.rootDir = "WC30";
        g_runSettings.targetDrive = "A";
        g_runSettings.volumeSize = "1440";
        fs::create_directories(wc30());
    }
    fs::path wc30() const { return session.c / "WC30"; }
    void exclude(const std::vector<std::string>& patterns) const {
        // Opening the stream empties the file, so a call replaces the former list and exclude({})
        // leaves an empty one. Patterns are written exactly as given: " TEMP " keeps its blanks,
        // which is what one of the cases is about.
        std::ofstream list(session.c / "exclude.lst");
        for (const std::string& p : patterns) list << p << "\n";
    }
    // The result is dereferenced at once, so C:\WC30 has to be there to be found. SetUp and
    // makeTree both create it.
    dos::HostName root() const { return *dos::locateFolder("C:\\WC30"); }
    // What the walk before ARJ says: its refusal, or each left-out line and each line of its list.
    std::vector<std::string> survey() const {
        // Flattens the survey into one list of strings, so that a table row can state the whole
        // outcome. A refusal stands alone: whatever else the survey holds is then not looked at.
        const TreeSurvey found = surveyTree(root());
        if (found.refusal) return {"refused: " + *found.refusal};
        std::vector<std::string> out = found.leftOut;
        // leaveOutList holds one name a line, each ended by '\n', the last one too; the step to
        // end + 1 relies on that. "MSGS/BIG.DAT\n" gives end 12, one "list: " line, then at 13,
        // which is the size and ends the loop.
        for (std::size_t at = 0; at < found.leaveOutList.size();) {
            const std::size_t end = found.leaveOutList.find('\n', at);
            out.push_back("list: " + found.leaveOutList.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }

    // GoogleTest builds a new fixture object for every test, so tests share no session; the cases
    // looped over within one test do.
    Session session;
};

// One row: a tree in makeTree's notation, the exclusion list, and what survey() must return. The
// comparison is ordered, with left-out lines before "list: " lines. No row expects more than one
// left-out line, so the order of the walk does not matter here; the tests with several findings
// sort them.
struct SurveyCase {
    const char* what;
    std::vector<std::string> tree;
    std::vector<std::string> excluded;
    std::vector<std::string> found;
};

// The rows pin down how patterns work. One without a slash is tried on names at every depth:
// "*.BAK" takes MSGS/AREA1.BAK. One with a folder takes names directly in that folder, so
// "MSGS/L*" takes MSGS/LINK but not MSGS/SUB/LINK. A slash at the end takes all below the folder,
// while the bare folder name leaves its entries in. Limits come as pairs: 4294967295 bytes are
// stored, 4294967296 are not.
const SurveyCase kSurveyCases[] = {
    {"nothing to report", {"MSGS/AREA1.DAT", "MSGS/SUB/", "top.txt", "backup.log"}, {"*.BAK"}, {}},
    {"an empty root", {}, {}, {"refused: The root directory C:\\WC30 holds nothing to back up."}},
    {"own names in any case and excluded names only",
     {"backup.log", "TempWork.Bat", "OLD.BAK"},
     {"*.BAK"},
     {"refused: The root directory C:\\WC30 holds nothing to back up."}},
    {"an own name below the top is the tree's", {"MSGS/BACKUP.LOG"}, {}, {}},
    {"the log's name is left out at every depth, as the backup's line says",
     {"MSGS/backup.log +4294967296", "MSGS/AREA1.DAT"},
     {},
     {}},
    {"a folder excluded by name, its entries still stored", {"TEMP/X"}, {"TEMP"}, {}},
    {"a folder excluded by name and with all below it",
     {"TEMP/X"},
     {" TEMP ", "TEMP/ "},
     {"refused: The root directory C:\\WC30 holds nothing to back up."}},
    // What comes back from ARJ's restore is stored.
    {"links that come back: beside, below, to a folder, dangling, to the folder itself",
     {"MSGS/AREA1.DAT", "MSGS/LINK -> AREA1.DAT", "MSGS/DOWN -> SUB/F", "MSGS/SUB/F", "DIR.LNK -> MSGS",
      "MSGS/GONE -> nowhere", "LOOP -> ."},
     {},
     {}},
    {"hard links, in one folder and across folders",
     {"MSGS/AREA1.DAT", "MSGS/COPY.DAT = MSGS/AREA1.DAT", "FILES/THIRD.DAT = MSGS/AREA1.DAT"},
     {},
     {}},
    {"a second hard link outside the tree", {"MSGS/AREA1.DAT = ../OUT.DAT"}, {}, {}},
    {"a second hard link excluded", {"MSGS/AREA1.DAT", "MSGS/AREA1.BAK = MSGS/AREA1.DAT"}, {"*.BAK"}, {}},
    {"a FIFO", {"MSGS/PIPE |fifo"}, {}, {}},
    // What does not is left out, and named.
    {"a socket, which ARJ leaves out itself",
     {"MSGS/AREA1.DAT", "MSGS/NODE.SOCK |socket"},
     {},
     {"C:\\WC30\\MSGS\\NODE.SOCK is a socket, which ARJ 3.10 does not store; it is left out of the set."}},
    {"a file of 4 GiB",
     {"MSGS/BIG.DAT +4294967296", "MSGS/AREA1.DAT"},
     {},
     {"C:\\WC30\\MSGS\\BIG.DAT is 4 GiB or larger, which ARJ 3.10 cannot store; it is left out of the set.",
      "list: MSGS/BIG.DAT"}},
    {"a file of 4 GiB less a byte", {"MSGS/BIG.DAT +4294967295"}, {}, {}},
    {"an excluded file of 4 GiB", {"MSGS/BIG.DAT +4294967296", "MSGS/AREA1.DAT"}, {"MSGS/BIG.DAT"}, {}},
    {"a name with wildcards is quoted in the list",
     {"MSGS/A*[1]?.LNK -> /x", "MSGS/AREA1.DAT"},
     {},
     {"C:\\WC30\\MSGS\\A*[1]?.LNK is a symbolic link to /x, which ARJ 3.10 cannot restore; it is left out of the "
      "set.",
      "list: MSGS/A\\*\\[1\\]\\?.LNK"}},
    {"nothing left once the leave-outs are out",
     {"ABS -> /etc"},
     {},
     {"refused: The root directory C:\\WC30 holds nothing to back up."}},
    {"a leave-out whose name no line can give",
     {"MSGS/TRAIL  -> /x", "MSGS/AREA1.DAT"},
     {},
     {"refused: C:\\WC30\\MSGS\\TRAIL  cannot be stored by ARJ 3.10, nor be left out by its name (a line break in "
      "it, or blanks at its ends); rename it or move it out of the tree."}},
    // Exclusions are ARJ's: what they take is not looked at.
    {"an excluded link", {"MSGS/A.LNK -> /nowhere", "MSGS/AREA1.DAT"}, {"*.LNK"}, {}},
    {"a link below a folder excluded by name",
     {"MSGS/LINK -> /x", "AREA1.DAT"},
     {"MSGS"},
     {"C:\\WC30\\MSGS\\LINK is a symbolic link to /x, which ARJ 3.10 cannot restore; it is left out of the set.",
      "list: MSGS/LINK"}},
    {"a link below a folder with all excluded", {"MSGS/LINK -> /x", "AREA1.DAT"}, {"MSGS/"}, {}},
    {"a link matched in its folder", {"MSGS/LINK -> /x", "AREA1.DAT"}, {"MSGS/L*"}, {}},
    {"a folder's pattern, not below it",
     {"MSGS/SUB/LINK -> /x", "AREA1.DAT"},
     {"MSGS/L*", "MSGS/*"},
     {"C:\\WC30\\MSGS\\SUB\\LINK is a symbolic link to /x, which ARJ 3.10 cannot restore; it is left out of the "
      "set.",
      "list: MSGS/SUB/LINK"}},
    {"a pattern's folder is matched as written",
     {"MSGS/LINK -> /x", "AREA1.DAT"},
     {"M*/LINK", "msgs/LINK", "MSGS\\LINK"},
     {"C:\\WC30\\MSGS\\LINK is a symbolic link to /x, which ARJ 3.10 cannot restore; it is left out of the set.",
      "list: MSGS/LINK"}},
    {"a quoted character", {"LINK -> /x", "AREA1.DAT"}, {"LIN\\K"}, {}},
    // ARJ never ends on a name like these in the top of the folder it runs in, excluded or not.
    {"a dot name at the top",
     {"MSGS/AREA1.DAT", ".hidden"},
     {},
     {"refused: C:\\WC30\\.hidden starts with a dot, which keeps ARJ 3.10 from ever ending; move it below the "
      "top."}},
    {"an excluded dot name at the top",
     {".hidden"},
     {".hidden"},
     {"refused: C:\\WC30\\.hidden starts with a dot, which keeps ARJ 3.10 from ever ending; move it below the "
      "top."}},
    {"a dot name below the top", {"MSGS/.hidden"}, {}, {}},
};

// The rows share one session, so the tree is wiped and the exclusion list rewritten for each.
// EXPECT_EQ lets the later rows run after a failure, and SCOPED_TRACE tells which row it was.
TEST_F(TreeFindings, TheWalkBeforeArjRefusesWhatMakesTheSetWrongAndLeavesOutWhatDoesNotComeBack) {
    for (const SurveyCase& c : kSurveyCases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(wc30());
        makeTree(wc30(), c.tree);
        exclude(c.excluded);
        EXPECT_EQ(survey(), c.found);
    }
}

TEST_F(TreeFindings, LinksThatDoNotComeBackAreEachLeftOutAndNamed) {
    // Three of the four links are expected back as left out: an absolute target, one that starts
    // with "../" and one that starts with "./". FILES/DOWN is the counterexample: its ".." comes
    // after a folder name, so it is stored and must not appear.
    makeTree(wc30(), {"MSGS/AREA1.DAT", "MSGS/ABS -> /etc/hostname", "FILES/UP -> ../MSGS/AREA1.DAT",
                      "FILES/HERE -> ./X", "FILES/DOWN -> SUB/../X"});
    exclude({});
    std::vector<std::string> found = survey();
    // Sorting frees the test from the order of the walk. The left-out lines still come first,
    // since 'C' sorts before 'l'.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found,
              (std::vector<std::string>{
                  "C:\\WC30\\FILES\\HERE is a symbolic link to ./X, which ARJ 3.10 cannot restore; it is left out of "
                  "the set.",
                  "C:\\WC30\\FILES\\UP is a symbolic link to ../MSGS/AREA1.DAT, which ARJ 3.10 cannot restore; it is "
                  "left out of the set.",
                  "C:\\WC30\\MSGS\\ABS is a symbolic link to /etc/hostname, which ARJ 3.10 cannot restore; it is left "
                  "out of the set.",
                  "list: FILES/HERE", "list: FILES/UP", "list: MSGS/ABS"}));
}

// ARJ can leave out a name at the top only by the bare name, which takes it at every depth: what
// else it takes is named too.
TEST_F(TreeFindings, ALeaveOutAtTheTopNamesWhatElseItsBareNameTakes) {
    // MSGS/DATA is a file and FILES/DATA a folder of the same name as the link, so both go with
    // it; FILES/DATA/X gets no line of its own. FILES/DATA.OLD shows that the whole name has to
    // match.
    makeTree(wc30(), {"DATA -> /srv/data", "MSGS/DATA", "MSGS/AREA1.DAT", "FILES/DATA/X", "FILES/DATA.OLD"});
    exclude({});
    std::vector<std::string> found = survey();
    // Fatal, because front() and begin() + 1 below need at least one line.
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(),
              "C:\\WC30\\DATA is a symbolic link to /srv/data, which ARJ 3.10 cannot restore; it is left out of the "
              "set.");
    // The first line stays where it is: the link itself must be named before what goes with it.
    // The order of the others is left open.
    std::sort(found.begin() + 1, found.end());
    EXPECT_EQ(std::vector<std::string>(found.begin() + 1, found.end()),
              (std::vector<std::string>{
                  "C:\\WC30\\FILES\\DATA is left out of the set too: ARJ 3.10 can leave out C:\\WC30\\DATA only by its "
                  "name, at every depth.",
                  "C:\\WC30\\MSGS\\DATA is left out of the set too: ARJ 3.10 can leave out C:\\WC30\\DATA only by its "
                  "name, at every depth.",
                  "list: DATA"}));
}

TEST_F(TreeFindings, ADeviceIsLeftOut) {
    // The device is made first and directly, so that a refused mknod can skip the test. SetUp has
    // already made the root, and makeTree adds to it without clearing it.
    if (::mknod((wc30() / "DEV").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) != 0) GTEST_SKIP() << "no mknod here";
    makeTree(wc30(), {"MSGS/AREA1.DAT"});
    exclude({});
    EXPECT_EQ(survey(), (std::vector<std::string>{"C:\\WC30\\DEV is a device, which ARJ 3.10 restores for root alone; "
                                                  "it is left out of the set.",
                                                  "list: DEV"}));
}

// ARJ's walk breaks down at 512 bytes below the folder it runs in, in excluded folders too, and its
// restore where the root's host path, a '/' and the stored path reach 512.
TEST_F(TreeFindings, APathOf512BytesWithTheRootsHostPathIsTooLong) {
    // The sum under test is rootLength + 1 + length. A length of 511 - rootLength brings it to
    // exactly 512, which is refused; 510 - rootLength brings it to 511, which passes.
    const std::size_t rootLength = root().host.string().size();
    // Keeps the unsigned subtractions below from wrapping, and leaves at least 211 bytes for the
    // path, enough for one folder of 200 and a file.
    ASSERT_LT(rootLength, 300u);
    for (const auto& [length, refused] : {std::pair<std::size_t, bool>{511 - rootLength, true},
                                          std::pair<std::size_t, bool>{510 - rootLength, false}}) {
        SCOPED_TRACE(length);
        // The longer path of the first round has to go, or it would be refused again in the
        // second.
        fs::remove_all(wc30());
        // Folders of 200 bytes, then a file: a path of `length` bytes below the root.
        std::string path;
        while (path.size() + 201 < length) path += std::string(200, 'D') + "/";
        // The loop stops with 1 to 201 bytes to fill, so the file's name is neither empty nor over
        // the usual 255 byte limit. For a length of 471 there are two folders with their slashes,
        // 402 bytes, and 69 times 'F'.
        path += std::string(length - path.size(), 'F');
        makeTree(wc30(), {path});
        exclude({});
        std::string shown = "C:\\WC30\\" + path;
        std::replace(shown.begin(), shown.end(), '/', '\\');
        EXPECT_EQ(survey(), refused ? std::vector<std::string>{"refused: " + shown +
                                                               " has a path too long for ARJ 3.10 to store and "
                                                               "restore (512 bytes)."}
                                    : std::vector<std::string>{});
    }
}

// ARJ's walk breaks down at 512 bytes below the folder it runs in, in excluded folders too.
TEST_F(TreeFindings, APathOf512BytesBelowTheRootIsTooLongEvenWhereAllIsExcluded) {
    // "TEMP" and 51 levels of "ABCDEFGHI" below it: the first path of 512 bytes or more (514).
    std::string path = "TEMP";
    // Each level adds 10 bytes: 4 + 50 * 10 = 504 is still short enough, 4 + 51 * 10 = 514 is not.
    // The refusal must therefore name this folder and not the X below it.
    for (int i = 0; i < 51; ++i) path += "/ABCDEFGHI";
    // AREA1.DAT gives the set something to hold; without it the refusal could as well be that
    // there is nothing to back up.
    makeTree(wc30(), {path + "/X", "AREA1.DAT"});
    exclude({"TEMP/"});
    std::string shown = "C:\\WC30\\" + path;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    EXPECT_EQ(survey(),
              std::vector<std::string>{"refused: " + shown +
                                       " has a path too long for ARJ 3.10 to store and restore (512 bytes)."});
}

// As user and group 65534 (nobody): the tests run as root, who reads everything.
std::vector<std::string> surveyAsNobody(const std::function<std::vector<std::string>()>& survey) {
    // The survey is handed over uncalled, so that it runs as the other user and not here. Its
    // lines come back as one text, which is split again below; an empty text gives an empty list,
    // the same as "nothing to report".
    const std::string text = testsupport::linesAsUser(65534, survey);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Only the outcome for nobody is stated, because root must find nothing to report in any of these
// trees.
struct ReadingCase {
    const char* what;
    std::vector<std::string> tree;
    std::vector<std::string> excluded;
    std::vector<std::string> asNobody;
};

// Mode 000 keeps a folder from being listed. Mode 644 lets others list the names but not reach the
// entries, so it matters just when the folder holds something. An unreadable folder refuses the
// whole set, while an unreadable file is merely left out. Exclusions come before both: what they
// take need not be readable.
const ReadingCase kReadingCases[] = {
    {"a folder of mode 000",
     {"MSGS/AREA1.DAT", "MSGS/LOCKED/X", "MSGS/LOCKED/ @000"},
     {},
     {"refused: C:\\WC30\\MSGS\\LOCKED cannot be read, so ARJ would leave out what it holds."}},
    {"a folder of mode 644",
     {"MSGS/NOSEARCH/X", "MSGS/NOSEARCH/ @644"},
     {},
     {"refused: C:\\WC30\\MSGS\\NOSEARCH cannot be read, so ARJ would leave out what it holds."}},
    {"an empty folder of mode 644", {"MSGS/NOSEARCH/ @644"}, {}, {}},
    {"a file nobody may read",
     {"MSGS/SECRET.DAT @600", "MSGS/AREA1.DAT"},
     {},
     {"C:\\WC30\\MSGS\\SECRET.DAT cannot be read by the job's user; it is left out of the set.",
      "list: MSGS/SECRET.DAT"}},
    {"an excluded file nobody may read", {"MSGS/SECRET.DAT @600", "MSGS/AREA1.DAT"}, {"SECRET.DAT"}, {}},
    {"a folder of mode 000 with all below it excluded",
     {"MSGS/LOCKED/X", "MSGS/LOCKED/ @000", "AREA1.DAT"},
     {"MSGS/LOCKED/"},
     {}},
    {"the root itself",
     {"X", "./ @000"},
     {},
     {"refused: C:\\WC30 cannot be read, so ARJ would leave out what it holds."}},
};

TEST_F(TreeFindings, ForAnotherUserThanRootWhatItCannotReadIsRefusedOrLeftOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "becoming another user takes root";
    // Nobody has to pass through this folder to reach the tree; 0755 gives others the right to.
    fs::permissions(session.root, fs::perms(0755));
    for (const ReadingCase& c : kReadingCases) {
        SCOPED_TRACE(c.what);
        fs::permissions(wc30(), fs::perms(0755));
        fs::remove_all(wc30());
        makeTree(wc30(), c.tree);
        exclude(c.excluded);
        // The same tree is surveyed twice. The second run, as root, shows that the findings come
        // from the user's rights and not from the tree itself.
        EXPECT_EQ(surveyAsNobody([this] { return survey(); }), c.asNobody);
        EXPECT_EQ(survey(), std::vector<std::string>{}) << "root reads everything";
    }
    // The table's last row closes the root with mode 000 and no makeTree follows it, so the folder
    // is opened again here.
    fs::permissions(wc30(), fs::perms(0755));
}

timespec changeTimeOf(const fs::path& path) {
    // lstat gives a symbolic link's own times and not those of its target. The struct starts
    // zeroed, so a path that cannot be looked up yields time 0.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_ctim;
}

bool later(const timespec& a, const timespec& b) {
    // Nanoseconds count only when the seconds are equal. Equal times are not later, which is what
    // keeps the loop in timeAfterTree going within one tick.
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// A change time later than every one of the tree's: a file beside the tree is written until its
// change time has moved past that of a file written after the tree (file times move in ticks).
timespec timeAfterTree(const fs::path& beside) {
    // Opening the stream creates or empties the marker and so stamps it with the present time.
    // makeTree has returned by then, so nothing in the tree is newer.
    std::ofstream(beside / "marker").flush();
    const timespec made = changeTimeOf(beside / "marker");
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        // Writing the probe anew gives it a fresh change time on each turn. Once that is past the
        // marker's, the whole tree lies strictly before the returned time, while a change made
        // straight afterwards may still carry exactly that time.
        std::ofstream(beside / "probe") << "x";
        if (later(changeTimeOf(beside / "probe"), made)) return changeTimeOf(beside / "probe");
    }
    // ADD_FAILURE records the failure without returning, so it can be used in a function that
    // returns a value.
    ADD_FAILURE() << "the file times did not move";
    return made;
}

struct ChangeCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture; they get the root as
    // their argument.
    void (*change)(const fs::path& root);
    const char* name;  // "" for none
    // Whether the stored names differ from the first walk's. Writing to a file leaves this false;
    // making, removing or renaming a stored one sets it.
    bool namesChanged;
};

// Append mode also creates a file that is not there, so this serves both for writing to a file and
// for making one.
void append(const fs::path& file) { std::ofstream(file, std::ios::app) << "more"; }

// A moved file is named at its new place. Where the changed name is gone or now excluded, its
// folder is named instead. A folder's change time alone cannot settle that, because excluded files
// that come and go move it too; the names found before have to be compared.
const ChangeCase kChangeCases[] = {
    {"nothing changed; links and the rest are not looked at", [](const fs::path&) {}, "", false},
    {"a file written", [](const fs::path& root) { append(root / "MSGS/AREA1.DAT"); }, "C:\\WC30\\MSGS\\AREA1.DAT",
     false},
    {"a file made", [](const fs::path& root) { append(root / "MSGS/SUB/NEW.DAT"); }, "C:\\WC30\\MSGS\\SUB\\NEW.DAT",
     true},
    {"a file renamed", [](const fs::path& root) { fs::rename(root / "top.txt", root / "MSGS/top.txt"); },
     "C:\\WC30\\MSGS\\top.txt", true},
    {"a file written and its time set back",
     [](const fs::path& root) {
         append(root / "MSGS/AREA1.DAT");
         // utimensat sets the access and modification times but cannot set the change time, which
         // moves with the call. A check by modification time would miss this file.
         const timespec times[2] = {{978307200, 0}, {978307200, 0}};
         ::utimensat(AT_FDCWD, (root / "MSGS/AREA1.DAT").c_str(), times, 0);
     },
     "C:\\WC30\\MSGS\\AREA1.DAT", false},
    {"the log written", [](const fs::path& root) { append(root / "backup.log"); }, "", false},
    // A file taken away leaves its folder changed; a folder swapped for a link, the link.
    {"a file removed", [](const fs::path& root) { fs::remove(root / "MSGS/SUB/KEEP.DAT"); }, "C:\\WC30\\MSGS\\SUB",
     true},
    {"a folder swapped for a link",
     [](const fs::path& root) {
         // KEEP.DAT goes with the folder, yet the name SUB is still in MSGS, so the link is named
         // and namesChanged stays false.
         fs::remove_all(root / "MSGS/SUB");
         fs::create_directory_symlink("/etc", root / "MSGS/SUB");
     },
     "C:\\WC30\\MSGS\\SUB", false},
    {"an excluded file written", [](const fs::path& root) { append(root / "MSGS/OLD.BAK"); }, "", false},
    // Only what the set holds counts: names the exclusions or the leave-outs take may come and go.
    {"excluded files came and went in a folder",
     [](const fs::path& root) {
         // Both folders get a new change time, MSGS by one name come and one gone, SUB by a name
         // that came and went. The stored names are the same as before, so nothing may be
         // reported.
         append(root / "MSGS/NODE1.BAK");
         fs::remove(root / "MSGS/OLD.BAK");
         append(root / "MSGS/SUB/NODE2.BAK");
         fs::remove(root / "MSGS/SUB/NODE2.BAK");
     },
     "", false},
    {"a left-out link made anew",
     [](const fs::path& root) {
         // The new link has another target and a new change time, but its name was already left
         // out in the first walk, so the set does not hold it.
         fs::remove(root / "MSGS/ABS.LNK");
         fs::create_symlink("/srv", root / "MSGS/ABS.LNK");
     },
     "", false},
    {"a socket came", [](const fs::path& root) { ASSERT_TRUE(testsupport::makeSocket(root / "MSGS/NODE.SOCK")); }, "",
     false},
    {"a stored name renamed to an excluded one",
     [](const fs::path& root) { fs::rename(root / "MSGS/AREA1.DAT", root / "MSGS/AREA1.BAK"); }, "C:\\WC30\\MSGS",
     true},
};

TEST_F(TreeFindings, TheWalkAfterArjNamesWhatItStoresThatChangedMeanwhile) {
    for (const ChangeCase& c : kChangeCases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(wc30());
        // One tree serves all rows. B2.DAT, a second hard link, and the stored link LINK must not
        // count as changes by themselves, which the first row checks.
        makeTree(wc30(), {"MSGS/AREA1.DAT", "MSGS/OLD.BAK", "MSGS/SUB/KEEP.DAT", "MSGS/LINK -> AREA1.DAT",
                          "MSGS/ABS.LNK -> /etc", "MSGS/B.DAT", "MSGS/B2.DAT = MSGS/B.DAT", "top.txt", "backup.log"});
        exclude({"*.BAK"});
        // The order matters: survey, then the time, then the change, then the second walk. A time
        // taken before the tree stood would make all of it look changed; one taken after the
        // change would hide it.
        const TreeSurvey before = surveyTree(root());
        ASSERT_FALSE(before.refusal);
        // Makes sure that ABS.LNK really is left out, which the row that makes this link anew
        // depends on.
        ASSERT_EQ(before.leaveOutList, "MSGS/ABS.LNK\n");
        // The marker and the probe are written in the session's root and not in WC30, so they add
        // nothing to the tree being compared.
        const timespec since = timeAfterTree(session.root);
        c.change(wc30());
        const TreeChange change = treeChange(root(), since, before);
        // No name at all is turned into "", the table's sign for no change.
        EXPECT_EQ(change.name.value_or(""), c.name);
        EXPECT_EQ(change.namesChanged, c.namesChanged);
    }
}

}  // namespace
}  // namespace tallowcap
