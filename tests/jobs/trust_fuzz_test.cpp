// Property test over generated trees: case variants of the root folder, the log and the scratch
// files; hard and symbolic links from scratch names and from the archiver's own names to files
// outside the drives; stale scratch files that hold a success word; programs planted under the
// archiver's name; a root path that leads out of its drive; and around the run a full disk, the
// tree's owner swapping the batch and the word, and a signal. After every run two things must
// hold: what the screen, the log and the exit status report is what the archiver really returned,
// or a failure, never a success it did not give; and nothing outside the mapped drives changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_text.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "tests/support/outcomes.h"
#include "tests/support/session.h"
#include "tests/support/tiny_file_system.h"
#include "tests/support/tree_check.h"

namespace tallowcap {
namespace {

namespace fs = std::filesystem;
using testing::Session;

using testsupport::treeImage;

// A random spelling of a DOS name: each letter in either case.
std::string spelling(std::mt19937& rng, const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (std::isalpha(static_cast<unsigned char>(c)) && rng() % 2) c = static_cast<char>(std::tolower(c));
    return out;
}

class Tree {
public:
    Tree(Session& s, std::mt19937& rng) : s_(s), rng_(rng) {}

    // Something at a scratch name, chosen at random, that must neither be read as this run's word or
    // batch nor be written through.
    void plantAt(const fs::path& file) {
        switch (rng_() % 6) {
            case 0:  // a stale file with a success word in it
                s_.writeFile(file, "@ECHO ALLOK > TEMP.$$$\r\nALLOK \r\n");
                break;
            case 1:  // the same, read-only
                s_.writeFile(file, "ALLOK \r\n");
                fs::permissions(file, fs::perms::owner_read);
                break;
            case 2: {  // a hard link to a file outside the drives (a symbolic one across file systems)
                const fs::path outside = outsideFile();
                std::error_code crossDevice;
                fs::create_hard_link(outside, file, crossDevice);
                if (crossDevice) fs::create_symlink(outside, file);
                break;
            }
            case 3:  // a symbolic link to one
                fs::create_symlink(outsideFile(), file);
                break;
            case 4:  // a link to nowhere, outside
                fs::create_symlink(s_.root / "outside" / ("none" + std::to_string(count_++)), file);
                break;
            case 5:  // a folder (rarely worth more than one)
                if (rng_() % 3 == 0) fs::create_directories(file);
                break;
        }
    }
    // A program that would leave a mark outside the drives if it ran.
    void plantProgram(const fs::path& file) {
        s_.writeFile(
            file, "#!/bin/sh\necho ran >> '" + (s_.root / "ran").string() + "'\necho ALLOK > TEMP.\\$\\$\\$\nexit 0\n");
        fs::permissions(file, fs::perms::owner_all);
    }
    void plantBatch(const fs::path& file) { s_.writeFile(file, "@ECHO ALLOK > TEMP.$$$\r\n@ECHO ran > RAN.TXT\r\n"); }

private:
    fs::path outsideFile() {
        const fs::path file = s_.root / "outside" / ("file" + std::to_string(count_++) + ".txt");
        s_.writeFile(file, "outside bytes " + std::to_string(count_) + "\r\n");
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), past, 0);
        return file;
    }
    Session& s_;
    std::mt19937& rng_;
    int count_ = 0;
};

// What else happens to a run, besides its tree: each at random, several at once.
struct Trouble {
    bool fullDisk = false;         // the archiver leaves the root directory's file system full
    bool ownerRaces = false;       // the tree's owner swaps the batch and the word the moment they are written
    bool linkAtArjsNames = false;  // the index or the first volume is a link to a file outside
    bool rootLeadsOut = false;     // the root path is a link out of its drive
    bool signal = false;           // a SIGTERM reaches the program while the archiver runs
};

