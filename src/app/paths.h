// Where the program finds what ships with it and where it keeps what it writes.
//
// The program directory is the directory of the running executable; it holds the help file.
// What the program writes lives in the data directory, $XDG_DATA_HOME/vivadezi/ (by default
// ~/.local/share/vivadezi/): the message database and the outbox folder with its error log.
// "vivadezi.err" and "process.txt" are written to the current directory.
#pragma once

#include <optional>
#include <string>

// The program directory with its trailing separator; set by start-up.
extern std::string g_programDirectory;

// The directory part of a program path, up to and including its last "/" or backslash,
// whichever comes later; without either, up to and including its last ":"; without any of
// them, the current directory. A "/" is appended when the text does not end in "/" or a
// backslash. Empty when the current directory is needed but unknown (`currentDirectory` empty).
std::string ProgramDirectoryFromPath(const std::string& programPath,
                                     const std::string& currentDirectory);

// The directory of the running executable (from the system), else the rule above applied to
// argv[0]; empty when neither gives one.
std::string FindProgramDirectory(const char* argv0);

// The data directory, with its trailing "/" (not created).
std::string DataDirectory();

// The files of a program run, all absolute.
struct AppPaths {
    std::string programDirectory; // ends with "/"
    std::string dataDirectory;    // ends with "/"

    std::string helpFile() const { return programDirectory + "vivadezi.hlp"; }
    std::string databaseFile() const { return dataDirectory + "vivadezi.db"; }
    std::string outboxDirectory() const { return dataDirectory + "loutbox.fld/"; }
    std::string errorLogFile() const { return outboxDirectory() + "error.lst"; }
};

// Creates the data directory when it is missing; false when it cannot be made, with the
// system's reason in `reason` when given.
bool EnsureDirectory(const std::string& directory, std::string* reason = nullptr);
