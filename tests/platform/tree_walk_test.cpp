/*
 * Drives dos::TreeWalk over small trees made in a temporary folder and checks what it reports as
 * lines of text. events() loops on next() until it returns nothing, turning each event into a line
 * and calling enter() after a folder's entry when the walk should go down into it.
 * eventsAsNobody() runs that loop as an unprivileged user, since permission bits don't stop root.
 * The tests compare the lines whole, sorting them where a folder holds several entries, because a
 * folder's own order isn't fixed. Two tests work without the lines: one steps the walk by hand,
 * the other compares file times with the file clock.
 */
#include "platform/tree_walk.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/support/as_user.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using Event = dos::TreeWalk::Event;
using Type = dos::TreeItem::Type;
using Trouble = dos::TreeItem::Trouble;

namespace {

// The enum's number is the index, so the names must stand in the order of Type's values.
std::string typeName(Type type) {
    static const char* const kNames[] = {"file", "folder", "link", "fifo", "socket", "device", "unknown"};
    return kNames[static_cast<int>(type)];
}

// Each word brings its own leading space and no trouble gives an empty string, so callers append
// the result without a test.
std::string troubleName(Trouble trouble) {
    static const char* const kNames[] = {"", " gone", " no access", " other"};
    return kNames[static_cast<int>(trouble)];
}

// The walk's events, one a line ("entry A/B folder 2"), going into every folder for which
// `enters` says so (every folder by default).
std::vector<std::string> events(const fs::path& root, const std::function<bool(const std::string&)>& enters = {}) {
    // O_PATH asks for no read permission on the folder itself, so a locked root still yields a
    // descriptor and the refusal comes from the walk as CannotOpen. Declared before the walk, the
    // descriptor is closed after it.
    dos::UniqueFd folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> out;
    dos::TreeWalk walk(folder.get());
    while (const std::optional<Event> event = walk.next()) {
        const dos::TreeItem& item = walk.item();
        const std::string at = "\"" + walk.path() + "\" " + std::to_string(walk.depth());
        switch (*event) {
            case Event::FolderStart:
                out.push_back("start " + at);
                break;
            case Event::CannotOpen:
                out.push_back("cannot open " + at + troubleName(item.trouble));
                break;
            case Event::FolderEnd:
                out.push_back("end " + at + troubleName(item.trouble));
                break;
            case Event::Entry: {
                // With trouble set, the kind prints as "?", as in "entry "NOSEARCH/X" 2 X ? no
                // access".
                std::string line = "entry " + at + " " + std::string(walk.name()) + " " +
                                   (item.trouble == Trouble::None ? typeName(item.type) : "?") +
                                   troubleName(item.trouble);
                if (item.type == Type::Link) line += " -> " + walk.linkTarget();
                if (item.type == Type::File) line += " " + std::to_string(item.size);
                out.push_back(line);
                // An empty `enters` must be tested first, as calling an empty std::function
                // throws. The start or "cannot open" line comes from a later next().
                if (item.type == Type::Folder && (!enters || enters(walk.path()))) walk.enter();
                break;
            }
        }
    }
    return out;
}

// The same, as user and group 65534 (nobody) in a child process: the tests run as root, who
// reads everything. The lines come back joined by '\n'.
std::string eventsAsNobody(const fs::path& root) {
    return testsupport::linesAsUser(65534, [&root] { return events(root); });
}

TEST(TreeWalk, MeetsEachEntryOnceAndGoesIntoAFolderWhenAskedNeverThroughALink) {
    TempDir tmp;
    fs::create_directories(tmp / "root/A/B");
    std::ofstream(tmp / "root/A/B/F") << "12345";
    fs::create_symlink("..", tmp / "root/A/B/UP");
    // One entry a folder, so that the order is the walk's own and not the folder's.
    const std::vector<std::string> all = {
        "start \"\" 0", "entry \"A\" 1 A folder", "start \"A\" 1", "entry \"A/B\" 2 B folder", "start \"A/B\" 2",
    };
    std::vector<std::string> seen = events(tmp / "root");
    // Five lines going down, two entries in B and three ends make 10. This has to be an ASSERT:
    // the slices below would run past the end of a shorter list.
    ASSERT_EQ(seen.size(), 10u) << testing::PrintToString(seen);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 5), all);
    // F and UP share a folder, so either may come first.
    std::vector<std::string> inB(seen.begin() + 5, seen.begin() + 7);
    std::sort(inB.begin(), inB.end());
    EXPECT_EQ(inB, (std::vector<std::string>{"entry \"A/B/F\" 3 F file 5", "entry \"A/B/UP\" 3 UP link -> .."}));
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 7, seen.end()),
              (std::vector<std::string>{"end \"A/B\" 2", "end \"A\" 1", "end \"\" 0"}));

    // Not asked into A: nothing below it is looked at.
    EXPECT_EQ(events(tmp / "root", [](const std::string&) { return false; }),
              (std::vector<std::string>{"start \"\" 0", "entry \"A\" 1 A folder", "end \"\" 0"}));
}

