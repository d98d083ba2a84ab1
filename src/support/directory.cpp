/*
 * Lists the directory entries that match a wildcard pattern and collects the mount points to offer
 * as drives. DirFindFirst splits a path into a directory and a name pattern, then reads and sorts
 * every matching name at once into the DirSearch. DirFindNext hands those names out one at a time
 * until DirFindClose releases them, so no directory handle stays open between calls. ListDrives
 * combines the root, the home directory and the user mount points parsed from the kernel's mount
 * table, without duplicates.
 */
#include "support/directory.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char lowered(char character) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
}

// "*" and "?" matching ignoring case. When a later part fails after a "*", the "*" takes one
// more character and the rest is tried again; only the last "*" needs to be retried, so the
// work stays proportional to name length times pattern length.
bool matchesWildcards(std::string_view name, std::string_view pattern) {
    std::size_t n = 0, p = 0;
    std::size_t starPattern = std::string_view::npos, starName = 0;
    // Example: name "abc", pattern "a*c". "a" matches. The star records p=1, n=1. "c" against "b"
    // fails, so the star takes "b" (n=2, p=2). "c" matches and p ends at 3, so the match succeeds.
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || (pattern[p] != '*' && lowered(pattern[p]) == lowered(name[n])))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (starPattern != std::string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left over match an empty remainder, so "ab" matches "ab**".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::size_t countDots(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '.'));
}

bool isDirectoryEntry(const std::string& directory, const dirent& entry) {
    if (entry.d_type == DT_DIR) {
        return true;
    }
    // Other reported types, such as regular files or devices, are not directories. Unknown types
    // and links need a stat call, which follows the link.
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) {
        return false;
    }
    // A link to a directory lists as a directory; a broken link as a file.
    struct stat status;
    std::string path = directory + "/" + entry.d_name;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// All names of a directory that match the pattern, sorted, directories marked with "/".
// Sorted ignoring case; names that differ only in case keep byte order, so the order is total.
// Each name's lowered form is made once, not at every comparison: a folder of a hundred
// thousand files sorts in a fraction of the time.
std::vector<std::string> matchingNames(const std::string& directory, std::string_view pattern) {
    struct Found {
        std::string sortKey; // the name in lower case
        std::string name;
        // Computed here, while the name and its entry are at hand, because a directory cannot be
        // told from its name alone once the listing is done.
        bool isDirectory;
    };
    std::vector<Found> found;
    DIR* stream = opendir(directory.c_str());
    if (stream == nullptr) {
        return {};
    }
    // "." and ".." are listed too and are kept whenever the pattern matches them.
    while (const dirent* entry = readdir(stream)) {
        if (MatchesFilePattern(entry->d_name, pattern)) {
            std::string name = entry->d_name;
            std::string sortKey = name;
            std::transform(sortKey.begin(), sortKey.end(), sortKey.begin(), lowered);
            found.push_back(
                {std::move(sortKey), std::move(name), isDirectoryEntry(directory, *entry)});
        }
    }
    closedir(stream);

    // "Readme" and "README" share the key "readme" and fall back to byte order, which puts
    // "README" first because upper-case ASCII letters have lower byte values.
    std::sort(found.begin(), found.end(), [](const Found& left, const Found& right) {
        const int order = left.sortKey.compare(right.sortKey); // compares bytes as unsigned
        return order != 0 ? order < 0 : left.name < right.name;
    });
    std::vector<std::string> names;
    names.reserve(found.size());
    for (Found& entry : found) {
        // The "/" is appended only after sorting, so it never affects the order.
        names.push_back(entry.isDirectory ? std::move(entry.name) + "/" : std::move(entry.name));
    }
    return names;
}

