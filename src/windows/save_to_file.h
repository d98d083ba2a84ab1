// Saving and appending a message to a file the user chooses: the questions about the chosen
// file and the report of the write, shared by the main window and the message windows. Every box
// is titled with the product name.
#pragma once

#include "windows/file_writing.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

// What an append writes before the message it appends.
inline constexpr std::string_view kAppendSeparator = "\n---\n\n";

// What the user's answer to a question about the chosen file means: Yes goes on with it, No
// chooses another file, Cancel (or closing the box) gives up.
enum class FileAnswer { UseIt, ChooseAgain, GiveUp };

// Whether something is at the path (a file that cannot be looked at counts as none).
bool FileExists(const std::string& path);

// Asks a Yes/No/Cancel question about the chosen file.
FileAnswer AskAboutFile(QWidget* owner, const QString& question);

// Where a save or an append writes.
struct SaveTarget {
    std::string path;
    bool appending = false; // the file exists and is appended to
};

// Runs `choose` (a file dialog: the chosen path, or none when cancelled) until the answers
// settle where to write. Saving refuses an existing file ("Sorry, the file already exists.",
// and nothing is saved). Appending appends to an existing file; for a missing one it asks "The
// file doesn't exist.  Do you want to continue?": Yes creates it, No chooses again, Cancel gives
// up. None when nothing is to be written.
std::optional<SaveTarget>
ChooseSaveTarget(QWidget* owner, bool append,
                 const std::function<std::optional<std::string>()>& choose);

// Writes `text` to the target: appended after the separator line, or as the whole new file.
// A failure is shown ("I am unable to open the file.", or that the write failed and the file was
// left as it was); true when the text was written.
bool WriteSaveTarget(QWidget* owner, const SaveTarget& target, std::string_view text);

// Shows how a write ended; true when the file was written.
bool ReportFileWrite(QWidget* owner, const FileWriteResult& result);
