#pragma once
// A temporary directory for one test, removed only when the test passed, so that a failure can
// be looked at. It can also point XDG_CONFIG_HOME / XDG_DATA_HOME / XDG_RUNTIME_DIR at itself.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace testing_support {

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vivadezi-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = pattern;
    }
    ~TempDir() {
        if (::testing::Test::HasFailure()) {
            std::cerr << "kept " << path_.string() << '\n';
        } else {
            std::error_code error;
            std::filesystem::remove_all(path_, error);
        }
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Points the XDG directories at this directory for the rest of the test program.
    void useForXdg() const {
        setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
        std::filesystem::create_directories(path_ / "runtime");
        setenv("XDG_RUNTIME_DIR", (path_ / "runtime").c_str(), 1);
    }

private:
    std::filesystem::path path_;
};

} // namespace testing_support
