// How the message store tells the user and the developer what happens.
//
// The store has no window. What it shows to the user goes through a StoreReporter, which the
// main window implements (queuing each call to its GUI thread) and tests record:
//   - logStatus(level, text): level 0 is a status-line text, levels 1 and 2 are lines of the
//     error log (1 a warning, 2 an error);
//   - showWarning(text): a message box titled "Warning";
//   - setExpiryCommandEnabled(flag): the "Expire database" menu item, disabled while an expiry
//     walks the database.
// Calls come from whichever thread does the work (the read job, the expiry thread, the GUI
// thread), so an implementation must be thread-safe. Without a reporter the calls go nowhere.
//
// Diagnostics for the developer go to the error stream (standard error by default; the program
// redirects it to its error file). Tests and tools may point it at another stream.
#pragma once

#include <cstdio>
#include <string>

class StoreReporter {
public:
    virtual ~StoreReporter() = default;
    virtual void logStatus(int level, const std::string& text) = 0;
    virtual void showWarning(const std::string& text) = 0;
    virtual void setExpiryCommandEnabled(bool enabled) = 0;
};

// Installs the reporter (null: none). The caller keeps it alive until every store thread that
// may report has been stopped, and installs it before such threads start.
void SetStoreReporter(StoreReporter* reporter);

// The status and error reporter, usable from code that has no window at hand.
void LogStatusText(int level, const std::string& text);
void ShowStoreWarning(const std::string& text);
void SetExpiryCommandEnabled(bool enabled);

// The error stream of the store's diagnostics (null: standard error).
void SetErrorStream(std::FILE* stream);
std::FILE* ErrorStream();

// Writes one diagnostic line (the format carries its own newline) to the error stream, or to the
// calling thread's capture while one is active.
void ErrorLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes captured diagnostics to the error stream as they are.
void WriteErrorText(const std::string& text);

// While it lives, the calling thread's ErrorLine text is appended to `into` instead of being
// written: a read's worker threads hand their lines to the reading thread, which writes them in
// file order.
class ErrorLineCapture {
public:
    explicit ErrorLineCapture(std::string& into);
    ~ErrorLineCapture();
    ErrorLineCapture(const ErrorLineCapture&) = delete;
    ErrorLineCapture& operator=(const ErrorLineCapture&) = delete;

private:
    std::string* previous_;
};
