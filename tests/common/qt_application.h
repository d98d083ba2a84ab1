#pragma once
// Gives a test program the one QApplication that widgets need, made before the first test.
// Include it in exactly one source file of a test program.

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "vivadezi-test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) {
            app_ = std::make_unique<QApplication>(argc, argv);
        }
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace testing_support
