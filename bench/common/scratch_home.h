// A fresh home for a whole-program benchmark: settings, data and run-time directories under a
// new temporary directory, Qt's offscreen platform unless another was asked for, and the error
// stream in that directory's "vivadezi.err". Nothing of the user's own is read or touched.
//
//   const std::string scratch = MakeScratchHome("app-bench");
//   ... the run ...
//   RemoveScratchHome(scratch);
#pragma once

#include "store/reporting.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// Returns the new directory ("/tmp/<name>-XXXXXX" made unique), without a final "/".
inline std::string MakeScratchHome(const std::string& name) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a directory like " + pattern);
    }
    setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SetErrorStream(std::fopen((pattern + "/vivadezi.err").c_str(), "w"));
    return pattern;
}

// Closes the error stream and removes the directory with all the run left in it.
inline void RemoveScratchHome(const std::string& scratch) {
    std::FILE* errors = ErrorStream();
    SetErrorStream(nullptr);
    if (errors != stderr) {
        std::fclose(errors);
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}
