// No success without the data: what the tree holds that ARJ 3.10 would not store or bring back ends
// a scheduled backup before its log entry and before ARJ, with a line that names it; a file that
// changes while ARJ reads the tree keeps the new set from replacing the last good one. The real
// job, the real arj.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/mount_namespace.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// A line of the report; what ended the run stands in the report's second line with its status.
bool said(const Detached& run, const std::string& line) {
    return std::find(run.out.begin(), run.out.end(), line) != run.out.end() ||
           (run.out.size() > 1 && run.out[1] == "FATAL: " + line + " Exit status 3.");
}

bool arjRan(const Detached& run) {
    return std::any_of(run.out.begin(), run.out.end(),
                       [](const std::string& line) { return line.rfind("ARJ32 v 3.10", 0) == 0; });
}

class TreeFindings : public testing::Test {
protected:
    void SetUp() override {
        if (!realArchiverAvailable()) GTEST_SKIP() << "arj is not on PATH";
        makeTree(wc30(), {.files = 10, .binaryBytes = 40000, .seed = 31});
        std::ofstream(drives.c() / "exclude.lst") << "tempwork.bat\n";
        std::ofstream(drives.a() / "backup.000") << "last night's set";
    }
    fs::path wc30() const { return drives.c() / "WC30"; }
    Detached backup(const std::function<void()>& inChild = {}, const std::string& program = "") {
        return runDetached(drives, {.args = {"--yes", "C:\\WC30", "A", "AUTO"},
                                    .realArchiver = true,
                                    .answers = "y\ny\ny\n",
                                    .inChild = inChild,
                                    .program = program});
    }
    // Ended before ARJ, with this line and the old set kept, and a log entry that says so without
    // "ARJ invoked.".
    void expectRefused(const Detached& run, const std::string& line) {
        EXPECT_EQ(run.status, 3) << testing::PrintToString(run.out);
        EXPECT_TRUE(said(run, line)) << line << "\n" << testing::PrintToString(run.out);
        EXPECT_TRUE(said(run, "The set already on A:\\ was left as it was."));
        EXPECT_FALSE(said(run, "Program execution will now be passed on to ARJ"));
        EXPECT_FALSE(arjRan(run));
        const std::string log = readBytes(wc30() / "backup.log");
        EXPECT_NE(log.find("   Backup operation was started at "), std::string::npos) << log;
        EXPECT_EQ(log.find("ARJ invoked."), std::string::npos) << log;
        EXPECT_NE(log.find("Backup operation completed with errors.\r\n\r\n" + line + "\r\n"), std::string::npos)
            << log;
        EXPECT_EQ(readBytes(drives.a() / "backup.000"), "last night's set");
    }

    Drives drives;
};

