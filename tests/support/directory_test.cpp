/*
 * Checks the directory helpers against a real temporary directory: Windows-style name patterns, a
 * first/next/close search over one directory, mount table parsing and the drive list. The pattern
 * table fixes how "*", "?", "*.*", "*." and trailing dots behave. The search tests build a fixed
 * set of files, directories and links, then read each search until it returns an empty name. They
 * expect "./" and "../" first, directories marked with a trailing slash and the other names in
 * case-insensitive order. The last two tests feed a mount table as text and set HOME, then check
 * which mount points and drives come out.
 */
#include "support/directory.h"

#include "common/temporary_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(MatchesFilePattern, WindowsMeaning) {
    // "abcabd" against "*ab?" needs the star to take "abc", passing over the first "ab". The long
    // run of stars must fail because the name has no "c". An empty name matches "*", and an empty
    // pattern matches no name.
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"digest.txt", "*.txt", true},
        {"DIGEST.TXT", "*.txt", true}, // case is ignored both ways
        {"digest.txt", "*.TXT", true},
        {"digest.txt.bak", "*.txt", false},
        {"a.b.txt", "*.txt", true}, // "*" runs over dots
        {"txt", "*.txt", false},
        {"notes", "*.*", true}, // "*.*" is every name
        {".hidden", "*.*", true},
        {"..", "*.*", true},
        {"notes", "*", true},
        {"notes", "*.", true}, // "*." is a name without a dot
        {"notes.txt", "*.", false},
        {".hidden", "*.", false},
        {"..", "*.", false},
        {"mail", "mail.*", true}, // a trailing ".*" may match nothing
        {"mail.1", "mail.*", true},
        {"mailbox", "mail.*", false},
        {"x.tar", "*.tar.", true},
        {"x.y.tar", "*.tar.", false},
        {"a1.dig", "a?.dig", true}, // "?" is exactly one character
        {"a.dig", "a?.dig", false},
        {"a12.dig", "a?.dig", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
        {"abcabd", "*ab?", true},
        {"caf\xC9.txt", "caf\xC9.*", true}, // bytes above 0x7F compare as they are
        {"caf\xE9.txt", "caf\xC9.*", false},
        {"", "*", true},
        {"x", "", false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(MatchesFilePattern(row.name, row.pattern), row.matches)
            << row.name << " against " << row.pattern;
    }
}

class DirectorySearch : public TemporaryDirectoryTest {
protected:
    void SetUp() override {
        // The directory holds seven files, one of them hidden, plus two directories, a link to sub
        // and a link to nothing. These give each pattern names to select and names to skip.
        TemporaryDirectoryTest::SetUp();
        for (const char* name :
             {"a.txt", "B.TXT", "b.txt", "notes", "README", "archive.tar.gz", ".hidden"}) {
            std::ofstream(path(name)) << name;
        }
        ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(path("Mail.d").c_str(), 0700), 0);
        ASSERT_EQ(symlink("sub", path("linked").c_str()), 0);
        ASSERT_EQ(symlink("missing", path("broken").c_str()), 0);
    }

    std::vector<std::string> listAll(std::string_view from, std::string_view pattern) {
        std::vector<std::string> names;
        DirSearch search;
        // An empty name ends the search, and DirFindClose is called after every search.
        for (std::string name = DirFindFirst(from, pattern, search); !name.empty();
             name = DirFindNext(search)) {
            names.push_back(name);
        }
        DirFindClose(search);
        return names;
    }
};

TEST_F(DirectorySearch, EveryEntrySortedWithDirectoriesMarked) {
    // linked resolves to a directory and gets a slash, while broken resolves to nothing and gets
    // none. B.TXT sorts just before b.txt, so names are ordered ignoring case and a tie puts
    // uppercase first.
    EXPECT_EQ(listAll(directory, "*.*"),
              (std::vector<std::string>{"./", "../", ".hidden", "a.txt", "archive.tar.gz", "B.TXT",
                                        "b.txt", "broken", "linked/", "Mail.d/", "notes", "README",
                                        "sub/"}));
}

TEST_F(DirectorySearch, PatternsSelectNames) {
    // "*." keeps names without a dot, directories and links included. "readme" finds README
    // because case is ignored.
    EXPECT_EQ(listAll(directory, "*."),
              (std::vector<std::string>{"broken", "linked/", "notes", "README", "sub/"}));
    EXPECT_EQ(listAll(directory, "*.TXT"), (std::vector<std::string>{"a.txt", "B.TXT", "b.txt"}));
    EXPECT_EQ(listAll(directory, "su?"), (std::vector<std::string>{"sub/"}));
    EXPECT_EQ(listAll(directory, "readme"), (std::vector<std::string>{"README"}));
}

TEST_F(DirectorySearch, DirectoryAndPatternJoinTheSameWayWhateverTheSeparator) {
    const std::vector<std::string> expected{"a.txt", "B.TXT", "b.txt"};
    // The same three names come back whether the directory has no separator, a slash or a
    // backslash at its end, or sits inside the pattern with an empty directory argument.
    EXPECT_EQ(listAll(directory, "*.txt"), expected);
    EXPECT_EQ(listAll(directory + "/", "*.txt"), expected);
    EXPECT_EQ(listAll(directory + "\\", "*.txt"), expected);
    EXPECT_EQ(listAll("", directory + "/*.txt"), expected);
    // A directory with nothing in it still lists its own "./" and "../".
    EXPECT_EQ(listAll(path("sub"), "*.*"), (std::vector<std::string>{"./", "../"}));
}

