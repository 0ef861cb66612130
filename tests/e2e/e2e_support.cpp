/*
 * Runs the program from outside, either on a virtual terminal or detached from any, and compares
 * the files it leaves behind. Drives provides the directories that stand for C: and A:, and
 * startProgram and runDetached hand them over in the environment, where the order of PATH decides
 * which arj is found. On the terminal, the helpers wait for a text before they send the next key,
 * and finishJob answers the archiver until the completion screen appears. makeTree produces the
 * input for a backup, and treeDifferences tells whether a restore brought it back.
 */
#include "tests/e2e/e2e_support.h"
#include "tests/support/as_user.h"
#include "tests/support/paths.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Changes the ASCII letters only, whatever the locale, and passes other bytes through, so UTF-8
// names stay intact.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A variable that is set but empty counts as unset and gives the fallback too.
std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

void writeBytes(const fs::path& file, std::string_view bytes, fs::perms mode) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk shows up in the check below and not silently in
    // the destructor.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
    // The mode is set last, so that a read-only file such as 0444 can still be written, and it
    // replaces the one the umask left.
    fs::permissions(file, mode, fs::perm_options::replace);
}

}  // namespace

std::string plainPath() {
    const std::string fake = fakeArchiverDir().lexically_normal().string();
    std::stringstream dirs(envOr("PATH", "/usr/local/bin:/usr/bin:/bin"));
    std::string dir, path;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty() || fs::path(dir).lexically_normal().string() == fake) continue;
        path += (path.empty() ? "" : ":") + dir;
    }
    return path;
}

bool realArchiverAvailable() {
    std::stringstream dirs(plainPath());
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (access((fs::path(dir) / "arj").c_str(), X_OK) == 0) return true;
    return false;
}

Drives::Drives() {
    fs::create_directory(c());
    fs::create_directory(a());
    // The C: directory must exist by now, since opening a stream creates a file but not its
    // directory.
    std::ofstream(c() / "exclude.lst").flush();  // the list a backup needs, empty
}

// The value of TALLOWCAP_DRIVES: letter, equals sign and host directory, with a comma between the
// drives.
std::string Drives::map() const { return "C=" + c().string() + ",A=" + a().string(); }

fs::path Drives::archiverRecord() const { return root() / "archiver-calls.txt"; }

