// Property test over generated trees: case variants of the root folder, the log and the scratch
// files; hard and symbolic links from scratch names to files outside the drives; stale scratch files
// that hold a success word; programs planted under the archiver's name. After every job two things
// must hold: what the screen and the log report is what the archiver really returned, and no byte
// outside the mapped drives changed. No scratch file may be left behind either.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_text.h"
#include "platform/files.h"
#include "tests/support/outcomes.h"
#include "tests/support/session.h"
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
        case 2:  // a hard link to a file outside the drives
            fs::create_hard_link(outsideFile(), file);
            break;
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
        s_.writeFile(file, "#!/bin/sh\necho ran >> '" + (s_.root / "ran").string() +
                               "'\necho ALLOK > TEMP.\\$\\$\\$\nexit 0\n");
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

TEST(TrustFuzz, ReportsTheArchiversRealExitCodeAndWritesNothingOutsideTheDrives) {
    constexpr int kTrees = 200;
    const int codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 200};
    for (int seed = 1; seed <= kTrees; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(static_cast<unsigned>(seed));
        Session s;
        Tree tree(s, rng);
        fs::create_directories(s.root / "outside");
        s.writeFile(s.c / "exclude.lst", "");

        // One or two root folders that differ in case; the job must use one of them only.
        std::vector<fs::path> roots;
        const int folders = 1 + static_cast<int>(rng() % 2);
        for (int i = 0; i < folders; ++i) {
            const fs::path root = s.c / spelling(rng, "WC30");
            fs::create_directories(root);
            roots.push_back(root);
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

        const int code = codes[rng() % std::size(codes)];
        s.useFakeArchiver(code);
        if (rng() % 2) setenv("PATH", (roots.front().string() + ":" + std::getenv("PATH")).c_str(), 1);
        const auto outsideBefore = treeImage(s.root / "outside");

        s.keys.type("yxxxxxxx");
        const std::optional<int> status = s.run(rng() % 2 ? "C:\\WC30 A 1440" : "c:\\wc30 a auto");

        // What the screen and the exit status say match what the archiver returned.
        const bool ran = !s.archiverLog().empty();
        if (ran) {
            EXPECT_EQ(status, testing::outcomeForExitCode(code).status) << s.dump();
        } else {
            // A failure: reported (3, 5), or the run ended by an error before any job (7).
            EXPECT_TRUE(status == 3 || status == 5 || status == 7) << (status ? *status : -1) << "\n" << s.dump();
        }
        const std::string screen = s.dump();
        for (const testing::OutcomeText& outcome : testing::outcomeTexts()) {
            const std::string& message = outcome.message;
            if (screen.find(message) == std::string::npos) continue;
            if (!ran) {
                // A job that could not start the archiver (a folder at a scratch name) fails.
                EXPECT_TRUE(outcome.word == "FATAL" || outcome.word == "BADCOMN")
                    << "reported '" << message << "' for an archiver that never ran\n" << screen;
                continue;
            }
            EXPECT_EQ(message, testing::outcomeForExitCode(code).message) << "archiver exit code " << code << "\n"
                                                                           << screen;
        }
        // ... and so does the log, wherever the job wrote it.
        for (const fs::path& root : roots) {
            for (const auto& entry : fs::directory_iterator(root)) {
                if (dos::upperAscii(entry.path().filename().string()) != "BACKUP.LOG" || !entry.is_regular_file()) continue;
                const std::string log = s.readFile(entry.path());
                if (code != 0 || !ran) {
                    EXPECT_EQ(log.find("successfully completed!"), std::string::npos) << log;
                }
            }
        }
        // Nothing outside the drives changed, and nothing planted ran.
        EXPECT_EQ(treeImage(s.root / "outside"), outsideBefore);
        EXPECT_FALSE(fs::exists(s.root / "ran"));
        for (const fs::path& root : roots) EXPECT_FALSE(fs::exists(root / "RAN.TXT")) << root;
        EXPECT_EQ(dos::openFileCount(), 0);
        if (::testing::Test::HasFailure()) break;  // one seed's story is enough to read
    }
}

}  // namespace
}  // namespace tallowcap