TEST(TreeWalk, TellsEachKindOfEntry) {
    TempDir tmp;
    fs::create_directories(tmp / "root");
    ASSERT_EQ(::mkfifo((tmp / "root/FIFO").c_str(), 0644), 0);
    ASSERT_TRUE(testsupport::makeSocket(tmp / "root/SOCK"));
    // Making a device takes privileges, so its line is expected only if this worked.
    const bool devices = ::mknod((tmp / "root/DEV").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0;
    std::ofstream(tmp / "root/BIG").flush();
    // 2^32 bytes, one more than 32 bits can hold: a size cut to 32 bits would print 0. The file is
    // extended without writing data.
    fs::resize_file(tmp / "root/BIG", 4294967296ull);
    std::vector<std::string> seen = events(tmp / "root");
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected = {"end \"\" 0", "entry \"BIG\" 1 BIG file 4294967296",
                                         "entry \"FIFO\" 1 FIFO fifo", "entry \"SOCK\" 1 SOCK socket", "start \"\" 0"};
    // Sorted, "end" comes before "entry", so position 2 lies between BIG and FIFO.
    if (devices) expected.insert(expected.begin() + 2, "entry \"DEV\" 1 DEV device");
    EXPECT_EQ(seen, expected);
}

TEST(TreeWalk, SaysWhatItCouldNotOpenReadOrLookAt) {
    if (::geteuid() != 0) GTEST_SKIP() << "becoming another user takes root";
    TempDir tmp;
    // The other user needs search permission here to reach root at all.
    fs::permissions(tmp.path(), fs::perms(0755));
    fs::create_directories(tmp / "root/LOCKED");
    fs::create_directories(tmp / "root/NOSEARCH");
    std::ofstream(tmp / "root/NOSEARCH/X") << "x";
    fs::permissions(tmp / "root/LOCKED", fs::perms::none);
    // Others may read the names but, without the search bit, can't look at what they name: X is
    // listed, yet its kind stays unknown.
    fs::permissions(tmp / "root/NOSEARCH", fs::perms(0644));
    std::string seen = eventsAsNobody(tmp / "root");
    EXPECT_NE(seen.find("cannot open \"LOCKED\" 1 no access\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("entry \"NOSEARCH/X\" 2 X ? no access\n"), std::string::npos) << seen;
    fs::permissions(tmp / "root", fs::perms::none);
    // The whole output is one line: a root that can't be opened gets no end line.
    EXPECT_EQ(eventsAsNobody(tmp / "root"), "cannot open \"\" 0 no access\n");
    fs::permissions(tmp / "root", fs::perms::owner_all);
}

TEST(TreeWalk, AFolderGoneBeforeTheWalkGoesIntoItIsGone) {
    TempDir tmp;
    fs::create_directories(tmp / "root/GOING");
    dos::UniqueFd folder(::open((tmp / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    dos::TreeWalk walk(folder.get());
    ASSERT_EQ(walk.next(), Event::FolderStart);
    ASSERT_EQ(walk.next(), Event::Entry);
    // Removed after its entry was reported and before enter(), so the walk finds out only when it
    // tries to open it.
    fs::remove(tmp / "root/GOING");
    walk.enter();
    ASSERT_EQ(walk.next(), Event::CannotOpen);
    EXPECT_EQ(walk.path(), "GOING");
    EXPECT_EQ(walk.item().trouble, Trouble::Gone);
    // This end is the root's: GOING never started, so it has none of its own.
    EXPECT_EQ(walk.next(), Event::FolderEnd);
    EXPECT_EQ(walk.next(), std::nullopt);
}

TEST(TreeWalk, AFileWrittenAfterTheFileClockWasReadIsStampedAtOrAfterIt) {
    TempDir tmp;
    for (int i = 0; i < 20; ++i) {
        tmp.writeFile("before", "x");
        const timespec now = dos::fileClockNow();
        struct stat before {};
        ::stat((tmp / "before").c_str(), &before);
        // An equal stamp would count as "at or after", so the clock's reading must be strictly
        // later than the file just written.
        EXPECT_FALSE(dos::atOrAfter(before.st_ctim, now)) << "round " << i;
        tmp.writeFile("after", "x");
        struct stat after {};
        ::stat((tmp / "after").c_str(), &after);
        EXPECT_TRUE(dos::atOrAfter(after.st_ctim, now)) << "round " << i;
    }
}

}  // namespace