std::unique_ptr<VtermHarness> startProgram(const Drives& drives, const ProgramRun& run) {
    std::string path = plainPath();
    if (run.archiver == Archiver::Fake) {
        fs::path dir = fakeArchiverDir();
        if (run.fakeWaitsForEnter) {
            // A stand-in in front of the stand-in: it talks on the terminal and waits for a line.
            dir = drives.root() / "waiting-arj";
            fs::create_directories(dir);
            const std::string script = "#!/bin/sh\nprintf 'Stand-in archiver: press Enter '\nread answer\nexec '" +
                                       (fakeArchiverDir() / "arj").string() + "' \"$@\"\n";
            writeBytes(dir / "arj", script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        }
        path = dir.string() + ":" + path;
    }
    SpawnOptions options;
    // A launcher, if there is one, comes before the program and receives it with its arguments as
    // its own. Without one, the program itself is argv[0].
    options.argv = run.launcher;
    options.argv.push_back(programPath().string());
    options.argv.insert(options.argv.end(), run.args.begin(), run.args.end());
    options.cwd = drives.root().string();
    options.rows = run.rows;
    options.columns = run.columns;
    options.env = {{"TALLOWCAP_DRIVES", drives.map()},
                   {"PATH", path},
                   {"FAKE_ARJ_LOG", drives.archiverRecord().string()},
                   {"FAKE_ARJ_EXIT", std::to_string(run.fakeExitCode)},
                   {"FAKE_ARJ_SIGNAL", std::nullopt},
                   {"FAKE_ARJ_SIGNAL_PARENT", std::nullopt},
                   {"FAKE_ARJ_SLEEP_MS", std::nullopt},
                   {"ESCDELAY", std::nullopt}};  // the lone ESC's wait as the program's own
    options.env.insert(options.env.end(), run.env.begin(), run.env.end());
    return std::make_unique<VtermHarness>(options);
}

// Tells which bracketed paste sequence came last in the output: 'h' for on, 'l' for off, 0 if
// neither was sent. With on at byte 10 and off at byte 50 the result is 'l'.
char lastBracketedPaste(const std::string& bytes) {
    const std::size_t on = bytes.rfind("\x1b[?2004h"), off = bytes.rfind("\x1b[?2004l");
    if (on == std::string::npos && off == std::string::npos) return 0;
    // npos is the largest value, so a sequence that is absent would win the comparison at the end.
    // Both cases are settled before it.
    if (on == std::string::npos) return 'l';
    if (off == std::string::npos) return 'h';
    return on > off ? 'h' : 'l';
}

std::string latin1LocaleDir() {
    static const TempDir dir;  // for the whole test program
    // Runs once, on the first call. A failure is remembered too, so later calls throw without
    // trying again.
    static const bool made = [] {
        const std::string command =
            "localedef -i en_US -f ISO-8859-1 '" + (dir.path() / kLatin1Locale).string() + "' >/dev/null 2>&1";
        // localedef can return non-zero after mere warnings although it wrote the locale, so a
        // finished LC_CTYPE counts as success.
        return std::system(command.c_str()) == 0 || fs::exists(dir.path() / kLatin1Locale / "LC_CTYPE");
    }();
    if (!made)
        throw std::runtime_error("localedef cannot make " + std::string(kLatin1Locale) + " (the locales package)");
    return dir.path().string();
}

// The field is 35 cells wide and starts at column 23 of row 13. The blanks that fill it up are cut
// off, so C:\WC30 comes back without its 28 trailing spaces.
std::string pathField(const VtermHarness& term) {
    std::string text = cells(term, 13, 23, 35);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A failed ASSERT leaves this function only, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
// to stop as well.
void expectScreen(VtermHarness& term, std::string_view text) {
    ASSERT_TRUE(term.waitForText(text, kScreenWait)) << "waiting for \"" << text << "\"\n" << term.screenDump();
}

// Goes from the first screen to the restore's path field and stops there, with C:\WC30 offered and
// not yet accepted. The caller either presses Enter or edits the field first.
void startRestore(VtermHarness& term) {
    ASSERT_NO_FATAL_FAILURE(expectScreen(term, "Press any key to continue"));
    term.sendKeys(" ");
    ASSERT_NO_FATAL_FAILURE(expectScreen(term, "Please enter your option: ["));
    term.sendKeys("R");
    ASSERT_NO_FATAL_FAILURE(expectScreen(term, "Source drive to restore from: ["));
    term.sendKeys("a");
    ASSERT_TRUE(term.waitFor([&] { return pathField(term) == "C:\\WC30" && term.cursor().visible; }, kScreenWait))
        << term.screenDump();
}

// In the record, a call is one line for the first member, one line per argument and a closing
// --end--. The lines X, a, b, --end-- give one call X with the arguments a and b. If the file does
// not exist, the archiver was not called and the list is empty.
std::vector<ArchiverCall> archiverCalls(const Drives& drives) {
    std::vector<ArchiverCall> calls;
    std::ifstream in(drives.archiverRecord());
    std::string line;
    bool inCall = false;
    while (std::getline(in, line)) {
        if (!inCall) {
            calls.push_back({line, {}});
            inCall = true;
        } else if (line == "--end--") {
            inCall = false;
        } else {
            calls.back().argv.push_back(line);
        }
    }
    return calls;
}

// The prompt alone would not do, since the program's first screen shows it too. Requiring both
// rows also means the screen is drawn down to the prompt before a caller sends its key.
bool completionShown(const VtermHarness& term) {
    return term.rowText(9).find("operation is now completed") != std::string::npos &&
           term.rowText(15).find("Press any key to continue") != std::string::npos;
}

// Watches the screen for completion and the raw output for questions until the job completes, the
// program ends or the time is up. In the last case the questions collected so far are still
// returned.
JobOutcome finishJob(VtermHarness& term, const ArchiverAnswers& answers, Millis timeout) {
    struct Question {
        std::string_view marker;
        const std::string* answer;
    };
    // The pointers lead into the caller's answers, which outlive this call. The order of the
    // entries does not matter, because the question that appears earliest in the output is taken.
    const Question known[] = {{"OK to process next volume", &answers.nextVolume},
                              {"Continue?", &answers.diskSpace},
                              {"Overwrite?", &answers.overwrite}};
    JobOutcome outcome;
    std::size_t scanned = 0;  // what the archiver said up to here has been dealt with
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (completionShown(term)) {
            outcome.completed = true;
            break;
        }
        const std::string& out = term.output();
        // npos is greater than any position, so the first hit replaces it, and a marker that is
        // not found never passes the comparison below.
        std::size_t first = std::string::npos;
        const Question* asked = nullptr;
        for (const auto& q : known) {
            const std::size_t at = out.find(q.marker, scanned);
            if (at < first) first = at, asked = &q;
        }
        // The marker may be there before the rest of its line. Until the question mark has
        // arrived, mark stays npos and the loop reads on.
        std::size_t mark = first == std::string::npos ? first : out.find('?', first);
        if (mark != std::string::npos) {
            // A question waits for its answer once nothing more follows it.
            term.waitForQuiet(150ms, 5s);
            // Takes the question from the start of its line, but not from before scanned, which
            // would include text already answered. With scanned at 100, a line break at 80 gives
            // 100 and one at 120 gives 121.
            std::size_t begin = out.find_last_of("\r\n", first);
            begin = begin == std::string::npos || begin < scanned ? scanned : begin + 1;
            std::string question = out.substr(begin, mark + 1 - begin);
            // It rings the bell first.
            const auto shown = std::find_if(question.begin(), question.end(),
                                            [](char ch) { return static_cast<unsigned char>(ch) > ' '; });
            // Drops the bell together with any blanks and control characters in front of the text.
            question.erase(question.begin(), shown);
            outcome.questions.push_back(question);
            std::optional<std::string> decided;
            // decide gets the question's index counted from 0. If it returns nothing, the fixed
            // answer for this kind of question is sent.
            if (answers.decide) decided = answers.decide(outcome.questions.size() - 1, question);
            term.sendKeys(decided ? *decided : *asked->answer);
            term.sendKeys(keys::Enter);
            // Moves past this question mark. Otherwise the same question would be found and
            // answered again on the next round.
            scanned = mark + 1;
            continue;
        }
        // The program may have drawn its last screen just before it ended, so what is left is read
        // once more before completion is judged.
        if (!term.running()) {
            term.pump(0ms);
            outcome.completed = completionShown(term);
            break;
        }
        term.pump(50ms);
    }
    return outcome;
}

// Counts the questions that contain the text, each one once however often the text occurs in it.
std::size_t countQuestions(const JobOutcome& outcome, std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(outcome.questions.begin(), outcome.questions.end(),
                      [&](const std::string& q) { return q.find(text) != std::string::npos; }));
}

