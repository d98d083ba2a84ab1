// What the command line asks start-up to read.
//
//   vivadezi                     the saved file filters in the current directory
//   vivadezi names...            each name; a name holding "*" is a pattern
//   vivadezi -d DIR [-f PAT]     with options: the directory (a final "/" is added) and pattern
//
// Options begin with "-" or "+" ("/" begins paths here). Any option, even an unknown one, means
// that options were given and the names are not read.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    bool optionsGiven = false;
    std::string directory;              // "" or a directory text ending in "/"
    std::string pattern = "*.*";        // the -f pattern
    bool patternGiven = false;          // a -f or -F option was given
    std::vector<std::string> arguments; // every argument, the program's name first

    // The text start-up hands the read job: the directory followed by the pattern.
    std::string directoryAndPattern() const { return directory + pattern; }
};

CommandLine ParseCommandLine(int argc, char* const argv[]);
