/*
 * Routes the store's user-facing reports through one process-wide reporter pointer and its
 * diagnostics to a process-wide error stream, both held in atomics so any thread can read them.
 * ErrorLine and WriteErrorText first check a per-thread capture string. While an ErrorLineCapture
 * lives on the calling thread, text is appended to that string instead of being written. Captures
 * nest, because each one restores the pointer it replaced.
 */
#include "store/reporting.h"

#include <atomic>
#include <cstdarg>

namespace {

std::atomic<StoreReporter*> g_reporter{nullptr};
std::atomic<std::FILE*> g_errorStream{nullptr};
// Each thread has its own pointer, so a capture installed on one worker never redirects another
// thread's lines.
thread_local std::string* g_capture = nullptr;

} // namespace

void SetStoreReporter(StoreReporter* reporter) {
    g_reporter.store(reporter);
}

void LogStatusText(int level, const std::string& text) {
    if (StoreReporter* reporter = g_reporter.load()) {
        reporter->logStatus(level, text);
    }
}

void ShowStoreWarning(const std::string& text) {
    if (StoreReporter* reporter = g_reporter.load()) {
        reporter->showWarning(text);
    }
}

void SetExpiryCommandEnabled(bool enabled) {
    if (StoreReporter* reporter = g_reporter.load()) {
        reporter->setExpiryCommandEnabled(enabled);
    }
}

void SetErrorStream(std::FILE* stream) {
    g_errorStream.store(stream);
}

std::FILE* ErrorStream() {
    std::FILE* stream = g_errorStream.load();
    return stream != nullptr ? stream : stderr;
}

void ErrorLine(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    if (g_capture == nullptr) {
        std::vfprintf(ErrorStream(), format, arguments);
        va_end(arguments);
        return;
    }
    char line[512];
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    // A result below 512 fits the buffer with its terminator and is appended from it. A longer
    // line is formatted again, using the copy, straight into the capture's grown tail, because the
    // first pass used up the original argument list.
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof line) {
        g_capture->append(line, static_cast<std::size_t>(length));
    } else if (length >= 0) {
        const std::size_t start = g_capture->size();
        g_capture->resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(g_capture->data() + start, static_cast<std::size_t>(length) + 1, format,
                       again);
        // Drops the terminator that vsnprintf wrote into the extra byte reserved by resize.
        g_capture->pop_back();
    }
    va_end(again);
    va_end(arguments);
}

void WriteErrorText(const std::string& text) {
    if (text.empty()) {
        return;
    }
    if (g_capture != nullptr) {
        g_capture->append(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), ErrorStream());
}

ErrorLineCapture::ErrorLineCapture(std::string& into) : previous_(g_capture) {
    g_capture = &into;
}

ErrorLineCapture::~ErrorLineCapture() {
    g_capture = previous_;
}
