#include "egetopt/egetopt.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace eopt {

NextIndex optind = 1;
int opterr = 1;
int optbad = '?';
int optneed = ':';
int optmaybe = 0;
int opterrfd = 2;
const char* optstart = "-";
int optopt = 0;
const char* optarg = nullptr;
int optstarter = 0;

} // namespace eopt

namespace {

// The rest of the option word being read; empty between words. It belongs to the word
// argv[scanIndex] of the list scanArgv and is only used while the caller's list and index still
// name that word, so a new list or a changed index starts afresh.
const char* scanPosition = "";
char* const* scanArgv = nullptr;
int scanIndex = 0;

// strchr finds the terminator too, so a NUL must never count as a member of a set.
bool contains(const char* set, int character) {
    return character != 0 && set != nullptr && std::strchr(set, character) != nullptr;
}

void reportError(char* const argv[], const char* what, int letter) {
    if (eopt::opterr == 0) {
        return;
    }
    std::string line = argv[0] != nullptr ? argv[0] : "";
    line += what;
    line += static_cast<char>(letter);
    line += '\n';
    // Best effort: an error line that cannot be written changes nothing about the parse.
    ssize_t written = write(eopt::opterrfd, line.data(), line.size());
    (void)written;
}

// Where in the option letters the letter stands, or null when it is not an option.
const char* findLetter(const char* optionLetters, int letter) {
    if (letter == eopt::optneed || (eopt::optmaybe != 0 && letter == eopt::optmaybe)) {
        return nullptr;
    }
    return contains(optionLetters, letter) ? std::strchr(optionLetters, letter) : nullptr;
}

bool beginsOption(const char* word) {
    return word != nullptr && contains(eopt::optstart, static_cast<unsigned char>(word[0]));
}

} // namespace

namespace eopt {

// Inside the namespace the parser's globals hide the C library's ones of the same names.
static int nextOption(int argc, char* const argv[], const char* optionLetters) {
    // A restart (the caller setting the next index to 1) drops the rest of the word being
    // read, even when the index already was 1. So does a new list or an index moved by the
    // caller. The parser's own steps inside "-ab" (index still 1) are no restart.
    const bool restart = optind.takeAssignment() && optind == 1;
    if (restart || argv != scanArgv || optind != scanIndex) {
        scanPosition = "";
    }
    if (argv == nullptr || optind >= argc || argv[optind] == nullptr) {
        return -1;
    }

    if (*scanPosition == '\0') {
        const char* word = argv[optind];
        if (!beginsOption(word)) {
            return -1;
        }
        optstarter = static_cast<unsigned char>(word[0]);
        if (word[1] == '\0') {
            return -1;
        }
        if (word[1] == word[0]) {
            optind.advance();
            return -1;
        }
        scanPosition = word + 1;
        scanArgv = argv;
        scanIndex = optind;
    }

    optopt = static_cast<unsigned char>(*scanPosition++);
    const char* letterPlace = findLetter(optionLetters, optopt);
    if (letterPlace == nullptr) {
        if (*scanPosition == '\0') {
            optind.advance();
        }
        reportError(argv, ": illegal option -- ", optopt);
        return optbad;
    }

    const int marker = static_cast<unsigned char>(letterPlace[1]);
    const bool needsArgument = marker != 0 && marker == optneed;
    const bool mayTakeArgument = marker != 0 && optmaybe != 0 && marker == optmaybe;

    if (!needsArgument && !mayTakeArgument) {
        optarg = nullptr;
        if (*scanPosition == '\0') {
            optind.advance();
        }
        return optopt;
    }

    if (*scanPosition != '\0') {
        optarg = scanPosition; // "-dDIR"
    } else if (optind + 1 < argc && argv[optind + 1] != nullptr &&
               (needsArgument || !beginsOption(argv[optind + 1]))) {
        optind.advance();
        optarg = argv[optind]; // "-d DIR"
    } else if (mayTakeArgument) {
        optarg = nullptr;
    } else {
        optind.advance();
        scanPosition = "";
        reportError(argv, ": option requires an argument -- ", optopt);
        return optbad;
    }
    scanPosition = "";
    optind.advance();
    return optopt;
}

} // namespace eopt

int egetopt(int argc, char* const argv[], const char* optionLetters) {
    return eopt::nextOption(argc, argv, optionLetters);
}
