// Extended getopt: returns the option letters of a command line one at a time, with their
// arguments, and lets the caller choose which characters begin an option word.
//
//   eopt::optind = 1;          // (re)start the parse
//   eopt::optstart = "-+";     // start-up accepts "-d" and "+d"; "/" begins paths on Linux
//   int letter;
//   while ((letter = egetopt(argc, argv, "d:f:D:F:")) != -1) { ... eopt::optarg ... }
//   // argv[eopt::optind] is now the first word that is not an option (if any)
//
// The parser keeps its state in the globals below, like getopt. They live in a namespace of
// their own because the C library already defines ::optind, ::optarg, ::opterr and ::optopt.
// Not thread-safe: one parse at a time.
#pragma once

namespace eopt {

// The index of the next argument to look at. An assignment of 1 restarts the parse, even in
// the middle of a word of grouped letters ("-ab") whose index is still 1: the parser tells the
// caller's assignment apart from its own moves.
class NextIndex {
public:
    constexpr NextIndex(int value) : value_(value) {}
    NextIndex& operator=(int value) {
        value_ = value;
        assigned_ = true;
        return *this;
    }
    operator int() const { return value_; }

    // For the parser: its own moves, and whether the caller assigned since it last looked.
    void advance() { ++value_; }
    bool takeAssignment() {
        const bool assigned = assigned_;
        assigned_ = false;
        return assigned;
    }

private:
    int value_;
    bool assigned_ = false;
};

extern NextIndex optind;     // index of the next argument to look at; set to 1 to restart
extern int opterr;           // when not 0, errors are written to opterrfd
extern int optbad;           // returned for an illegal option or a missing argument ('?')
extern int optneed;          // in the option letters, marks a letter that takes an argument (':')
extern int optmaybe;         // marks a letter whose argument is optional; 0 (none) by default
extern int opterrfd;         // descriptor the error lines go to (2, standard error)
extern const char* optstart; // characters that begin an option word ("-")
extern int optopt;           // the last option letter read, also after an error
extern const char* optarg;   // the argument of the last option, or null
extern int optstarter;       // the start character of the current option word

} // namespace eopt

// The next option letter, eopt::optbad on an illegal option or a missing argument (with a line
// on eopt::opterrfd when eopt::opterr is set), or -1 when the options end. The options end at
// the first word that does not begin with a start character (not consumed), at a word that is
// only a start character (not consumed), and at a doubled start character such as "--"
// (consumed).
int egetopt(int argc, char* const argv[], const char* optionLetters);
