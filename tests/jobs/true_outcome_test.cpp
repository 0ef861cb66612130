// The outcome a job reports is ARJ's, whatever a full disk, the tree's owner or the links in the
// tree do: each class of fault gets a table of cases, run through the real job, batch file and
// interpreter with the stand-in archiver. What someone else does between two steps of the job is
// done at the very moment it matters: by the archiver while it runs, by a key's action, or by the
// hook that sees each file the system made as soon as it was written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/run_settings.h"
#include "console/console.h"
#include "platform/files.h"
#include "tests/support/acting_keys.h"
#include "tests/support/outcomes.h"
#include "tests/support/session.h"
#include "tests/support/tiny_file_system.h"
#include "tests/support/tree_check.h"

namespace tallowcap {
namespace {

namespace fs = std::filesystem;
using testing::ActingKeys;
using testing::Session;
using testsupport::scratchFilesIn;
using testsupport::treeImage;

const std::string kRule(78, '\xC4');

class TrueOutcome : public ::testing::Test {
public:
    void SetUp() override {
        console::setBackend(&keys);
        fs::create_directories(tree);
        s.writeFile(s.c / "exclude.lst", "");
        fs::create_directories(outside);
        s.writeFile(outside / "kept.txt", "outside words\r\n");
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, (outside / "kept.txt").c_str(), past, 0);
    }
    void TearDown() override {
        dos::setMadeFileHook(nullptr);
        if (!before.empty()) {
            EXPECT_EQ(treeImage(outside), before) << "something outside every drive was written";
        }
        EXPECT_FALSE(fs::exists(s.root / "owner-ran")) << "a batch of someone else's ran";
        EXPECT_EQ(dos::openFileCount(), 0);
    }

    // The tree's files, once any file system for it is mounted; the outside folder as it is now.
    void fillTree() {
        s.writeFile(tree / "board.dat", "board data\r\n");
        before = treeImage(outside);
    }
    std::optional<int> unattended(const std::string& typed = "yx") {
        keys.type(typed);
        return s.run("C:\\WC30 A 1440");
    }
    std::string message() const {
        std::string row = s.text(12, 13, 54);
        const std::size_t first = row.find_first_not_of(' '), last = row.find_last_not_of(' ');
        return first == std::string::npos ? std::string() : row.substr(first, last - first + 1);
    }
    // The completion screen with this outcome, and a log whose last entry is closed by its trailer.
    // An outcome the job found itself (`cause`) is told by its cause line, where ARJ's is told by
    // its fixed details.
    void expectReported(const std::string& word, const fs::path& logFolder, const char* cause = nullptr) {
        const testing::OutcomeText& outcome = testing::outcomeText(word);
        EXPECT_EQ(message(), outcome.message) << s.dump();
        const std::string log = s.readFile(logFolder / "backup.log");
        if (cause) {
            EXPECT_NE(log.find("   ARJ invoked.\r\n" + kRule + "\r\n" + outcome.heading + "\r\n\r\n" + cause),
                      std::string::npos)
                << log;
            EXPECT_TRUE(log.ends_with(".\r\n" + kRule + "\r\n")) << log;
            return;
        }
        std::string trailer = kRule + "\r\n";
        // Every one of these jobs is a backup onto an empty A:; one that failed made no set there.
        const std::vector<std::string> findings =
            word == "ALLOK" ? std::vector<std::string>{} : std::vector<std::string>{testing::kNoSetOnA};
        for (const std::string& line : outcome.reportLines(findings)) trailer += line + "\r\n";
        EXPECT_NE(log.find("   ARJ invoked.\r\n" + trailer + "Log file closed at "), std::string::npos) << log;
        EXPECT_TRUE(log.ends_with(".\r\n" + kRule + "\r\n")) << log;
    }
    void writeBatch(const fs::path& file, const std::string& text) const { s.writeFile(file, text); }

