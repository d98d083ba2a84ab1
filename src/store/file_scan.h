// File scanning and reading: names and wildcard patterns become files, files become mail texts.
//
// One read runs at a time, called on one thread (the read job, or the GUI thread for Open file).
// It reads and splits files on a few worker threads, looks their messages up in the message
// database on one more, and files them into the tree on the calling thread, strictly in the
// order of the names: the tree, the database and the error stream come out as if every file had
// been read in turn. A large file is read in pieces on the worker threads, with the same result.
//
// A file is opened by the name it was given (made absolute by the current directory, nothing
// else: "mail/../x" goes through the link "mail" as the system resolves it), and its messages are
// filed and keyed under its real path, so one file reached by two names or through a link is read
// once and keeps one read state. Exclusions are tested on the file's name alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Set when a file yielded no message; cleared at the start of a read that is not quiet.
extern std::atomic<bool> g_unprocessedFiles;

// Reads names and patterns:
//   argumentCount 1: no names; the default patterns "*.msg", "*.pop", "*.txt", "*.dig", "*." are
//                    read in the current directory;
//   argumentCount 0: arguments[0] is one pattern;
//   otherwise:       arguments[1] up to arguments[argumentCount - 1] (or a null entry) are names:
//                    one holding '*' is a pattern, any other a file.
// Unless quiet, warns once when some file yielded no message. A named file that is not mail gets
// an error-log line with the reason; one a pattern found is passed over without a word. Raises
// the database busy flag for its run (a caller that raised it keeps it raised). Returns 0.
int ReadFileList(int argumentCount, const char* const* arguments, bool quiet);

// A non-empty pattern through ScanPathPattern; an empty one reads the default patterns in the
// current directory.
int ScanPattern(const std::string& pattern);

// Reads every entry the directory search finds for the pattern, prefixed with the pattern's
// directory part. Returns the number of names handed to ScanFile.
int ScanPathPattern(const std::string& pattern);

// Reads every entry the pattern finds in the current directory. Returns the number scanned.
int ScanCwdPattern(const std::string& pattern);

// Reads one file as a pattern finds it: 0 when it was read, -1 when it was skipped, unreadable
// or not mail.
int ScanFile(const std::string& path);

// Reads the one file named, as ReadFileList reads a name (a name holding '*' or '?' is not a
// pattern here): the Open file command's choice.
int ReadNamedFile(const std::string& path, bool quiet);

// Where the list of files that yielded no message is appended ("process.txt" in the current
// directory unless changed).
void SetProcessListPath(const std::string& path);

// A cooperative stop of a running read: the read stops before its next file or mail text and
// returns as usual, leaving what it filed so far. The request stays until cleared; the caller
// clears it before it starts a new read.
void RequestReadStop();
void ClearReadStop();
bool ReadStopRequested();

// How many threads a read uses to read and split files (0: as many as the processors, at most
// 4; 1: the reading thread alone). Files are always filed on the reading thread, in order.
void SetReadThreads(int threads);

// A file of at least two pieces' size is read in pieces of about this many bytes, each starting
// where a new mail surely starts (0: 8 MiB, the size reads use; tests make it small).
void SetReadPieceSize(std::uint64_t bytes);

// The path made absolute by the current directory alone ("a/../b" in /home/me gives
// /home/me/a/../b), so that it names what the given name names.
std::string AbsoluteMailPath(const std::string& path);
