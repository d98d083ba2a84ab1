// A test fixture with a temporary directory of its own, removed when the test passed and kept
// (its path printed) when it failed, so that what the test left can be looked at.
#pragma once

#include "common/temp_dir.h"

#include <string>

class TemporaryDirectoryTest : public testing::Test {
protected:
    std::string path(const std::string& name) const { return directory + "/" + name; }

    testing_support::TempDir temporary;
    std::string directory = temporary.path().string();
};