    Session s;
    ActingKeys keys;
    fs::path tree = s.c / "WC30";
    fs::path outside = s.root / "outside";
    std::map<std::string, std::string> before;
    std::optional<TinyFileSystem> small;
};

// Puts a file of someone else's at a name in one step, as the folder's owner can: the name then
// leads to their file, and whatever the system wrote stays in its own.
void replaceWith(const fs::path& name, const std::string& bytes) {
    const fs::path theirs = name.string() + ".theirs";
    std::ofstream(theirs, std::ios::binary) << bytes;
    fs::rename(theirs, name);
}

// What another user's batch would do if it ran: a success and a mark outside the drives.
std::string ownersBatch(const fs::path& root) {
    return "@ECHO ALLOK > TEMP.$$$\r\n@ECHO ran > " + (root / "owner-ran").string() + "\r\n";
}

// ---- 1 and 3. The word and the batch: what the job wrote, read back through its own handles ----

struct WordCase {
    const char* name;
    int arjExit;
    void (*arrange)(TrueOutcome& t, Session& s);
    const char* word;  // the outcome shown and logged
    int status;
};

const WordCase kWordCases[] = {
    // The archiver leaves the root drive full: the word's file is made, but nothing goes into it.
    {"DiskFullAtTheWord", 0, [](TrueOutcome&, Session&) { setenv("FAKE_ARJ_FILL", "filler.dat", 1); }, "DSKFULL", 4},
    // Something in the way of the word's file: the batch makes no word at all.
    {"NoWordFileMade", 0, [](TrueOutcome&, Session&) { setenv("FAKE_ARJ_MKDIR", "temp.$$$", 1); }, "FATAL", 3},
    // The owner swaps the word file for one that says ALLOK, after ARJ failed.
    {"WordReplacedByTheOwner", 2,
     [](TrueOutcome&, Session&) {
         dos::setMadeFileHook([](const fs::path& host) {
             if (host.filename() == "temp.$$$") replaceWith(host, "ALLOK \r\n");
         });
     },
     "FATAL", 3},
    // ... or puts ALLOK beside it under another case of the same DOS name.
    {"WordInAnotherCaseBeside", 2,
     [](TrueOutcome&, Session&) {
         dos::setMadeFileHook([](const fs::path& host) {
             if (host.filename() == "temp.$$$") std::ofstream(host.parent_path() / "TEMP.$$$") << "ALLOK \r\n";
         });
     },
     "FATAL", 3},
    // ... or takes the word away: what the batch wrote is still what counts.
    {"WordRemovedByTheOwner", 1,
     [](TrueOutcome&, Session&) {
         dos::setMadeFileHook([](const fs::path& host) {
             if (host.filename() == "temp.$$$") fs::remove(host);
         });
     },
     "WARNING", 1},
    // The owner swaps the batch file for theirs between its writing and its running.
    {"BatchReplacedByTheOwner", 2,
     [](TrueOutcome&, Session& s) {
         const std::string theirs = ownersBatch(s.root);
         dos::setMadeFileHook([theirs](const fs::path& host) {
             if (host.filename() == "tempwork.bat") replaceWith(host, theirs);
         });
     },
     "FATAL", 3},
    // A batch of theirs at the name before the job makes its own is cleared away.
    {"BatchPlantedBeforeTheJob", 2,
     [](TrueOutcome& t, Session& s) { t.writeBatch(s.c / "WC30" / "TEMPWORK.BAT", ownersBatch(s.root)); }, "FATAL", 3},
};

class WordAndBatch : public TrueOutcome, public ::testing::WithParamInterface<WordCase> {};

TEST_P(WordAndBatch, TheOutcomeIsWhatArjSaid) {
    const WordCase& c = GetParam();
    if (std::string(c.name) == "DiskFullAtTheWord") {
        small.emplace(tree);
        if (!small->mounted && ::geteuid() != 0) GTEST_SKIP() << small->why;
        ASSERT_TRUE(small->mounted) << small->why;
    }
    fillTree();
    s.useFakeArchiver(c.arjExit);
    c.arrange(*this, s);
    EXPECT_EQ(unattended(), c.status) << s.dump();
    expectReported(c.word, tree);
    // The archiver ran once, with the job's own command line.
    const std::string calls = testing::withNewSetNamed(s.archiverLog());
    EXPECT_EQ(calls.rfind(tree.string() + "\narj\na\n<new set>/backup.000\n-r\n-vv1440\n", 0), 0u) << calls;
    EXPECT_EQ(calls.find("--end--"), calls.rfind("--end--")) << calls;
    EXPECT_FALSE(fs::exists(tree / "tempwork.bat"));
    // The word file goes too, also the one a full disk left empty (but not a folder someone made).
    if (!fs::is_directory(tree / "temp.$$$")) {
        EXPECT_FALSE(fs::exists(tree / "temp.$$$"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WordAndBatch, ::testing::ValuesIn(kWordCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever the umask, no file the job makes can be written by group or others.
TEST_F(TrueOutcome, NoFileTheJobMakesIsWritableByOthersWhateverTheUmask) {
    fillTree();
    s.useFakeArchiver(0);
    std::map<std::string, mode_t> modes;
    dos::setMadeFileHook([&modes](const fs::path& host) {
        struct stat st;
        if (::stat(host.c_str(), &st) == 0) modes[host.filename().string()] = st.st_mode & 0777;
    });
    const mode_t old = ::umask(0);
    const std::optional<int> status = unattended();
    ::umask(old);
    EXPECT_EQ(status, 0) << s.dump();
    EXPECT_EQ(modes, (std::map<std::string, mode_t>{{"temp.$$$", 0644}, {"temp.@@@", 0644}, {"tempwork.bat", 0644}}));
    struct stat log;
    ASSERT_EQ(::stat((tree / "backup.log").c_str(), &log), 0);
    EXPECT_EQ(log.st_mode & 0777, 0644u);
}

// ---- 2. Every end of a job after its log header closes the entry and shows an outcome ---------

struct EndCase {
    const char* name;
    int arjExit;
    // Done just before the Y of the confirmation is read.
    void (*beforeYes)(const fs::path& tree);
    const char* word;
    int status;
    bool archiverRuns;
    const char* cause = nullptr;  // the job's own line, where the outcome is not ARJ's
};

const EndCase kEndCases[] = {
    {"ProbeFileGoneBeforeYes", 0, [](const fs::path& tree) { fs::remove(tree / "test.tmp"); }, "ALLOK", 0, true},
    {"BatchNameTakenByAFolder", 0, [](const fs::path& tree) { fs::create_directory(tree / "tempwork.bat"); }, "FATAL",
     3, false, "TEMPWORK.BAT (tempwork.bat): not a file (error 75)."},
    {"WordNameTakenByAFolder", 0, [](const fs::path& tree) { fs::create_directory(tree / "TEMP.$$$"); }, "FATAL", 3,
     false, "TEMP.$$$ (TEMP.$$$): not a file (error 75)."},
    {"ProbeNameTakenByAFolder", 0,
     [](const fs::path& tree) {
         fs::remove(tree / "test.tmp");
         fs::create_directory(tree / "TEST.TMP");
     },
     "FATAL", 3, false, "TEST.TMP (TEST.TMP): not a file (error 75)."},
};

class JobEnd : public TrueOutcome, public ::testing::WithParamInterface<EndCase> {};

TEST_P(JobEnd, ClosesItsLogEntryAndShowsAnOutcome) {
    const EndCase& c = GetParam();
    fillTree();
    s.useFakeArchiver(c.arjExit);
    keys.before(0, [this, &c] { c.beforeYes(tree); });
    EXPECT_EQ(unattended(), c.status) << s.dump();
    expectReported(c.word, tree, c.cause);
    EXPECT_EQ(s.archiverLog().empty(), !c.archiverRuns);
}

INSTANTIATE_TEST_SUITE_P(Cases, JobEnd, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- 4. The drive boundary: what a job and its ARJ touch stays inside the drives --------------

struct BoundaryCase {
    const char* name;
    void (*arrange)(TrueOutcome& t, Session& s);
    int status;
    const char* word;  // the outcome shown, or null for the invalid directory's message
    bool archiverRuns;
};

const BoundaryCase kBoundaryCases[] = {
    // The root directory is swapped for a link to an outside folder while ARJ runs: the job finishes
    // in the folder it resolved, and the outside folder gets nothing, nor loses anything.
    {"RootSwappedForALinkWhileArjRuns",
     [](TrueOutcome& t, Session&) { setenv("FAKE_ARJ_SWAP_ROOT", t.outside.c_str(), 1); }, 0, "ALLOK", true},
    // A root path through a link that leads out of its drive names no place on it.
    {"RootThroughALinkOutOfTheDrive",
     [](TrueOutcome& t, Session&) {
         fs::remove_all(t.tree);
         fs::create_directory_symlink(t.outside, t.tree);
     },
     7, nullptr, false},
    // ... while one that stays inside the drive is followed.
    {"RootThroughALinkInsideTheDrive",
     [](TrueOutcome& t, Session& s) {
         fs::rename(t.tree, s.c / "REAL");
         fs::create_directory_symlink("REAL", t.tree);
     },
     0, "ALLOK", true},
    // Names ARJ writes that are links, or second links, to files outside: ARJ is never started on them.
    {"IndexIsALinkOut",
     [](TrueOutcome& t, Session& s) { fs::create_symlink(t.outside / "kept.txt", s.c / "corbelix.idx"); }, 3, "FATAL",
     false},
    {"IndexIsASecondHardLink",
     [](TrueOutcome& t, Session& s) { fs::create_hard_link(t.outside / "kept.txt", s.c / "CORBELIX.IDX"); }, 3, "FATAL",
     false},
    // A link at the first volume's name in the target's top: the new set is made apart and takes the
    // link's place, never writing through it.
    {"FirstVolumeIsALinkOut",
     [](TrueOutcome& t, Session& s) { fs::create_symlink(t.outside / "kept.txt", s.a / "backup.000"); }, 0, "ALLOK",
     true},
};

class DriveBoundary : public TrueOutcome, public ::testing::WithParamInterface<BoundaryCase> {};

TEST_P(DriveBoundary, NothingOutsideTheDrivesIsTouched) {
    const BoundaryCase& c = GetParam();
    s.writeFile(tree / "board.dat", "board data\r\n");
    s.useFakeArchiver(0);
    c.arrange(*this, s);
    before = treeImage(outside);
    testing::Snapshot first;
    keys.snapshotBefore(0, first);
    EXPECT_EQ(unattended("yxx"), c.status) << s.dump();
    if (c.word) {
        EXPECT_EQ(message(), testing::outcomeText(c.word).message) << s.dump();
    } else {
        EXPECT_EQ(first.text(13, 11, 59), "You've entered an INVALID directory, hit a key to continue.");
    }
    EXPECT_EQ(s.archiverLog().empty(), !c.archiverRuns) << s.archiverLog();
    if (c.word && std::string(c.word) == "ALLOK") {
        EXPECT_FALSE(fs::is_symlink(s.a / "backup.000"));
        EXPECT_TRUE(s.readFile(s.a / "backup.000").ends_with("stand-in volume 0\n"));
    }
    if (!c.archiverRuns && c.word) {
        // The interpreter said why, below the hand-over screen.
        ASSERT_FALSE(keys.belowTheScreen.empty());
        EXPECT_EQ(keys.belowTheScreen.front().rfind("Access denied\n", 0), 0u) << keys.belowTheScreen.front();
    }
    for (const fs::path& folder : {tree, fs::path(tree.string() + ".moved"), s.c / "REAL"})
        if (fs::is_directory(folder) && !fs::is_symlink(folder)) {
            EXPECT_EQ(scratchFilesIn(folder), std::vector<std::string>{}) << folder;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, DriveBoundary, ::testing::ValuesIn(kBoundaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- ARJ's switches come from the batch line alone ------------------------------------------------

TEST_F(TrueOutcome, NoVariableOrSettingsFileOfTheUsersReachesArj) {
    fillTree();
    s.useFakeArchiver(0);
    const fs::path home = s.root / "home";
    s.writeFile(home / ".arj.cfg", "a -y -m4\n");
    const char* savedHome = std::getenv("HOME");
    const std::string oldHome = savedHome ? savedHome : "";
    setenv("HOME", home.c_str(), 1);
    setenv("ARJ_SW", "-y -m4", 1);
    setenv("ARJ_SFX", "/tmp/sfx", 1);
    setenv("FAKE_ARJ_ENV_LOG", (s.root / "arj.env").c_str(), 1);
    const std::optional<int> status = unattended();
    unsetenv("ARJ_SW");
    unsetenv("ARJ_SFX");
    setenv("HOME", oldHome.c_str(), 1);
    EXPECT_EQ(status, 0);
    std::vector<std::string> arjVariables;
    std::ifstream env(s.root / "arj.env");
    for (std::string line; std::getline(env, line);)
        if (line.rfind("ARJ", 0) == 0) arjVariables.push_back(line);
    // An empty ARJ_SW keeps ARJ from reading ~/.arj.cfg and /etc/arj.cfg too.
    EXPECT_EQ(arjVariables, std::vector<std::string>{"ARJ_SW="});
}

}  // namespace
}  // namespace tallowcap
