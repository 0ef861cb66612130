#pragma once
// Shared fixtures of the end-to-end tests: drive folders, starting the real program in the
// harness's terminal (with the stand-in or the real archiver), answering the archiver's questions as
// a user would, and comparing trees byte for byte.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/vterm_harness.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_check.h"

namespace e2e {

// Generous bounds: a slow 2-core machine running other tests at once, a sanitizer build.
inline constexpr Millis kScreenWait = 20s;  // one screen follows a key
inline constexpr Millis kJobWait = 180s;    // one archiver job with all its questions

using testsupport::fakeArchiverDir;
using testsupport::programPath;
// The PATH the tests start from, without the stand-in's folder.
std::string plainPath();
// Whether a real `arj` is on that PATH.
bool realArchiverAvailable();

// The host folders of one test: c/ (drive C:) and a/ (drive A:) in a fresh temporary directory,
// which is also the program's working directory (so no drive holds it: the start directory is C:\).
class Drives {
public:
    Drives();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path c() const { return root() / "c"; }
    std::filesystem::path a() const { return root() / "a"; }
    std::string map() const;                       // the TALLOWCAP_DRIVES value
    std::filesystem::path archiverRecord() const;  // where the stand-in records its calls

private:
    TempDir dir_;
};

enum class Archiver { Fake, Real };

struct ProgramRun {
    std::vector<std::string> args = {};
    Archiver archiver = Archiver::Fake;
    int fakeExitCode = 0;
    // The stand-in first prints "Stand-in archiver: press Enter" and waits for a line from the
    // terminal, as the real one does for its volume questions; the hand-over screen can be read then.
    bool fakeWaitsForEnter = false;
    // Words in front of the program, such as {"/usr/bin/env", "--ignore-signal=CHLD"}: how some
    // schedulers start it.
    std::vector<std::string> launcher = {};
    int rows = 25, columns = 80;  // the terminal's size at the start
    // Further changes to the program's environment (a value sets, nullopt removes).
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
};

std::unique_ptr<VtermHarness> startProgram(const Drives& drives, const ProgramRun& run);

// A run as a scheduler starts it: in a session of its own (setsid: no controlling terminal), TERM
// unset, standard input from the answers, both outputs into files, the working directory the
// drives' folder.
struct Detached {
    int status = -1;
    std::vector<std::string> out;  // standard output, line by line, times and dates as hh:mm:ss and mm-dd-yyyy
    std::string err;
};
struct Scheduled {
    std::vector<std::string> args;
    bool realArchiver = false;
    int fakeExitCode = 0;
    std::string answers = "";                // standard input
    std::string drives = "";                 // TALLOWCAP_DRIVES when not the fixture's own
    std::vector<int> closed = {};            // standard descriptors the program starts without
    std::string archiverDescriptors = "";    // where the stand-in records its standard descriptors
    int signalWhileArchiving = 0;            // sent to the program while the stand-in works (a scheduler's timeout)
    std::function<void()> inChild = {};      // runs in the program's process just before it starts (a umask, a limit)
    std::vector<std::string> launcher = {};  // words in front of the program (strace and its options)
    std::string output = "";                 // standard output's file, where not the drives' out.txt (/dev/full)
    std::vector<std::string> env = {};       // more of the environment, NAME=value (LANG=C.UTF-8)
    std::string program = "";                // the program, where not the one built
    // The user (and group of the same number) the program runs as, after inChild: the one built,
    // or a copy that user can reach (see programFor).
    std::optional<uid_t> asUser = std::nullopt;
};
Detached runDetached(const Drives& drives, const Scheduled& run);
// The program as another user can run it: the one built where that user can reach it, else a copy
// in `dir` (which that user must be able to search), as when the clone is in a folder only its
// owner can enter (/root, a mktemp -d folder).
std::string programFor(uid_t uid, gid_t gid, const std::filesystem::path& dir);
// The report's clock, blanked so that its lines can be compared as they are.
std::string withClockBlanked(const std::string& line);
// Lines of a text, each with its clock blanked.
std::vector<std::string> linesOf(const std::string& text);

// One call of the stand-in archiver: its working directory and its argv (argv[0] included).
struct ArchiverCall {
    std::string cwd;
    std::vector<std::string> argv;
};
std::vector<ArchiverCall> archiverCalls(const Drives& drives);

// How the user answers the archiver's questions: the text typed before Enter.
struct ArchiverAnswers {
    std::string nextVolume = "y";  // "OK to process next volume (N)?"
    std::string diskSpace = "y";   // "... free disk space. Continue?"
    std::string overwrite = "y";   // "... is same or newer, Overwrite?"
    // Where set, asked first with each question's number (from 0) and text: it may act, as a user
    // who changes media before the answer, and gives the answer (nullopt: the one above).
    std::function<std::optional<std::string>(std::size_t, const std::string&)> decide = {};
};

struct JobOutcome {
    bool completed = false;              // the completion screen is showing
    std::vector<std::string> questions;  // every question answered, in order, as the archiver asked it
};

// Pumps the terminal until the completion screen with its key prompt shows, answering each question
// of the archiver once it waits for its answer. Stops early when the program ends.
JobOutcome finishJob(VtermHarness& term, const ArchiverAnswers& answers = {}, Millis timeout = kJobWait);
bool completionShown(const VtermHarness& term);
std::size_t countQuestions(const JobOutcome& outcome, std::string_view text);

// The path editor's field (row 13, columns 23-57) without its trailing blanks.
std::string pathField(const VtermHarness& term);
// What the bytes last did with bracketed paste (CSI ? 2004 h or l): 'h' on, 'l' off, 0 nothing.
char lastBracketedPaste(const std::string& bytes);
// Waits for a screen, failing the test with the screen when it does not come.
void expectScreen(VtermHarness& term, std::string_view text);
// A locale whose character set is ISO 8859-1, made once for the tests with localedef: LOCPATH names
// its folder and LANG its name. Throws when it cannot be made.
inline constexpr const char* kLatin1Locale = "en_US.ISO-8859-1";
std::string latin1LocaleDir();
// From the credits screen to the restore's path editor, source drive A, with C:\WC30 offered.
void startRestore(VtermHarness& term);

// Text of `length` cells of a row, from `column` (UTF-8).
std::string cells(const VtermHarness& term, int row, int column, int length);
// Whether every one of those cells shows this PC attribute.
bool cellsHaveAttr(const VtermHarness& term, int row, int column, int length, int attr);

// A tree of nested folders with text files (CR LF lines, compressible), binary files (incompressible
// bytes), an empty file, an empty folder and a few file modes other than 0644. Deterministic.
struct TreeSpec {
    int files = 40;                    // regular files in all
    std::size_t binaryBytes = 200000;  // about this many bytes of binary data in all
    unsigned seed = 1;
};
void makeTree(const std::filesystem::path& dir, const TreeSpec& spec);
std::size_t regularFileCount(const std::filesystem::path& dir);

// Every difference between two trees (missing, extra, kind, mode, content, a link's target), one line
// each; names in `ignored` (relative paths, compared case-insensitively) are left out on both sides.
std::vector<std::string> treeDifferences(const std::filesystem::path& expected, const std::filesystem::path& actual,
                                         const std::vector<std::string>& ignored = {});
// The job's scratch files in a folder's top, every case (tests/support/tree_check.h).
using testsupport::scratchFilesIn;
// A file of `dir` whose name matches case-insensitively; empty when there is none.
std::filesystem::path findNoCase(const std::filesystem::path& dir, std::string_view name);

// Lines of a CR LF text file; `wellFormed` is false when a line ends otherwise.
struct TextLines {
    std::vector<std::string> lines;
    bool wellFormed = true;
};
TextLines readCrLfLines(const std::filesystem::path& file);
std::string readBytes(const std::filesystem::path& file);
inline const std::string kLogRule(78, '\xC4');  // 78 x 196, the log's rule line

}  // namespace e2e