// Rows are addressed by cells, counted from 1, not by bytes: column 23 with length 35 means cells
// 23 to 57. A row that ends earlier gives a shorter text. This works as long as each character
// fills one cell.
std::string cells(const VtermHarness& term, int row, int column, int length) {
    std::string text;
    const std::string whole = term.rowText(row);
    // rowText is UTF-8: walk it cell by cell.
    int cell = 1;
    for (std::size_t i = 0; i < whole.size();) {
        std::size_t size = 1;
        const auto lead = static_cast<unsigned char>(whole[i]);
        // The lead byte tells the length of a UTF-8 sequence: 0xC3 starts two bytes, 0xE2 three
        // and 0xF0 four. Below 0xC0 it is a single byte.
        if (lead >= 0xF0)
            size = 4;
        else if (lead >= 0xE0)
            size = 3;
        else if (lead >= 0xC0)
            size = 2;
        if (cell >= column && cell < column + length) text += whole.substr(i, size);
        i += size;
        ++cell;
    }
    return text;
}

bool cellsHaveAttr(const VtermHarness& term, int row, int column, int length, int attr) {
    for (int c = column; c < column + length; ++c)
        if (term.pcAttr(row, c) != attr) return false;
    return true;
}

// Builds a tree from the seed, so with the same standard library the same spec gives the same
// tree. Each draw depends on those before it: an added or moved pick changes everything that
// follows. From 3 files upwards the number of files is exactly spec.files, for 36 it is 9 text, 26
// binary and EMPTY.DAT.
void makeTree(const fs::path& dir, const TreeSpec& spec) {
    std::mt19937 random(spec.seed);
    const auto pick = [&](std::size_t from, std::size_t to) {
        return std::uniform_int_distribution<std::size_t>(from, to)(random);
    };
    fs::create_directories(dir);
    // Folders up to four levels deep, one of them left empty.
    std::vector<std::pair<fs::path, int>> folders{{dir, 0}};
    const int folderCount = std::max(3, spec.files / 12);
    for (int i = 0; i < folderCount; ++i) {
        // Copies the pair, so the change on the next line leaves the list alone and emplace_back
        // may move its elements.
        auto [parent, depth] = folders[pick(0, folders.size() - 1)];
        // A folder at level four gets no children. The new one goes to the top directory instead,
        // as a first-level folder.
        if (depth >= 4) parent = dir, depth = 0;
        char name[32];
        // Every fifth name has mixed case, to show whether a restore keeps it. The number keeps
        // the names distinct even in one folder.
        std::snprintf(name, sizeof name, i % 5 == 4 ? "Sub%02d" : "SUB%02d", i);
        fs::create_directory(parent / name);
        folders.emplace_back(parent / name, depth + 1);
    }
    // Not added to folders, so no file can be placed in it.
    fs::create_directory(dir / "EMPTY");

    const int textFiles = std::max(1, spec.files / 4);
    // The one subtracted is EMPTY.DAT, written at the end.
    const int binaryFiles = std::max(1, spec.files - textFiles - 1);
    const std::size_t average = std::max<std::size_t>(1, spec.binaryBytes / static_cast<std::size_t>(binaryFiles));
    static const char* const kWords[] = {"the",  "caller", "left", "a",      "message", "for",  "sysop", "board",
                                         "node", "file",   "area", "upload", "door",    "chat", "echo",  "mail"};
    for (int i = 0; i < textFiles; ++i) {
        std::string text;
        const std::size_t lines = pick(3, 60);
        for (std::size_t l = 0; l < lines; ++l) {
            text += "Line " + std::to_string(l + 1) + ":";
            // The upper bound is the last index of kWords, which has 16 entries, and must change
            // with it.
            for (std::size_t w = pick(4, 12); w > 0; --w) text += std::string(" ") + kWords[pick(0, 15)];
            text += "\r\n";
        }
        char name[32];
        std::snprintf(name, sizeof name, i % 9 == 8 ? "note%03d.txt" : "MSG%04d.TXT", i);
        writeBytes(folders[pick(0, folders.size() - 1)].first / name, text,
                   i % 6 == 5 ? fs::perms(0600) : fs::perms(0644));
    }
    for (int i = 0; i < binaryFiles; ++i) {
        // Sizes are spread evenly from 1 to twice the average less one, so the total comes close
        // to binaryBytes without matching it. An average of at least 1 keeps the range valid.
        std::string bytes(pick(1, 2 * average - 1), '\0');
        for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
        char name[32];
        std::snprintf(name, sizeof name, i % 10 == 9 ? "RUN%04d.EXE" : "DATA%04d.DAT", i);
        // The first condition wins where both hold: i = 59 is 9 modulo 10 and 3 modulo 7, and gets
        // 0755.
        const fs::perms mode = i % 10 == 9 ? fs::perms(0755) : i % 7 == 3 ? fs::perms(0444) : fs::perms(0644);
        writeBytes(folders[pick(0, folders.size() - 1)].first / name, bytes, mode);
    }
    writeBytes(dir / "EMPTY.DAT", "", fs::perms(0644));
}

