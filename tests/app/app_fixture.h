// The surroundings of a main-window test: temporary XDG directories that are also the current
// directory, a fixed clock, dialogs answered by the test, and the program started the way main
// starts it (or only a main window, for tests that need no database).
#pragma once

#include "app/jobs.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/tree_node.h"
#include "common/temp_dir.h"
#include "compose/launchers.h"
#include "ldt/ldt.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/profile.h"
#include "settings/layouts.h"
#include "settings/notebook.h"
#include "store/message_db.h"
#include "store/records.h"
#include "store/reporting.h"
#include "windows/mail_text_edit.h"

#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Readable failures for texts of the toolkit.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline const std::string kMailDirectory = std::string(VIVADEZI_TEST_DATA) + "/app/mail/";
inline const std::string kBinaryDirectory = std::string(VIVADEZI_BINARY_DIR) + "/";
// 12 November 2026, 14:03:07.
inline constexpr YmdDate kToday = 20261112;
inline constexpr DaySeconds kNow = 14 * 3600 + 3 * 60 + 7;

class AppTest : public ::testing::Test {
protected:
    AppTest() {
        dir.useForXdg();
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
        previousDirectory = std::filesystem::current_path();
        std::filesystem::create_directories(dir / "cwd");
        std::filesystem::current_path(dir / "cwd");
        ldt_set_fixed_clock(kToday, kNow);
        ForgetStoredFonts();
        // The store's diagnostics go where the program sends them: its error file.
        errorStream = std::fopen((dir / "vivadezi.err").c_str(), "w");
        SetErrorStream(errorStream);
    }

    ~AppTest() override {
        DeleteMessageWindows();
        program.reset();
        window.reset();
        delete g_settings;
        g_settings = nullptr;
        std::filesystem::current_path(previousDirectory);
        ldt_clear_fixed_clock();
        SetErrorStream(nullptr);
        if (errorStream) {
            std::fclose(errorStream);
        }
    }

    // Stores preference keys before the program starts (the others take their defaults).
    static void writeProfile(const std::map<std::string, int>& integers,
                             const std::map<std::string, std::string>& strings = {}) {
        platform::Profile profile;
        for (const auto& [key, value] : integers) {
            profile.writeInteger(key, value);
        }
        for (const auto& [key, value] : strings) {
            profile.writeString(key, value);
        }
        profile.commit();
    }

    // Starts the program with a command line (the program's name is added in front).
    std::optional<int> start(std::vector<std::string> arguments,
                             const std::string& programDirectory = kBinaryDirectory) {
        arguments.insert(arguments.begin(), kBinaryDirectory + "vivadezi");
        argumentTexts = arguments;
        argv.clear();
        for (std::string& argument : argumentTexts) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        program = std::make_unique<Program>();
        program->setSplashTick(splashTick);
        return program->start(static_cast<int>(argumentTexts.size()), argv.data(),
                              programDirectory);
    }

    // Starts the program and waits until its read has filled the tree.
    MainWindow& startAndRead(std::vector<std::string> arguments) {
        EXPECT_EQ(start(std::move(arguments)), std::nullopt);
        waitForJobs();
        return *program->mainWindow();
    }

    // Builds only the settings and a main window (no database, no read).
    MainWindow& makeWindow() {
        g_settings = new PreferencesNotebook();
        window = std::make_unique<MainWindow>(paths());
        return *window;
    }

    AppPaths paths() const {
        return AppPaths{kBinaryDirectory, (dir / "data" / "vivadezi").string() + "/"};
    }

    MainWindow& main() { return program ? *program->mainWindow() : *window; }

    void waitForJobs() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !main().jobRunning(); }, 20000));
        QCoreApplication::processEvents();
    }

    // The node whose label path from the top is `labels`, or null.
    TreeNode* node(const std::vector<QString>& labels) {
        platform::ContainerObject* parent = nullptr;
        for (const QString& label : labels) {
            platform::ContainerObject* found = nullptr;
            for (platform::ContainerObject* child : main().treePane()->childrenOf(parent)) {
                if (child->text() == label) {
                    found = child;
                    break;
                }
            }
            if (!found) {
                return nullptr;
            }
            parent = found;
        }
        return static_cast<TreeNode*>(parent);
    }

    // The labels of the children of a node (of the top level for null).
    std::vector<QString> labels(platform::ContainerObject* parent = nullptr) {
        std::vector<QString> texts;
        for (platform::ContainerObject* child : main().treePane()->childrenOf(parent)) {
            texts.push_back(child->text());
        }
        return texts;
    }

    // Clicks a node in the tree pane, as the user does.
    void click(TreeNode* node) {
        ASSERT_NE(node, nullptr);
        platform::Container* tree = main().treePane();
        tree->setFocus();
        tree->scrollToObject(node);
        tree->setCursoredObject(node);
        tree->setSelected(node, true);
        QCoreApplication::processEvents();
    }

    std::vector<QString> messageTexts() const {
        std::vector<QString> texts;
        for (const auto& asked : dialogs.messages()) {
            texts.push_back(asked.text);
        }
        return texts;
    }

    std::string errorLog() const {
        return ReadFile(dir / "data" / "vivadezi" / "loutbox.fld" / "error.lst");
    }

    static std::string ReadFile(const std::filesystem::path& path) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) {
            return std::string();
        }
        std::string text;
        char buffer[4096];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            text.append(buffer, count);
        }
        std::fclose(file);
        return text;
    }

    // The start-up splash's tick; 0 (no splash) unless a test shows it.
    int splashTick = 0;
    testing_support::TempDir dir;
    std::filesystem::path previousDirectory;
    std::FILE* errorStream = nullptr;
    platform::ScriptedDialogs dialogs;
    std::vector<std::string> argumentTexts;
    std::vector<char*> argv;
    std::unique_ptr<Program> program;
    std::unique_ptr<MainWindow> window;
};
