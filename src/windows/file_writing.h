// Writing the files the user saves to, so that a failure never passes for success and never
// destroys what the file held before.
//
// A file is replaced through a temporary file in the same directory, written, synced and closed,
// which then takes the file's name in one rename: until that rename the old file stays as it
// was. An append that fails cuts the file back to the length it had.
#pragma once

#include <string>
#include <string_view>

struct FileWriteResult {
    enum class Outcome {
        Written,
        NotOpened, // the file (or its temporary file) could not be created or opened
        NotWritten // a write, the sync, the close or the rename failed
    };
    Outcome outcome = Outcome::Written;
    int error = 0; // errno of the failure

    bool ok() const { return outcome == Outcome::Written; }
};

// Makes `text` the whole content of the file at `path`, created when missing. A symbolic link is
// followed: the file it names is replaced, the link stays. An existing file keeps its
// permissions.
FileWriteResult ReplaceFileContents(const std::string& path, std::string_view text);

// Appends `text` to the existing file at `path`.
FileWriteResult AppendToFile(const std::string& path, std::string_view text);