std::size_t regularFileCount(const fs::path& dir) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) ++count;
    return count;
}

namespace {

// What is compared of an entry besides its contents. Times and owners are not part of it, so a
// difference there goes unreported.
struct Entry {
    fs::file_type type;
    fs::perms mode;
    std::string target;  // a symbolic link's
};

// Keyed by the path relative to dir, which makes two trees comparable and gives the differences a
// fixed order.
std::map<std::string, Entry> scan(const fs::path& dir, const std::vector<std::string>& ignored) {
    std::map<std::string, Entry> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Lexically: fs::relative would follow a link to where it leads.
        const std::string relative = entry.path().lexically_relative(dir).generic_string();
        // The whole relative path is compared, without regard to case: backup.log leaves out
        // BACKUP.LOG at the top but not SUB01/backup.log. Ignoring a folder does not ignore what
        // is in it.
        if (std::any_of(ignored.begin(), ignored.end(),
                        [&](const std::string& i) { return lower(i) == lower(relative); }))
            continue;
        // Describes a link itself and not what it points to, so a dangling link is recorded as
        // well.
        const fs::file_status status = entry.symlink_status();
        entries[relative] = {status.type(), status.permissions(),
                             status.type() == fs::file_type::symlink ? fs::read_symlink(entry.path()).string() : ""};
    }
    return entries;
}

}  // namespace