TEST_F(DirectorySearch, RelativeToTheCurrentDirectory) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // An empty directory argument means the working directory. The test moves into the temporary
    // directory and moves back before checking, and before TearDown removes that directory.
    ASSERT_EQ(chdir(directory.c_str()), 0);
    std::vector<std::string> names = listAll("", "*.txt");
    std::vector<std::string> inSub = listAll("sub", "*");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "B.TXT", "b.txt"}));
    EXPECT_EQ(inSub, (std::vector<std::string>{"./", "../"}));
}

TEST_F(DirectorySearch, NothingFoundLeavesAnInvalidSearch) {
    DirSearch search;
    EXPECT_EQ(DirFindFirst(directory, "*.dig", search), "");
    EXPECT_FALSE(search.valid);
    EXPECT_EQ(DirFindNext(search), "");
    // A directory that does not exist behaves like no match: an empty name and an invalid search.
    EXPECT_EQ(DirFindFirst(path("no-such-directory"), "*.*", search), "");
    EXPECT_FALSE(search.valid);
    // Closing an invalid search, and closing it twice, must not fail.
    DirFindClose(search);
    DirFindClose(search);
}

TEST_F(DirectorySearch, TwoSearchesRunAtOnce) {
    // The two searches keep separate positions. texts still returns B.TXT after directories ran in
    // between, and directories gives an empty name after Mail.d/.
    DirSearch texts, directories;
    std::vector<std::string> seen;
    seen.push_back(DirFindFirst(directory, "*.txt", texts));
    seen.push_back(DirFindFirst(directory, "*.d", directories));
    seen.push_back(DirFindNext(texts));
    seen.push_back(DirFindNext(directories));
    seen.push_back(DirFindNext(texts));
    DirFindClose(texts);
    DirFindClose(directories);
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "Mail.d/", "B.TXT", "", "b.txt"}));
}

TEST(UserMountPoints, KeepsRealFileSystemsOnly) {
    const char* table = "sysfs /sys sysfs rw,nosuid 0 0\n"
                        "proc /proc proc rw 0 0\n"
                        "udev /dev devtmpfs rw 0 0\n"
                        "devpts /dev/pts devpts rw 0 0\n"
                        "tmpfs /run tmpfs rw 0 0\n"
                        "/dev/sda2 / ext4 rw,relatime 0 0\n"
                        "tmpfs /dev/shm tmpfs rw 0 0\n"
                        "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
                        "/dev/sda1 /boot/efi vfat rw 0 0\n"
                        "/dev/loop3 /snap/core/123 squashfs ro 0 0\n"
                        "tmpfs /run/user/1000 tmpfs rw 0 0\n"
                        "gvfsd-fuse /run/user/1000/gvfs fuse.gvfsd-fuse rw 0 0\n"
                        "/dev/sdb1 /run/media/me/USB\\040STICK vfat rw 0 0\n"
                        "/dev/sda3 /home ext4 rw 0 0\n"
                        "server:/export /mnt/nas/ nfs4 rw 0 0\n"
                        "tmpfs /mnt/ramdisk tmpfs rw 0 0\n"
                        "me@host:/ /home/me/remote fuse.sshfs rw 0 0\n"
                        "overlay /var/lib/docker/overlay2/x/merged overlay rw 0 0\n"
                        "/dev/sdc1 /media/me/CDROM iso9660 ro 0 0\n"
                        "/dev/sda3 /home ext4 rw 0 0\n"
                        "garbage\n";
    // Pseudo file systems, tmpfs under /run and /dev, /boot/efi, the snap squashfs, the gvfs fuse
    // mount, the overlay and the malformed line are all dropped. The result is sorted, /home
    // appears once though listed twice, /mnt/nas/ loses its trailing slash, and the \040 escape in
    // the USB path becomes a space.
    EXPECT_EQ(UserMountPoints(table),
              (std::vector<std::string>{"/", "/home", "/home/me/remote", "/media/me/CDROM",
                                        "/mnt/nas", "/mnt/ramdisk", "/run/media/me/USB STICK"}));
}

TEST_F(TemporaryDirectoryTest, ListDrivesBeginsWithRootAndHomeAndReportsEach) {
    const char* previousHome = std::getenv("HOME");
    std::string savedHome = previousHome != nullptr ? previousHome : "";
    // HOME is given a trailing slash, and stderr is captured while ListDrives runs. HOME is set
    // back before any check.
    setenv("HOME", (directory + "/").c_str(), 1);
    testing::internal::CaptureStderr();
    std::vector<std::string> drives = ListDrives();
    std::string reported = testing::internal::GetCapturedStderr();
    setenv("HOME", savedHome.c_str(), 1);

    ASSERT_GE(drives.size(), 2u);
    EXPECT_EQ(drives[0], "/");
    // The home drive comes back without the trailing slash HOME was given.
    EXPECT_EQ(drives[1], directory);
    std::string expected;
    // Each drive must be reported on stderr as one "Drive found:" line in list order, and no drive
    // may appear twice.
    for (size_t i = 0; i < drives.size(); ++i) {
        expected += "Drive found: " + drives[i] + "\n";
        for (size_t j = 0; j < i; ++j) {
            EXPECT_NE(drives[i], drives[j]);
        }
    }
    EXPECT_EQ(reported, expected);
}

} // namespace