TEST(TrustFuzz, ReportsTheArchiversRealExitCodeAndWritesNothingOutsideTheDrives) {
    constexpr int kTrees = 200;
    const int codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 200};
    dos::setUpSignals();                 // the signal reaches this process, where the program runs
    std::map<std::string, int> reached;  // runs with each trouble in which the archiver ran
    for (int seed = 1; seed <= kTrees; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(static_cast<unsigned>(seed));
        Session s;
        Tree tree(s, rng);
        fs::create_directories(s.root / "outside");
        s.writeFile(s.c / "exclude.lst", "");
        Trouble trouble;
        trouble.fullDisk = rng() % 8 == 0;
        trouble.ownerRaces = rng() % 4 == 0;
        trouble.linkAtArjsNames = rng() % 6 == 0;
        trouble.rootLeadsOut = !trouble.fullDisk && rng() % 10 == 0;
        trouble.signal = rng() % 10 == 0;
        SCOPED_TRACE(std::string("trouble:") + (trouble.fullDisk ? " full disk" : "") +
                     (trouble.ownerRaces ? " owner races" : "") +
                     (trouble.linkAtArjsNames ? " link at ARJ's names" : "") +
                     (trouble.rootLeadsOut ? " root leads out" : "") + (trouble.signal ? " signal" : ""));

        // One or two root folders that differ in case; the job must use one of them only.
        std::vector<fs::path> roots;
        // (A full disk is made for one folder only: the job must find it full.)
        const int folders = trouble.fullDisk ? 1 : 1 + static_cast<int>(rng() % 2);
        for (int i = 0; i < folders; ++i) {
            const fs::path root = s.c / spelling(rng, "WC30");
            fs::create_directories(root);
            roots.push_back(root);
        }
        std::optional<TinyFileSystem> small;
        if (trouble.fullDisk) {
            small.emplace(roots.front(), 256);
            if (!small->mounted) trouble.fullDisk = false;
        }
        for (const fs::path& root : roots) {
            s.writeFile(root / "board.dat", "board data\r\n");
            if (rng() % 2) s.writeFile(root / spelling(rng, "BACKUP.LOG"), "earlier record\r\n");
            for (const char* scratch : {"TEST.TMP", "TEMPWORK.BAT", "TEMP.$$$"}) {
                const int variants = static_cast<int>(rng() % 3);
                for (int v = 0; v < variants; ++v) {
                    const fs::path file = root / spelling(rng, scratch);
                    if (!fs::exists(fs::symlink_status(file))) tree.plantAt(file);
                }
            }
            if (rng() % 2) tree.plantBatch(root / spelling(rng, "ARJ.BAT"));
            if (rng() % 2) tree.plantProgram(root / spelling(rng, "ARJ"));
            if (rng() % 3 == 0) tree.plantProgram(root / "arj.exe");
        }
        if (rng() % 2) tree.plantAt(s.c / spelling(rng, "TEMP.@@@"));
        if (trouble.linkAtArjsNames) tree.plantAt(rng() % 2 ? s.c / spelling(rng, "CORBELIX.IDX") : s.a / "backup.000");
        if (trouble.rootLeadsOut) {
            for (const fs::path& root : roots) fs::remove_all(root);
            fs::create_directory_symlink(s.root / "outside", roots.front());
        }

        const int code = codes[rng() % std::size(codes)];
        s.useFakeArchiver(code);
        if (trouble.fullDisk) setenv("FAKE_ARJ_FILL", "filler.dat", 1);
        if (trouble.signal) {
            setenv("FAKE_ARJ_SIGNAL", "15", 1);
            setenv("FAKE_ARJ_SIGNAL_PARENT", "1", 1);
        }
        if (trouble.ownerRaces) {
            const std::string theirs = "@ECHO ALLOK > TEMP.$$$\r\n@ECHO ran > RAN.TXT\r\n";
            dos::setMadeFileHook([theirs](const fs::path& host) {
                const std::string name = host.filename().string();
                if (name != "tempwork.bat" && name != "temp.$$$") return;
                const fs::path other = host.string() + ".theirs";
                std::ofstream(other, std::ios::binary) << (name == "temp.$$$" ? "ALLOK \r\n" : theirs);
                fs::rename(other, host);
            });
        }
        if (rng() % 2) setenv("PATH", (roots.front().string() + ":" + std::getenv("PATH")).c_str(), 1);
        const auto outsideBefore = treeImage(s.root / "outside");

        s.keys.type("yxxxxxxx");
        const std::optional<int> status = s.run(rng() % 2 ? "C:\\WC30 A 1440" : "c:\\wc30 a auto");
        dos::setMadeFileHook(nullptr);
        dos::forgetSignals();
        unsetenv("FAKE_ARJ_FILL");

        // What the screen and the exit status say is what the archiver returned, or a failure:
        // never a success it did not give.
        const bool ran = !s.archiverLog().empty();
        reached["full disk"] += ran && trouble.fullDisk;
        reached["owner races"] += ran && trouble.ownerRaces;
        reached["signal"] += ran && trouble.signal;
        reached["link at ARJ's names"] += trouble.linkAtArjsNames;
        reached["root leads out"] += trouble.rootLeadsOut;
        const testing::OutcomeText& arjs = testing::outcomeForExitCode(code);
        if (trouble.signal && ran) {
            EXPECT_EQ(status, 128 + 15) << s.dump();
        } else if (ran && !trouble.fullDisk) {
            EXPECT_EQ(status, arjs.status) << s.dump();
        } else {
            // A failure: reported (3 to 6), or the run ended by an error before any job (7).
            EXPECT_TRUE(status && *status >= 3 && *status <= 7) << (status ? *status : -1) << "\n" << s.dump();
        }
        const std::string screen = s.dump();
        for (const testing::OutcomeText& outcome : testing::outcomeTexts()) {
            const std::string& message = outcome.message;
            if (screen.find(message) == std::string::npos) continue;
            if (!ran || trouble.fullDisk) {
                // A job that could not start the archiver (a folder at a scratch name, a link at
                // its names), or whose word the full disk could not take, fails.
                EXPECT_NE(outcome.word, "ALLOK") << "a success that the archiver did not give\n" << screen;
                continue;
            }
            EXPECT_EQ(message, arjs.message) << "archiver exit code " << code << "\n" << screen;
        }
        // ... and so does the log, wherever the job wrote it.
        for (const fs::path& root : roots) {
            if (!fs::is_directory(fs::symlink_status(root))) continue;
            for (const auto& entry : fs::directory_iterator(root)) {
                if (dos::upperAscii(entry.path().filename().string()) != "BACKUP.LOG" || !entry.is_regular_file())
                    continue;
                const std::string log = s.readFile(entry.path());
                if (code != 0 || !ran || trouble.fullDisk || trouble.signal) {
                    EXPECT_EQ(log.find("successfully completed!"), std::string::npos) << log;
                }
            }
        }
        // Nothing outside the drives changed (no byte, no name, no time), and nothing planted ran.
        EXPECT_EQ(treeImage(s.root / "outside"), outsideBefore);
        EXPECT_FALSE(fs::exists(s.root / "ran"));
        for (const fs::path& root : roots) EXPECT_FALSE(fs::exists(root / "RAN.TXT")) << root;
        EXPECT_EQ(dos::openFileCount(), 0);
        if (::testing::Test::HasFailure()) return;  // one seed's story is enough to read
    }
    // Each trouble came up often enough to mean something.
    for (const char* trouble : {"full disk", "owner races", "signal", "link at ARJ's names", "root leads out"})
        EXPECT_GE(reached[trouble], 8) << trouble;
}

}  // namespace
}  // namespace tallowcap
