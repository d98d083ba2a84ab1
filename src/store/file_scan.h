// File scanning and reading: names and wildcard patterns become files, files become mail texts.
//
// One read runs at a time, called on one thread (the read job, or the GUI thread for Open file).
// It reads and splits files on a few worker threads, looks their messages up in the message
// database on one more, and files them into the tree on the calling thread, strictly in the
// order of the names: the tree, the database and the error stream come out as if every file had
// been read in turn. Every path is made absolute (lexically normalised; symbolic links are not
// resolved) before it is read, so the same file named two ways gives the same message keys, and
// exclusions are tested on the file's name alone.
#pragma once

#include <atomic>
#include <string>

// Set when a file yielded no message; cleared at the start of a read that is not quiet.
extern std::atomic<bool> g_unprocessedFiles;

// Reads names and patterns:
//   argumentCount 1: no names; the default patterns "*.msg", "*.pop", "*.txt", "*.dig", "*." are
//                    read in the current directory;
//   argumentCount 0: arguments[0] is one pattern;
//   otherwise:       arguments[1] up to arguments[argumentCount - 1] (or a null entry) are names:
//                    one holding '*' is a pattern, any other a file.
// Unless quiet, warns once when some file yielded no message. Raises the database busy flag for
// its run (a caller that raised it keeps it raised). Returns 0.
int ReadFileList(int argumentCount, const char* const* arguments, bool quiet);

// A non-empty pattern through ScanPathPattern; an empty one reads the default patterns in the
// current directory.
int ScanPattern(const std::string& pattern);

// Reads every entry the directory search finds for the pattern, prefixed with the pattern's
// directory part. Returns the number of names handed to ScanFile.
int ScanPathPattern(const std::string& pattern);

// Reads every entry the pattern finds in the current directory. Returns the number scanned.
int ScanCwdPattern(const std::string& pattern);

// Reads one file: 0 when it was read, -1 when it was skipped, unreadable or not mail.
int ScanFile(const std::string& path);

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

// The path made absolute and lexically normal ("a/./b/../c" in /home/me gives /home/me/a/c);
// symbolic links are kept as they are.
std::string AbsoluteMailPath(const std::string& path);
