#include "app/command_line.h"

#include "egetopt/egetopt.h"

namespace {

// The directory named by a -d option, ending in "/": a final "/" or backslash is the
// separator already there, and a name without one is a directory all the same. An empty name
// stays empty: the current directory.
std::string DirectoryPart(const std::string& argument) {
    if (argument.empty()) {
        return argument;
    }
    const char last = argument.back();
    if (last == '/') {
        return argument;
    }
    return (last == '\\' ? argument.substr(0, argument.size() - 1) : argument) + "/";
}

// Everything after the last "/", or, without a "/", after the last backslash.
std::string NamePart(const std::string& argument) {
    std::size_t cut = argument.rfind('/');
    if (cut == std::string::npos) {
        cut = argument.rfind('\\');
    }
    return cut == std::string::npos ? argument : argument.substr(cut + 1);
}

} // namespace

CommandLine ParseCommandLine(int argc, char* const argv[]) {
    CommandLine line;
    for (int i = 0; i < argc && argv[i]; ++i) {
        line.arguments.emplace_back(argv[i]);
    }
    eopt::optind = 1;
    eopt::optstart = "-+";
    int letter;
    while ((letter = egetopt(argc, argv, "d:f:D:F:")) != -1) {
        line.optionsGiven = true;
        const std::string argument = eopt::optarg ? eopt::optarg : "";
        switch (letter) {
        case 'd':
        case 'D':
            line.directory = DirectoryPart(argument);
            break;
        case 'f':
        case 'F':
            line.pattern = NamePart(argument);
            line.patternGiven = true;
            break;
        default:
            break;
        }
    }
    return line;
}
