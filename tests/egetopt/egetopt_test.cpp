/*
 * Tests the option parser egetopt on command lines like those start-up sees. The helper runs a
 * whole parse with chosen start characters and letter spec. It collects each returned letter and
 * argument, the final index, and whatever the parser wrote to a non-blocking pipe set as its error
 * descriptor. A table of command lines drives a parameterized suite. Separate tests cover start
 * characters, grouped letters, silenced reporting, the saved offending letter, restarting by
 * resetting the index, optional arguments and a null argument list. The parser keeps its state in
 * globals in eopt, so every test that changes one of them puts it back.
 */
#include "egetopt/egetopt.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What one parse produced: each result ("d=/srv/mail", "?", "x") in order, the index of the
// first word left for the caller, and what was written to the error descriptor.
struct ParseTrace {
    std::string results;
    int nextIndex = 0;
    std::string errors;
};

// Runs the parse the way start-up does: until -1, with the start characters and letters given.
ParseTrace parse(std::vector<std::string> words, const char* startCharacters = "-+",
                 const char* letters = "d:f:D:F:") {
    // Prepends the program name so that the caller's words start at index 1, where the parser
    // begins, and so that error messages can open with it, as in "vivadezi: illegal option -- x".
    words.insert(words.begin(), "vivadezi");
    std::vector<char*> argv;
    for (std::string& word : words) {
        // The pointers point into the strings of words, which is not resized again before the
        // function returns, so they stay valid for the whole parse.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    int errorPipe[2];
    // Non-blocking, so the read below returns at once when the parser wrote nothing instead of
    // waiting on an empty pipe.
    EXPECT_EQ(pipe2(errorPipe, O_NONBLOCK), 0);
    eopt::opterrfd = errorPipe[1];
    eopt::optstart = startCharacters;
    // Setting optind to 1 also drops any half-read letter group left by an earlier parse (see
    // SettingTheIndexToOneRestartsInsideAGroup), so tests cannot leak into one another.
    eopt::optind = 1;

    ParseTrace trace;
    int letter;
    int guard = 0;
    while ((letter = egetopt(static_cast<int>(words.size()), argv.data(), letters)) != -1) {
        if (!trace.results.empty()) {
            trace.results += ' ';
        }
        trace.results += static_cast<char>(letter);
        // An error returns optbad, shown as "?" in the tables, and no "=argument" is added for it
        // even if optarg is left set.
        if (letter != eopt::optbad && eopt::optarg != nullptr) {
            trace.results += '=';
            trace.results += eopt::optarg;
        }
        // Guards against a parser that never returns -1: after 21 results the test fails instead
        // of looping.
        if (++guard > 20) {
            ADD_FAILURE() << "parse does not end";
            break;
        }
    }
    // optind is the first word the parser left for the caller; for {"-d", "mail", "x.dig"} it is
    // 3, because index 0 is the program name.
    trace.nextIndex = eopt::optind;

    char buffer[512];
    ssize_t length = read(errorPipe[0], buffer, sizeof buffer);
    if (length > 0) {
        trace.errors.assign(buffer, static_cast<size_t>(length));
    }
    close(errorPipe[0]);
    close(errorPipe[1]);
    // Restores standard error and "-" as the only start character, which the tests that call
    // egetopt directly rely on.
    eopt::opterrfd = 2;
    eopt::optstart = "-";
    return trace;
}

struct StartupLine {
    const char* name;
    std::vector<std::string> words;
    const char* results;
    int nextIndex;
    const char* errors;
};

// gtest prints only the row's name for a failing parameter instead of a byte dump of the struct.
void PrintTo(const StartupLine& line, std::ostream* out) {
    *out << line.name;
}

class StartupCommandLine : public testing::TestWithParam<StartupLine> {};

TEST_P(StartupCommandLine, GivesLettersArgumentsAndFirstName) {
    const StartupLine& line = GetParam();
    ParseTrace trace = parse(line.words);
    EXPECT_EQ(trace.results, line.results);
    EXPECT_EQ(trace.nextIndex, line.nextIndex);
    EXPECT_EQ(trace.errors, line.errors);
}

// Note the different endings: "--" and "++" are consumed, so the index lies past them, while a
// lone "-" or an empty word stops the parse and stays at index 1 for the caller.
const StartupLine startupLines[] = {
    {"DirectoryAndPattern",
     {"-d", "/home/me/mail/", "-f", "*.dig"},
     "d=/home/me/mail/ f=*.dig",
     5,
     ""},
    {"ArgumentsInsideTheWord", {"-d/home/me/mail", "-F*.txt"}, "d=/home/me/mail F=*.txt", 3, ""},
    {"PlusStartsAnOptionToo", {"+D", "/srv/mail", "+f", "*.msg"}, "D=/srv/mail f=*.msg", 5, ""},
    {"AbsolutePathIsAName", {"/home/me/x.dig"}, "", 1, ""},
    {"SlashLetterIsAName", {"/d", "x"}, "", 1, ""},
    {"NamesAndPatternsOnly", {"x.dig", "*.msg", "/tmp/*.txt"}, "", 1, ""},
    {"NoWordsAtAll", {}, "", 1, ""},
    {"OptionsThenNames", {"-d", "mail", "x.dig", "-f", "*.txt"}, "d=mail", 3, ""},
    {"UnknownOption", {"-x"}, "?", 2, "vivadezi: illegal option -- x\n"},
    {"UnknownThenKnownInOneWord",
     {"-xd", "mail"},
     "? d=mail",
     3,
     "vivadezi: illegal option -- x\n"},
    {"ArgumentMarkerIsNoLetter", {"-:"}, "?", 2, "vivadezi: illegal option -- :\n"},
    {"MissingArgumentAtTheEnd",
     {"-f", "*.dig", "-d"},
     "f=*.dig ?",
     4,
     "vivadezi: option requires an argument -- d\n"},
    {"ArgumentMayBeginWithDash", {"-d", "-f", "x"}, "d=-f", 3, ""},
    {"DoubleDashEndsAndIsConsumed", {"--", "-d", "x"}, "", 2, ""},
    {"DoublePlusEndsAndIsConsumed", {"-d", "m", "++", "-f"}, "d=m", 4, ""},
    {"LoneDashEndsAndIsKept", {"-", "-d", "x"}, "", 1, ""},
    {"EmptyWordEnds", {"", "-d", "x"}, "", 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Egetopt, StartupCommandLine, testing::ValuesIn(startupLines),
                         [](const testing::TestParamInfo<StartupLine>& row) {
                             return std::string(row.param.name);
                         });

TEST(Egetopt, OnlyTheGivenStartCharactersBeginAnOption) {
    // With only "-" as start character, "+d" is an ordinary name, so nothing is parsed and the
    // index stays 1.
    ParseTrace trace = parse({"+d", "x"}, "-");
    EXPECT_EQ(trace.results, "");
    EXPECT_EQ(trace.nextIndex, 1);
}

TEST(Egetopt, GroupedLettersAreReadOneByOne) {
    ParseTrace trace = parse({"-abf", "*.dig", "-b"}, "-", "abf:");
    EXPECT_EQ(trace.results, "a b f=*.dig b");
    EXPECT_EQ(trace.nextIndex, 4);
}

TEST(Egetopt, ReportingOffWritesNothingButStillFails) {
    eopt::opterr = 0;
    // Both words fail ("-x" is unknown, "-d" has no argument), yet nothing reaches the pipe;
    // opterr is restored before the checks so later tests report again.
    ParseTrace trace = parse({"-x", "-d"});
    eopt::opterr = 1;
    EXPECT_EQ(trace.results, "? ?");
    EXPECT_EQ(trace.errors, "");
}

TEST(Egetopt, ErrorKeepsTheOffendingLetter) {
    parse({"-q"});
    EXPECT_EQ(eopt::optopt, 'q');
    EXPECT_EQ(eopt::optstarter, '-');
    parse({"+d"});
    EXPECT_EQ(eopt::optopt, 'd');
    EXPECT_EQ(eopt::optstarter, '+');
}

TEST(Egetopt, SettingTheIndexToOneRestartsInsideAGroup) {
    std::string program = "vivadezi", group = "-ab", other = "-b";
    char* first[] = {program.data(), group.data(), nullptr};
    char* second[] = {program.data(), other.data(), nullptr};

    // The same list: back to 1 in the middle of "-ab" starts again at 'a'.
    eopt::optind = 1;
    EXPECT_EQ(egetopt(2, first, "ab"), 'a');
    // The index stays 1 while "b" of "-ab" is still unread; the position inside the word is held
    // by the parser itself.
    EXPECT_EQ(eopt::optind, 1); // still inside the word
    eopt::optind = 1;
    EXPECT_EQ(egetopt(2, first, "ab"), 'a');
    EXPECT_EQ(egetopt(2, first, "ab"), 'b');
    EXPECT_EQ(egetopt(2, first, "ab"), -1);

    // Without the assignment the parse goes on with the group's next letter.
    eopt::optind = 1;
    EXPECT_EQ(egetopt(2, first, "ab"), 'a');
    EXPECT_EQ(egetopt(2, first, "ab"), 'b');

    // Another list after abandoning "-ab" after its first letter.
    eopt::optind = 1;
    EXPECT_EQ(egetopt(2, first, "ab"), 'a');
    eopt::optind = 1;
    // After the reset the leftover "b" of the first list is forgotten and the parser reads "-b" of
    // the new list.
    EXPECT_EQ(egetopt(2, second, "ab"), 'b');
    EXPECT_EQ(egetopt(2, second, "ab"), -1);
}

TEST(Egetopt, OptionalArgumentIsTakenOnlyWhenOneFollows) {
    // With optmaybe set to "=", a letter marked with "=" in the spec takes an argument only if one
    // follows. It may be attached ("-vlevel") or be the next word when that word does not start
    // with "-" ("3"). A "-v" followed by "-v" or "-d" gets none; seven words plus the program name
    // give index 8.
    eopt::optmaybe = '=';
    ParseTrace trace = parse({"-v", "-vlevel", "-v", "3", "-v", "-d", "x"}, "-", "v=d:");
    eopt::optmaybe = 0;
    EXPECT_EQ(trace.results, "v v=level v=3 v d=x");
    EXPECT_EQ(trace.nextIndex, 8);
}

TEST(Egetopt, NoArgumentListEndsAtOnce) {
    eopt::optind = 1;
    // A null argv ends the parse at once even though argc claims three words.
    EXPECT_EQ(egetopt(3, nullptr, "d:"), -1);
}

} // namespace