// An empty result means that the trees agree. Names are matched with their case, unlike the
// ignored ones. Each entry can yield several differences, except that a missing one or one of
// another kind is not looked at further.
std::vector<std::string> treeDifferences(const fs::path& expected, const fs::path& actual,
                                         const std::vector<std::string>& ignored) {
    std::vector<std::string> differences;
    const auto want = scan(expected, ignored), have = scan(actual, ignored);
    for (const auto& [name, entry] : want) {
        const auto found = have.find(name);
        if (found == have.end()) {
            differences.push_back("missing: " + name);
            continue;
        }
        if (found->second.type != entry.type) {
            differences.push_back("other kind: " + name);
            continue;
        }
        if (found->second.target != entry.target)
            differences.push_back("other target: " + name + " -> " + found->second.target);
        if (found->second.mode != entry.mode) {
            char text[64];
            std::snprintf(text, sizeof text, " mode %04o, expected %04o", static_cast<unsigned>(found->second.mode),
                          static_cast<unsigned>(entry.mode));
            differences.push_back("other mode: " + name + text);
        }
        // Contents are read for regular files only, and as a whole. The kinds are known to be
        // equal here, so both sides can be read as files.
        if (entry.type == fs::file_type::regular && readBytes(expected / name) != readBytes(actual / name))
            differences.push_back("other content: " + name);
    }
    for (const auto& [name, entry] : have)
        if (!want.count(name)) differences.push_back("extra: " + name);
    return differences;
}

// Looks in the directory itself, not below it. With the error code, a directory that cannot be
// opened gives an empty path, like a name that is not found, instead of an exception.
fs::path findNoCase(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (lower(entry.path().filename().string()) == lower(name)) return entry.path();
    return {};
}

// Splits at line feeds and notes whether each had its carriage return. "A\r\nB\n" gives the lines
// A and B but is not well formed, and neither is a last line without an ending.
TextLines readCrLfLines(const fs::path& file) {
    TextLines result;
    const std::string bytes = readBytes(file);
    std::size_t from = 0;
    while (from < bytes.size()) {
        const std::size_t end = bytes.find('\n', from);
        // end == from is a bare line feed on an empty line. It is tested before the byte in front
        // of it is read, which does not exist at the start of the file.
        if (end == std::string::npos || end == from || bytes[end - 1] != '\r') result.wellFormed = false;
        if (end == std::string::npos) {
            result.lines.push_back(bytes.substr(from));
            break;
        }
        const std::size_t stop = end > from && bytes[end - 1] == '\r' ? end - 1 : end;
        result.lines.push_back(bytes.substr(from, stop - from));
        from = end + 1;
    }
    return result;
}

// Throws if the file cannot be opened, so a missing file is not mistaken for an empty one. An
// empty file gives an empty string.
std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The report's clock, blanked so that its lines can be compared as they are.
std::string withClockBlanked(const std::string& line) {
    static const std::regex clock(R"([0-9]{2}:[0-9]{2}:[0-9]{2} on [0-9]{2}-[0-9]{2}-[0-9]{4})");
    return std::regex_replace(line, clock, "hh:mm:ss on mm-dd-yyyy");
}

// The line feed is removed but a carriage return stays, and a final line feed adds no empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(withClockBlanked(line));
    return lines;
}

