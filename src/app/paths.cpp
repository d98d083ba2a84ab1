#include "app/paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::string g_programDirectory;

namespace {

std::string WithTrailingSlash(std::string directory) {
    if (directory.empty() || (directory.back() != '/' && directory.back() != '\\')) {
        directory += '/';
    }
    return directory;
}

} // namespace

std::string ProgramDirectoryFromPath(const std::string& programPath,
                                     const std::string& currentDirectory) {
    std::size_t end = programPath.find_last_of("/\\");
    if (end == std::string::npos) {
        end = programPath.find_last_of(':');
    }
    if (end != std::string::npos) {
        return WithTrailingSlash(programPath.substr(0, end + 1));
    }
    if (currentDirectory.empty()) {
        return std::string();
    }
    return WithTrailingSlash(currentDirectory);
}

std::string FindProgramDirectory(const char* argv0) {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && executable.has_parent_path()) {
        return WithTrailingSlash(executable.parent_path().string());
    }
    const std::filesystem::path current = std::filesystem::current_path(error);
    return ProgramDirectoryFromPath(argv0 ? argv0 : "", error ? std::string() : current.string());
}

std::string DataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.local/share";
    }
    return WithTrailingSlash(WithTrailingSlash(base) + "vivadezi");
}

bool EnsureDirectory(const std::string& directory, std::string* reason) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (std::filesystem::is_directory(directory)) {
        return true;
    }
    if (reason) {
        // The reason the creation gave: what went wrong, not that the directory is missing.
        *reason = error ? error.message() : std::string("it is not a directory");
    }
    return false;
}
