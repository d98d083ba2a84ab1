// Directory listing with Windows-style file patterns, and the top directories of the user's
// file systems.
//
//   DirSearch search;
//   for (std::string name = DirFindFirst(directory, "*.dig", search); !name.empty();
//        name = DirFindNext(search)) { ... }
//   DirFindClose(search);
//
// A search lists the whole directory when it starts, so the names come back in a stable order
// whatever the file system returns: sorted ignoring case, ties in byte order. Names carry no
// directory part; a directory's name ends in "/", and "." and ".." come back as "./" and "../"
// when the pattern matches them. The end of the search is the empty string (no entry has an
// empty name). Each DirSearch holds its own state, so any number of searches may run at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct DirSearch {
    std::vector<std::string> names; // the matching names, in the order they are returned
    std::size_t nextName = 0;       // index of the name DirFindNext returns
    bool valid = false;             // false when nothing matched or after DirFindClose
};

// Starts a search for directory + "/" + pattern ("/" is left out when the directory is empty
// or already ends in "/" or "\"); an empty directory searches the pattern alone. The pattern's
// own directory part, if any, names the directory searched (both "/" and "\" separate). Returns
// the first matching name, or "" when nothing matches or the directory cannot be read.
std::string DirFindFirst(std::string_view directory, std::string_view pattern, DirSearch& search);

// The next matching name, or "" at the end.
std::string DirFindNext(DirSearch& search);

// Ends the search and frees its names. Harmless on a search that is not valid.
void DirFindClose(DirSearch& search);

// Whether a file name matches a pattern with Windows meaning: letters compare without regard
// to case, "*" matches any run of characters (dots too), "?" exactly one character. A pattern
// ending in ".*" also matches the names that match it without the ".*" ("*.*" matches every
// name, "x.*" matches "x"). A pattern ending in "." matches the names that match it without
// that dot and hold no more dots than it spells ("*." matches the names without a dot).
bool MatchesFilePattern(std::string_view name, std::string_view pattern);

// The top directories a user has, the counterpart of drive letters: "/", the home directory,
// then the mount points of the real file systems in the mount table (sorted), each once and
// without a trailing "/". Writes "Drive found: <directory>\n" to standard error for each.
std::vector<std::string> ListDrives();

// The mount points of real file systems in a mount table in the format of /proc/self/mounts,
// sorted, each once. Left out: kernel and virtual file systems (proc, sysfs, cgroup, devpts,
// devtmpfs, squashfs, overlay...) and mounts under /proc, /sys, /dev, /run (except /run/media,
// where desktops mount removable media), /boot, /snap, /var/lib and /tmp. Kept: disks, network
// file systems, user file systems and RAM disks elsewhere, such as under /home, /media, /mnt.
std::vector<std::string> UserMountPoints(std::string_view mountTable);