// Runs the program without a terminal, as a scheduler would, with its input and output in files,
// and waits for its end. Everything that can be prepared is prepared before the fork, so the child
// only has to redirect, change user and execute.
Detached runDetached(const Drives& drives, const Scheduled& run) {
    const fs::path in = drives.root() / "answers.txt", out = drives.root() / "out.txt", err = drives.root() / "err.txt";
    // The temporary stream closes at the end of this statement, so the answers are complete before
    // the child opens them.
    std::ofstream(in, std::ios::binary) << run.answers;
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TERM=", 0) == 0 || entry.rfind("PATH=", 0) == 0 || entry.rfind("FAKE_ARJ", 0) == 0) continue;
        environment.push_back(entry);
    }
    environment.push_back("TALLOWCAP_DRIVES=" + (run.drives.empty() ? drives.map() : run.drives));
    environment.push_back("PATH=" + (run.realArchiver ? plainPath() : fakeArchiverDir().string() + ":" + plainPath()));
    environment.push_back("FAKE_ARJ_LOG=" + drives.archiverRecord().string());
    environment.push_back("FAKE_ARJ_EXIT=" + std::to_string(run.fakeExitCode));
    if (!run.archiverDescriptors.empty()) environment.push_back("FAKE_ARJ_FDS_LOG=" + run.archiverDescriptors);
    if (run.signalWhileArchiving != 0) environment.push_back("FAKE_ARJ_SLEEP_MS=20000");
    for (const std::string& entry : run.env) {
        // The name keeps its equals sign, so that FAKE_ARJ_EXIT= does not match a longer name with
        // the same beginning. Entries must therefore have the form NAME=value.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        environment.push_back(entry);
    }
    const fs::path written = run.output.empty() ? out : fs::path(run.output);
    std::vector<std::string> argv = run.launcher;
    if (!run.program.empty()) {
        argv.push_back(run.program);
    } else if (run.asUser) {
        // The program may have to be copied for this user, which needs the test's own rights and
        // so happens before the fork. The same number serves as user and group.
        argv.push_back(programFor(*run.asUser, *run.asUser, drives.root()));
    } else {
        argv.push_back(programPath().string());
    }
    argv.insert(argv.end(), run.args.begin(), run.args.end());

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int input = ::open(in.c_str(), O_RDONLY);
        // Opened before the change of user, so that user needs no right to write here.
        const int output = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errors = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(input, 0), ::dup2(output, 1), ::dup2(errors, 2);
        ::close(input), ::close(output), ::close(errors);
        // Comes after the redirection, or dup2 would open a closed standard descriptor again.
        for (const int fd : run.closed) ::close(fd);
        if (::chdir(drives.root().c_str()) != 0) ::_exit(125);
        // Runs with the redirections in place but still with the test's own rights.
        if (run.inChild) run.inChild();
        if (run.asUser && !testsupport::becomeUser(*run.asUser, *run.asUser)) ::_exit(126);
        // execve wants arrays that end in a null pointer. They point into argv and environment,
        // which must not change from here on. It does not search PATH, so the first element has to
        // be a path.
        std::vector<char*> a, e;
        for (std::string& s : argv) a.push_back(s.data());
        for (std::string& s : environment) e.push_back(s.data());
        a.push_back(nullptr), e.push_back(nullptr);
        ::execve(a[0], a.data(), e.data());
        ::_exit(127);
    }
    if (run.signalWhileArchiving != 0) {
        // The stand-in records its call as it starts, then works for a while.
        const auto deadline = std::chrono::steady_clock::now() + kScreenWait;
        while (!fs::exists(drives.archiverRecord()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ::kill(pid, run.signalWhileArchiving);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Detached result;
    // A death by signal is reported as a shell does it: signal 15 gives 143.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // With an output of the test's own choosing, which need not be a readable file, nothing is
    // read back and out stays empty.
    result.out = run.output.empty() ? linesOf(readBytes(out)) : std::vector<std::string>{};
    result.err = readBytes(err);
    return result;
}

// Gives a path to the program that the user can execute: the built one if it is within reach,
// otherwise a copy in dir.
std::string programFor(uid_t uid, gid_t gid, const fs::path& dir) {
    const std::string built = programPath().string();
    const pid_t pid = ::fork();
    // Tried in a child, because a process that has given up its rights cannot take them back.
    if (pid == 0) {
        const bool reached = testsupport::becomeUser(uid, gid) && ::access(built.c_str(), X_OK) == 0;
        ::_exit(reached ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return built;
    const fs::path copy = dir / "tallowcap";
    // Overwrites, so that a second call with the same directory succeeds too.
    fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms(0755));
    return copy.string();
}

}  // namespace e2e
