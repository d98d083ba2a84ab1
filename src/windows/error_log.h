// The error log "error.lst" in the outbox folder, and the status lamp's rule.
//
// Each logged error is one line: the level, " : ", the time stamp, " : ", the text. The time
// stamp is the date as mm/dd/yy and a blank, two blanks, and a blank with the time as hh:mm:ss
// on the 24-hour clock: "2 : 11/05/26    14:03:07 : Corrupted message database, recreated!".
// The clock is the date library's, which tests fix.
#pragma once

#include <atomic>
#include <string>
#include <vector>

// The lamp bitmaps of the status button.
inline constexpr int kLampGreen = 10080;
inline constexpr int kLampYellow = 10081;
inline constexpr int kLampRed = 10082;

// The highest level logged since the lamp was last reset (the negative level of that reset).
extern std::atomic<int> g_highestLogLevel;

// "mm/dd/yy    hh:mm:ss" for now.
std::string ErrorLogTimeStamp();

// One line of the error log, with its newline.
std::string ErrorLogLine(int level, const std::string& text);

// Creates the outbox folder when needed (mode 0700) and appends one line for `level` and `text` to
// the log file in it. Calls from several threads append whole lines. False when the line was lost.
bool AppendErrorLog(const std::string& outboxDirectory, const std::string& logFile, int level,
                    const std::string& text);

// The lines of the log file, in order, without their line ends; a last line that has no line
// end yet is left out. Empty when there is no log.
std::vector<std::string> ReadErrorLog(const std::string& logFile);

// Deletes the log file, waiting for a line being appended to be written whole. 0 when the log is
// gone (also when there was none), else the error number of the failure.
int EmptyErrorLog(const std::string& logFile);

// Applies a logged level to g_highestLogLevel and returns the lamp bitmap to show, or 0 when
// the lamp stays as it is. Negative levels reset the lamp to green; level 1 turns it yellow
// and 2 or more red; a lower level than the highest since the reset changes nothing.
int LampAfterLogging(int level);
