#pragma once
// Plain values of the settings, for code that must not touch widgets: a background job takes
// a ReadSettings snapshot on the GUI thread when it starts.
//
// Sort keys are the message store's: 0 none (keep the current key), 1 by date, 2 by sender,
// 3 by subject. They are defined here as plain numbers so that the settings need no part of
// the store.

#include <optional>
#include <string>
#include <vector>

inline constexpr int kSortByDate = 1;
inline constexpr int kSortBySender = 2;
inline constexpr int kSortBySubject = 3;

// The sort settings of the General/Sort page. A control that is not selected changes
// nothing, so each value is present only when its control is selected.
struct SortSettings {
    std::optional<int> primaryKey;    // kSortByDate, kSortBySender or kSortBySubject
    bool primaryDescending = false;   // "Descending" checked
    std::optional<int> secondaryKey;  // kSortByDate or kSortBySender
    bool secondaryDescending = false; // "Descending" checked
    // The Sort-menu items of the main window to check: 10130-10132, 10133, 10135-10136, 10138.
    std::vector<int> checkedMenuItems;
};

// How far the tree pane opens after a read.
enum class OpenLevel { Unset, Digest, Thread, Detail };

struct Shortcut {
    std::string name;
    std::string path; // ends with "/"
};

struct ReadSettings {
    std::vector<std::string> fileFilters;
    std::vector<Shortcut> shortcuts;
    int cacheBlocks = 10;
    int expirationDays = 30;
    SortSettings sort;
    OpenLevel openLevel = OpenLevel::Unset;
    int printTabWidth = 8;
};

// A text setting of blanks only is no setting: an external program command of blanks would run
// nothing and report success, and every message would count as sent.
inline bool IsBlankSetting(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// What the preferences, queueing and sending say when the external program is selected but
// none is given.
inline constexpr const char* kNoExternalProgramText =
    "You haven't specified an external e-mail program yet.";

// The mail settings of the Send, Send 2 and Identity pages, for queueing a message and for the
// send loop, which runs as a background job on this snapshot.
struct SendSettings {
    bool smtpSelected = true;
    std::string server;
    std::string port = "25";
    bool sendImmediately = false;
    bool serverBugFix = false;
    bool externalProgramSelected = false;
    std::string externalProgram;
    bool wysiwygWrap = true;
    bool reflowAtSend = false;
    int reflowColumn = 72;
    bool saveCopy = false;
    std::string saveCopyFolder;
    bool appendCopy = false;
    std::string appendCopyFile;
    bool sendCopy = false;
    std::string sendCopyAddress;
    std::string fromName;
    std::string fromEmail;
    std::string replyToName;
    std::string replyToEmail;
};
