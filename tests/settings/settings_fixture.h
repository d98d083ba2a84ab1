/*
 * Test fixture for the notebook tests. It points the config folder at a temporary directory,
 * answers dialogs through a scripted double, and provides a main-window double that records the
 * calls the settings make on it. makeNotebook registers each new notebook in the global
 * g_settings, and the destructor clears that pointer.
 */
#pragma once
// A notebook test's surroundings: a temporary XDG_CONFIG_HOME, the dialogs answered by the
// test, and a stand-in for the main window that records what the settings ask of it.

#include "common/temp_dir.h"
#include "platform/dialogs.h"
#include "platform/profile.h"
#include "settings/layouts.h"
#include "settings/notebook.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

// Records each call the notebook makes on its owner. It counts sort applications and acceptances,
// keeps the last sort and the fonts given to each pane, and stores the floating toolbar position
// so it can be read back.
class FakeMainWindow : public SettingsOwner {
public:
    QWidget* ownerWindow() override { return &window; }
    void applySortSettings(const SortSettings& sort) override {
        ++sortApplied;
        lastSort = sort;
    }
    void preferencesAccepted() override { ++accepted; }
    void setPaneFont(Pane pane, const QFont& font) override { paneFonts[pane] = font; }
    std::optional<QPoint> toolbarFloatingPosition() override { return toolbarPosition; }
    void setToolbarFloatingPosition(const QPoint& position) override { toolbarPosition = position; }

    QWidget window;
    int sortApplied = 0;
    SortSettings lastSort;
    int accepted = 0;
    std::map<Pane, QFont> paneFonts;
    std::optional<QPoint> toolbarPosition;
};

class SettingsTest : public ::testing::Test {
protected:
    // The temporary folder becomes the XDG config home before any notebook exists, and stored
    // fonts are forgotten, so each test starts from a first run.
    SettingsTest() {
        dir.useForXdg();
        ForgetStoredFonts();
    }
    // g_settings pointed at the last notebook made. Clearing it keeps the global from outliving
    // the notebooks.
    ~SettingsTest() override { g_settings = nullptr; }

    std::filesystem::path profilePath() const { return platform::Profile::defaultPath(); }

    // Every key of the profile file with its value as text.
    std::map<std::string, std::string> storedValues() const {
        // Values are read through platform::Profile, while QSettings opened in INI format only
        // supplies the names within the group.
        std::map<std::string, std::string> values;
        platform::Profile profile(profilePath());
        QSettings file(QString::fromStdString(profilePath().string()), QSettings::IniFormat);
        file.beginGroup(QStringLiteral("Vivadezi"));
        for (const QString& key : file.childGroups()) {
            values[key.toStdString()] = profile.readString(key.toStdString());
        }
        return values;
    }

    // Each call points g_settings at the new notebook. In a loop, the global always refers to the
    // latest one.
    std::unique_ptr<PreferencesNotebook> makeNotebook() {
        auto notebook = std::make_unique<PreferencesNotebook>();
        g_settings = notebook.get();
        return notebook;
    }

    // dir owns the temporary folder used as the config home, and dialogs records the message boxes
    // shown during a test.
    testing_support::TempDir dir;
    platform::ScriptedDialogs dialogs;
};
