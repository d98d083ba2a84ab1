/*
 * Asks the user where to save a text and writes it there, telling of failures in message boxes.
 * ChooseSaveTarget calls the given chooser until it has a path it can use, and returns a
 * SaveTarget that records whether the file is to be appended to. WriteSaveTarget then appends or
 * replaces, and passes the outcome to ReportFileWrite.
 */
#include "windows/save_to_file.h"

#include "platform/dialogs.h"

#include <cstring>
#include <filesystem>

bool FileExists(const std::string& path) {
    std::error_code error;
    // The error_code overload makes a failed check count as the file not existing, without
    // throwing.
    return std::filesystem::exists(path, error);
}

FileAnswer AskAboutFile(QWidget* owner, const QString& question) {
    switch (platform::Tell(owner, question, platform::MessageButtons::YesNoCancel,
                           platform::MessageIcon::Question)) {
    case platform::MessageResult::Yes:
        return FileAnswer::UseIt;
    case platform::MessageResult::No:
        return FileAnswer::ChooseAgain;
    // No and Yes come first; any other answer, such as Cancel, gives up.
    default:
        return FileAnswer::GiveUp;
    }
}

std::optional<SaveTarget>
ChooseSaveTarget(QWidget* owner, bool append,
                 const std::function<std::optional<std::string>()>& choose) {
    for (;;) {
        const std::optional<std::string> chosen = choose();
        // No path and an empty path both end the choosing, as Cancel does.
        if (!chosen || chosen->empty()) {
            return std::nullopt;
        }
        if (FileExists(*chosen)) {
            // Without appending, an existing file is refused, never overwritten.
            if (!append) {
                platform::Tell(owner, QStringLiteral("Sorry, the file already exists."),
                               platform::MessageButtons::Ok, platform::MessageIcon::Information);
                return std::nullopt;
            }
            return SaveTarget{*chosen, true};
        }
        if (!append) {
            return SaveTarget{*chosen, false};
        }
        // Appending to a missing file asks first. UseIt writes a new file, ChooseAgain breaks out
        // of the switch so the loop asks for another path, and GiveUp stops.
        switch (AskAboutFile(owner,
                             QStringLiteral("The file doesn't exist.  Do you want to continue?"))) {
        case FileAnswer::UseIt:
            return SaveTarget{*chosen, false};
        case FileAnswer::ChooseAgain:
            break;
        case FileAnswer::GiveUp:
            return std::nullopt;
        }
    }
}

bool WriteSaveTarget(QWidget* owner, const SaveTarget& target, std::string_view text) {
    if (target.appending) {
        // kAppendSeparator goes ahead of the text, so the text is parted from what the file held.
        std::string appended(kAppendSeparator);
        appended.append(text);
        return ReportFileWrite(owner, AppendToFile(target.path, appended));
    }
    return ReportFileWrite(owner, ReplaceFileContents(target.path, text));
}

bool ReportFileWrite(QWidget* owner, const FileWriteResult& result) {
    switch (result.outcome) {
    case FileWriteResult::Outcome::Written:
        return true;
    case FileWriteResult::Outcome::NotOpened:
        platform::Tell(owner, QStringLiteral("I am unable to open the file."),
                       platform::MessageButtons::Ok, platform::MessageIcon::Warning);
        return false;
    case FileWriteResult::Outcome::NotWritten:
        platform::Tell(
            owner,
            QStringLiteral("I am unable to write the file (%1).  It has been left as it was.")
                .arg(QString::fromLocal8Bit(std::strerror(result.error))),
            platform::MessageButtons::Ok, platform::MessageIcon::Warning);
        return false;
    }
    // Reached only for an outcome outside the three named ones.
    return false;
}