bool endsWithSeparator(std::string_view text) {
    return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

std::string withoutTrailingSlashes(std::string path) {
    // The size test keeps a lone root, so "///" becomes "/" and "/home/" becomes "/home".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool isDirectory(const std::string& path) {
    struct stat status;
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string homeDirectory() {
    // An empty HOME counts as unset, and the password database is used instead. If both fail, the
    // result is empty, which isDirectory rejects.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir) {
        return account->pw_dir;
    }
    return {};
}

// The mount table writes blanks, tabs, line feeds and backslashes in paths as octal escapes.
std::string unescapeMountField(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs three digits after the backslash. For example, "\040" gives 0*64+4*8+0 = 32, a
        // blank, and i then skips the three digits. Any other backslash is copied as is.
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

bool isVirtualFileSystem(const std::string& type) {
    static const char* const virtualTypes[] = {
        "proc",       "sysfs",   "cgroup",    "cgroup2",    "devpts",      "devtmpfs",
        "mqueue",     "debugfs", "tracefs",   "securityfs", "pstore",      "bpf",
        "configfs",   "fusectl", "hugetlbfs", "autofs",     "binfmt_misc", "efivarfs",
        "rpc_pipefs", "nsfs",    "selinuxfs", "squashfs",   "overlay",     "nfsd"};
    // An exact, case-sensitive match of the type field against the listed names.
    return std::find(std::begin(virtualTypes), std::end(virtualTypes), type) !=
           std::end(virtualTypes);
}

bool isUnder(const std::string& path, std::string_view area) {
    // Matches the area itself or a path below it at a separator. "/run/user" is under "/run", but
    // "/runner" is not.
    return path == area || (path.size() > area.size() && path.compare(0, area.size(), area) == 0 &&
                            path[area.size()] == '/');
}

bool isSystemArea(const std::string& mountPoint) {
    // Removable media mounted under /run/media is kept even though the rest of /run is excluded.
    if (isUnder(mountPoint, "/run/media")) {
        return false;
    }
    static const char* const areas[] = {"/proc", "/sys",  "/dev",     "/run",
                                        "/boot", "/snap", "/var/lib", "/tmp"};
    return std::any_of(std::begin(areas), std::end(areas),
                       [&](const char* area) { return isUnder(mountPoint, area); });
}

void addOnce(std::vector<std::string>& list, std::string entry) {
    // Keeps the first occurrence and its position, so the earlier entries of a list keep their
    // place.
    if (std::find(list.begin(), list.end(), entry) == list.end()) {
        list.push_back(std::move(entry));
    }
}

} // namespace

bool MatchesFilePattern(std::string_view name, std::string_view pattern) {
    // "*.*" is also tried as "*", so a name without a dot such as "README" matches. When that
    // fails, the full pattern is still tried below.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        matchesWildcards(name, pattern.substr(0, pattern.size() - 2))) {
        return true;
    }
    // A single trailing dot limits a name to no more dots than the rest of the pattern. "*."
    // becomes "*" with 0 dots, so only names without a dot match. A pattern ending in ".." gets
    // plain matching.
    if (!pattern.empty() && pattern.back() == '.' &&
        (pattern.size() < 2 || pattern[pattern.size() - 2] != '.')) {
        std::string_view withoutDot = pattern.substr(0, pattern.size() - 1);
        return countDots(name) <= countDots(withoutDot) && matchesWildcards(name, withoutDot);
    }
    return matchesWildcards(name, pattern);
}

std::string DirFindFirst(std::string_view directory, std::string_view pattern, DirSearch& search) {
    std::string path(directory);
    // No separator is added when the directory is empty, so the pattern alone is split below.
    if (!path.empty() && !endsWithSeparator(path)) {
        path += '/';
    }
    path += pattern;

    // The last separator splits the directory to read from the name pattern.
    std::size_t split = path.find_last_of("/\\");
    std::string directoryPart = "."; // the current directory
    std::string namePattern = path;
    if (split != std::string::npos) {
        // No separator means the current directory. A split at position 0, as in "/x*", reads the
        // root.
        directoryPart = split == 0 ? "/" : path.substr(0, split);
        namePattern = path.substr(split + 1);
    }

    search.names = matchingNames(directoryPart, namePattern);
    search.nextName = 0;
    search.valid = !search.names.empty();
    // With no match, the search is invalid and the empty string returned here marks the end.
    return DirFindNext(search);
}

std::string DirFindNext(DirSearch& search) {
    if (!search.valid || search.nextName >= search.names.size()) {
        return {};
    }
    // Post-increment advances the search, so each name is returned once and calls past the end
    // keep returning the empty string.
    return search.names[search.nextName++];
}

void DirFindClose(DirSearch& search) {
    search.names.clear();
    // Shrinking releases the memory of a large listing, not only its contents.
    search.names.shrink_to_fit();
    search.nextName = 0;
    search.valid = false;
}

std::vector<std::string> UserMountPoints(std::string_view mountTable) {
    std::vector<std::string> mountPoints;
    std::istringstream lines{std::string(mountTable)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        // Lines with fewer than three fields are skipped. Fields are split at whitespace, which is
        // why the mount table escapes blanks inside paths.
        if (!(fields >> device >> mountPoint >> type)) {
            continue;
        }
        // Unescaped before trimming and before the tests, so escaped paths are compared in their
        // real form.
        mountPoint = withoutTrailingSlashes(unescapeMountField(mountPoint));
        if (mountPoint.empty() || mountPoint[0] != '/' || isVirtualFileSystem(type) ||
            isSystemArea(mountPoint)) {
            continue;
        }
        addOnce(mountPoints, std::move(mountPoint));
    }
    // Sorted in byte order after duplicates are removed.
    std::sort(mountPoints.begin(), mountPoints.end());
    return mountPoints;
}

std::vector<std::string> ListDrives() {
    // The root always comes first, then home if it is a directory, then the mount points in sorted
    // order. addOnce skips a mount point equal to either of the first two.
    std::vector<std::string> drives{"/"};
    std::string home = withoutTrailingSlashes(homeDirectory());
    if (isDirectory(home)) {
        addOnce(drives, home);
    }
    std::ifstream mounts("/proc/self/mounts");
    // If the table cannot be opened, the text is empty and only the root and home remain.
    std::string mountTable{std::istreambuf_iterator<char>(mounts),
                           std::istreambuf_iterator<char>()};
    for (std::string& mountPoint : UserMountPoints(mountTable)) {
        addOnce(drives, std::move(mountPoint));
    }
    for (const std::string& drive : drives) {
        // Each drive is printed to standard error directly, not through the store's ErrorStream.
        std::fprintf(stderr, "Drive found: %s\n", drive.c_str());
    }
    return drives;
}