TEST_F(TreeFindings, WhatArjCannotStoreEndsTheBackupBeforeArj) {
    struct Case {
        const char* name;
        void (*arrange)(const fs::path& tree);
        const char* line;
        const char* orLine = nullptr;  // where the walk may meet either of two names first
    };
    const Case cases[] = {
        {"an empty root directory (a board whose disk did not mount)",
         [](const fs::path& tree) {
             fs::remove_all(tree);
             fs::create_directory(tree);
         },
         "The root directory C:\\WC30 holds nothing to back up."},
        {"a symbolic link",
         [](const fs::path& tree) { fs::create_symlink("/etc/hostname", tree / "SUB00" / "HOST.LNK"); },
         "C:\\WC30\\SUB00\\HOST.LNK is a symbolic link, which ARJ 3.10 stores but cannot restore; leave it out in "
         "C:\\exclude.lst to back up the rest."},
        {"a second hard link",
         [](const fs::path& tree) {
             std::ofstream(tree / "ONE.DAT") << "one";
             fs::create_hard_link(tree / "ONE.DAT", tree / "SUB00" / "COPY.TXT");
         },
         "C:\\WC30\\SUB00\\COPY.TXT is a second hard link of a file, which ARJ 3.10 cannot restore; leave it out in "
         "C:\\exclude.lst to back up the rest.",
         "C:\\WC30\\ONE.DAT is a second hard link of a file, which ARJ 3.10 cannot restore; leave it out in "
         "C:\\exclude.lst to back up the rest."},
        {"a file of 4 GiB",
         [](const fs::path& tree) {
             std::ofstream(tree / "HUGE.DAT").flush();
             fs::resize_file(tree / "HUGE.DAT", 4294967296ull);
         },
         "C:\\WC30\\HUGE.DAT is 4 GiB or larger, which ARJ 3.10 cannot store; leave it out in C:\\exclude.lst to "
         "back up the rest."},
        {"a path of 512 bytes",
         [](const fs::path& tree) {
             fs::path deep = tree;
             for (int i = 0; i < 6; ++i) deep /= std::string(90, 'D');
             fs::create_directories(deep);
             std::ofstream(deep / "F").flush();
         },
         nullptr},
        // ARJ 3.10 would work for ever on this one, excluded or not.
        {"a dot name at the top", [](const fs::path& tree) { std::ofstream(tree / ".hidden") << "x"; },
         "C:\\WC30\\.hidden starts with a dot, which keeps ARJ 3.10 from ever ending; move it below the top."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path kept = drives.root() / "kept";
        fs::remove_all(kept);
        fs::copy(wc30(), kept, fs::copy_options::recursive);
        c.arrange(wc30());
        const Detached run = backup();
        if (c.orLine && said(run, c.orLine)) {
            expectRefused(run, c.orLine);
        } else if (c.line) {
            expectRefused(run, c.line);
        } else {
            const std::string deep = "C:\\WC30\\" + std::string(90, 'D');
            bool named = false;
            for (const std::string& line : run.out)
                named =
                    named || (line.rfind(deep, 0) == 0 &&
                              line.ends_with(" has a path too long for ARJ 3.10 to store and restore (512 bytes)."));
            EXPECT_TRUE(named) << testing::PrintToString(run.out);
            EXPECT_EQ(run.status, 3);
            EXPECT_FALSE(arjRan(run));
        }
        fs::remove_all(wc30());
        fs::rename(kept, wc30());
    }
}

// The tree's own user runs the backup (the program as uid 65534, with a home of its own for its
// locks); a folder that user cannot read would be stored empty by ARJ.
TEST_F(TreeFindings, AFolderTheJobsUserCannotReadEndsTheBackupBeforeArj) {
    if (::geteuid() != 0 || !testsupport::privateMountNamespace()) GTEST_SKIP() << "needs root and a namespace";
    const fs::path home = drives.root() / "home";
    fs::create_directories(home);
    // The user database as the program reads it, in this test's namespace alone: uid 65534 has a home.
    const fs::path passwd = drives.root() / "passwd";
    std::ofstream(passwd) << "root:x:0:0:root:/root:/bin/sh\nnobody:x:65534:65534:nobody:" << home.string()
                          << ":/usr/sbin/nologin\n";
    ASSERT_EQ(::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr), 0);
    fs::permissions(drives.root(), fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(drives.root()))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    fs::create_directories(wc30() / "CLOSED");
    std::ofstream(wc30() / "CLOSED" / "AREA1.DAT") << "messages";
    ASSERT_EQ(::chown((wc30() / "CLOSED").c_str(), 65534, 65534), 0);
    fs::permissions(wc30() / "CLOSED", fs::perms::none);
    // A clone in a folder only root can enter (/root, a mktemp -d folder) keeps the built program
    // from that user: it runs a copy.
    const std::string program = programFor(65534, 65534, drives.root());
    const Detached run = backup(
        [] {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(126);
        },
        program);
    fs::permissions(wc30() / "CLOSED", fs::perms::owner_all);
    ::umount("/etc/passwd");
    expectRefused(run, "C:\\WC30\\CLOSED cannot be read, so ARJ would leave out what it holds.");
}

// A file that grows while ARJ reads the tree: a warning; the night's set is the current one, and the
// last unchanged night's set stays beside it among the earlier ones.
TEST_F(TreeFindings, AFileChangedWhileArjReadsTheTreeIsAWarningAndTheLastUnchangedSetStays) {
    std::ofstream(wc30() / "GROWING.LOG", std::ios::binary) << std::string(8 * 1024 * 1024, 'g');
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // As soon as ARJ is at work (its work file is there), the board writes on.
        while (!done && !fs::exists(drives.c() / "ARJTEMP.$00")) std::this_thread::sleep_for(1ms);
        std::ofstream(wc30() / "GROWING.LOG", std::ios::app) << "one more line\r\n";
    });
    const Detached run = backup();
    done = true;
    writer.join();
    EXPECT_EQ(run.status, 1) << testing::PrintToString(run.out);
    EXPECT_TRUE(arjRan(run));
    EXPECT_TRUE(
        said(run, "C:\\WC30\\GROWING.LOG changed while ARJ read the tree, so the new set may not hold it whole."))
        << testing::PrintToString(run.out);
    EXPECT_NE(readBytes(drives.a() / "backup.000"), "last night's set");
    std::vector<std::string> kept;
    for (const auto& set : fs::directory_iterator(drives.a() / "backup.kept"))
        kept.push_back(readBytes(set.path() / "backup.000"));
    EXPECT_EQ(kept, std::vector<std::string>{"last night's set"});
    const TextLines log = readCrLfLines(wc30() / "backup.log");
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        "C:\\WC30\\GROWING.LOG changed while ARJ read the tree, so the new set may not hold it whole."),
              log.lines.end());
}

}  // namespace
