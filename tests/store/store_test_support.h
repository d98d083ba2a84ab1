// What the store's tests share: a reporter that records what the store tells the user, a
// fixture that gives each test a clean store, a temporary directory and a captured error stream,
// and small helpers to find records in the tree.
#pragma once

#include "common/temporary_directory.h"
#include "store/expiry.h"
#include "store/file_scan.h"
#include "store/message_db.h"
#include "store/records.h"
#include "store/reporting.h"
#include "store/sorting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Stands in for the user interface. It records each status line, warning and expiry-command state
// so tests can check them. One mutex guards every list because store calls can come from worker
// threads, as in the stress tests.
class RecordingReporter : public StoreReporter {
public:
    struct Line {
        int level;
        std::string text;
    };

    void logStatus(int level, const std::string& text) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, text});
    }
    void showWarning(const std::string& text) override {
        std::lock_guard lock(mutex_);
        warnings_.push_back(text);
    }
    void setExpiryCommandEnabled(bool enabled) override {
        std::lock_guard lock(mutex_);
        expiryCommandStates_.push_back(enabled);
    }

    // The error log lines (levels 1 and 2).
    std::vector<Line> errorLog() const {
        std::lock_guard lock(mutex_);
        std::vector<Line> errors;
        for (const Line& line : lines_) {
            // Level 0 lines are ordinary status and are left out.
            if (line.level >= 1) {
                errors.push_back(line);
            }
        }
        return errors;
    }
    std::vector<Line> statusLines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> warnings() const {
        std::lock_guard lock(mutex_);
        return warnings_;
    }
    std::vector<bool> expiryCommandStates() const {
        std::lock_guard lock(mutex_);
        return expiryCommandStates_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    std::vector<std::string> warnings_;
    std::vector<bool> expiryCommandStates_;
};

// Puts every global of the store back to its state at program start.
inline void ResetStoreState() {
    // Expiry is stopped before the database closes, since it works on database entries.
    StopExpiry();
    CloseDB();
    g_messageDb.allowWarning();
    ClearListGroups();
    ForgetScannedFiles();
    ResetStaging();
    g_messageSeq = 0;
    g_mailTextCount = 0;
    g_headerEnded = 0;
    g_databaseBusy = false;
    g_unprocessedFiles = false;
    ClearReadStop();
    // Sort keys and directions go back to 0 so that one test's sorting cannot steer another's.
    g_primarySortKey = 0;
    g_primaryDescending = 0;
    g_secondarySortKey = 0;
    g_secondaryDescending = 0;
}

class StoreTest : public TemporaryDirectoryTest {
protected:
    void SetUp() override {
        TemporaryDirectoryTest::SetUp();
        ResetStoreState();
        // open_memstream gives a FILE whose writes land in a growing buffer, so store errors can
        // be read back as a string through diagnostics().
        errorStream_ = open_memstream(&errorText_, &errorSize_);
        ASSERT_NE(errorStream_, nullptr);
        SetErrorStream(errorStream_);
        SetStoreReporter(&reporter);
        // The process list is written into the temporary directory, not the working directory.
        SetProcessListPath(path("process.txt"));
    }

    void TearDown() override {
        // The store is reset while the reporter and error stream are still attached. Both are
        // detached before the stream is closed and its buffer freed.
        ResetStoreState();
        SetStoreReporter(nullptr);
        SetErrorStream(nullptr);
        SetProcessListPath("process.txt");
        std::fclose(errorStream_);
        // The buffer open_memstream allocated outlives fclose and is released here.
        std::free(errorText_);
        TemporaryDirectoryTest::TearDown();
    }

    // Everything written to the error stream so far.
    std::string diagnostics() {
        // errorText_ and errorSize_ are only brought up to date by a flush or close.
        std::fflush(errorStream_);
        return std::string(errorText_, errorSize_);
    }

    static std::string fixture(const std::string& name) {
        // VIVADEZI_TEST_DATA is the test data root given by the build.
        return std::string(VIVADEZI_TEST_DATA) + "/store/" + name;
    }

    static std::string readFile(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    std::string writeFile(const std::string& name, const std::string& content) {
        const std::string file = path(name);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    // Copies a fixture into the temporary directory (under another name when given).
    std::string copyFixture(const std::string& name, const std::string& as = "") {
        return writeFile(as.empty() ? name : as, readFile(fixture(name)));
    }

    // Reads the named files as the program's command line names them.
    static void readFiles(const std::vector<std::string>& names, bool quiet = true) {
        // Builds argv as main would receive it: the program name, then each file, then a null. The
        // count excludes the null, so two files give 3.
        std::vector<const char*> arguments{"vivadezi"};
        for (const std::string& name : names) {
            arguments.push_back(name.c_str());
        }
        arguments.push_back(nullptr);
        ReadFileList(static_cast<int>(arguments.size()) - 1, arguments.data(), quiet);
    }

    RecordingReporter reporter;

private:
    std::FILE* errorStream_ = nullptr;
    char* errorText_ = nullptr;
    std::size_t errorSize_ = 0;
};

inline ListGroup* FindGroup(const std::string& sender) {
    // Groups are found by the Sender value they were filed under.
    return g_listGroups.findBySender(sender);
}

// Every message of a group, thread after thread.
inline std::vector<MessageRecord*> MessagesOf(const ListGroup& group) {
    std::vector<MessageRecord*> messages;
    for (ThreadGroup* thread : group.threads) {
        for (MessageRecord* message : thread->messages) {
            messages.push_back(message);
        }
    }
    return messages;
}

// Results come group by group, and within a group thread after thread. Tests that index the result
// rely on this order.
inline std::vector<MessageRecord*> AllMessages() {
    std::vector<MessageRecord*> messages;
    for (ListGroup* group : g_listGroups) {
        for (MessageRecord* message : MessagesOf(*group)) {
            messages.push_back(message);
        }
    }
    return messages;
}

inline std::vector<std::string> Subjects(const ListGroup& group) {
    std::vector<std::string> subjects;
    for (ThreadGroup* thread : group.threads) {
        subjects.push_back(thread->subject);
    }
    return subjects;
}
