// A temporary directory for one test, removed when the test passed and kept (its path printed)
// when it failed, so that what the test left can be looked at.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

class TemporaryDirectoryTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vivadezi-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }

    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "kept " << directory << '\n';
        } else {
            std::filesystem::remove_all(directory);
        }
    }

    std::string path(const std::string& name) const { return directory + "/" + name; }

    std::string directory;
};
