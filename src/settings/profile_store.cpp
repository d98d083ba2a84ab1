/*
 * Wraps the program's platform::Profile and adds a range-checked Integer read that throws
 * platform::ProfileError with a message naming the key, the value and the range. Free function
 * pairs write and read each kind of value the settings keep, such as button states, fonts, window
 * placements, split percentages and split bars, under keys made from a prefix and a name. Reads
 * that need bounds go through ProfileStore::readInteger, so a bad value throws before it reaches a
 * widget, and the caller supplies the default.
 */
#include "settings/profile_store.h"

#include "platform/canvas.h"
#include "platform/container.h"
#include "platform/controls.h"
#include "platform/geometry.h"
#include "settings/notebook.h"

#include <QAbstractButton>
#include <QRadioButton>

// Delegates to the path constructor with the platform's default profile path.
ProfileStore::ProfileStore() : ProfileStore(platform::Profile::defaultPath()) {}

ProfileStore::ProfileStore(const std::filesystem::path& path) : profile_(path) {
    // Every store uses kProductName as the profile's default application.
    profile_.setDefaultApplication(kProductName);
}

std::int32_t ProfileStore::readInteger(const std::string& key, std::int32_t minimum,
                                       std::int32_t maximum) const {
    const std::int32_t value = profile_.readInteger(key);
    // Both bounds are inclusive: with a range of 0 to 100, 100 is returned and 101 throws.
    if (value < minimum || value > maximum) {
        throw platform::ProfileError("The profile key " + key + " holds " + std::to_string(value) +
                                     ", outside " + std::to_string(minimum) + " to " +
                                     std::to_string(maximum) + ".");
    }
    return value;
}

std::string ProfileStore::readString(const std::string& key) const {
    return profile_.readString(key);
}

// ---- buttons

void WriteRadioButton(ProfileStore& store, const std::string& key, const QAbstractButton* button) {
    store.profile().writeInteger(key, button->isChecked() ? 1 : 0);
}

void WriteCheckBox(ProfileStore& store, const std::string& key, const QAbstractButton* button) {
    // Check boxes share the radio format, so either reader can restore either kind of button.
    WriteRadioButton(store, key, button);
}

void ReadRadioButton(const ProfileStore& store, const std::string& key, QAbstractButton* button) {
    const bool selected = store.profile().readInteger(key) != 0;
    if (auto* radio = qobject_cast<QRadioButton*>(button)) {
        platform::SetRadioChecked(radio, selected);
    } else {
        button->setChecked(selected);
    }
}

void ReadCheckBox(const ProfileStore& store, const std::string& key, QAbstractButton* button) {
    ReadRadioButton(store, key, button);
}

// ---- fonts

void WriteFont(ProfileStore& store, const std::string& prefix, const std::string& name,
               const QFont& font) {
    const std::string key = prefix + name;
    platform::Profile& profile = store.profile();
    // FontVector is written as 2 and FontNonProp as 4 when set, but ReadFont treats any non-zero
    // value as set.
    profile.writeInteger(key + "FontVector", (font.styleStrategy() & QFont::ForceOutline) ? 2 : 0);
    profile.writeInteger(key + "FontNonProp", font.fixedPitch() ? 4 : 0);
    profile.writeString(key + "FontFace", font.family().toStdString());
    // Falls back to 8 when pointSize() is not positive, which Qt returns for a font sized in
    // pixels, so the stored size stays inside the range ReadFont accepts.
    profile.writeInteger(key + "FontSize", font.pointSize() > 0 ? font.pointSize() : 8);
    // Any weight above QFont::Medium is stored as bold.
    profile.writeInteger(key + "FontBold", font.weight() > QFont::Medium ? 1 : 0);
    profile.writeInteger(key + "FontItalic", font.italic() ? 1 : 0);
}

void ReadFont(const ProfileStore& store, const std::string& prefix, const std::string& name,
              QFont& font) {
    const std::string key = prefix + name;
    const platform::Profile& profile = store.profile();
    // Each key is applied as soon as it is read, so a throw on a later key leaves the earlier
    // changes on the font.
    font.setStyleStrategy(profile.readInteger(key + "FontVector") != 0 ? QFont::ForceOutline
                                                                       : QFont::PreferDefault);
    font.setFixedPitch(profile.readInteger(key + "FontNonProp") != 0);
    const QString face = QString::fromStdString(profile.readString(key + "FontFace"));
    font.setFamily(platform::FontFamilyFor(face));
    // Only the size is range-checked, from kMinimumFontSize to kMaximumFontSize (4 to 144).
    font.setPointSize(store.readInteger(key + "FontSize", kMinimumFontSize, kMaximumFontSize));
    font.setBold(profile.readInteger(key + "FontBold") != 0);
    font.setItalic(profile.readInteger(key + "FontItalic") != 0);
}

// ---- window placement

namespace {
// Stored positions and sizes beyond these are taken as damaged, not as a window.
constexpr int kPositionLimit = 100000;
constexpr int kSizeLimit = 100000;
} // namespace

void WriteWindowPlacement(ProfileStore& store, const std::string& prefix, const QWidget* window) {
    const platform::WindowPlacement placement = platform::PlacementOf(window);
    platform::Profile& profile = store.profile();
    profile.writeInteger(prefix + "x", placement.x);
    profile.writeInteger(prefix + "y", placement.y);
    profile.writeInteger(prefix + "WindowWidth", placement.width);
    profile.writeInteger(prefix + "WindowHeight", placement.height);
}

void ReadWindowPlacement(const ProfileStore& store, const std::string& prefix, QWidget* window) {
    platform::WindowPlacement placement;
    // Positions may be negative down to -kPositionLimit, while sizes must be at least 1, so a
    // stored zero width throws.
    placement.x = store.readInteger(prefix + "x", -kPositionLimit, kPositionLimit);
    placement.y = store.readInteger(prefix + "y", -kPositionLimit, kPositionLimit);
    placement.width = store.readInteger(prefix + "WindowWidth", 1, kSizeLimit);
    placement.height = store.readInteger(prefix + "WindowHeight", 1, kSizeLimit);
    platform::ApplyPlacement(window, placement);
}

// ---- split canvases and split bars

void WriteSplitPercentage(ProfileStore& store, const std::string& prefix, const std::string& name,
                          const platform::SplitCanvas* split, QWidget* child) {
    store.profile().writeInteger(prefix + name, split->splitPercentage(child));
}

void ReadSplitPercentage(const ProfileStore& store, const std::string& prefix,
                         const std::string& name, platform::SplitCanvas* split, QWidget* child) {
    split->setSplitPercentage(child, store.readInteger(prefix + name, 0, 100));
}

void WriteDetailSplitBar(ProfileStore& store, const std::string& prefix, const std::string& name,
                         const platform::Container* container, int column) {
    // Writes 0 when there is no container or it has no column at that index.
    const int position =
        container && container->columnCount() > column ? container->splitBarPosition(column) : 0;
    store.profile().writeInteger(prefix + name, position);
}

void ReadDetailSplitBar(const ProfileStore& store, const std::string& prefix,
                        const std::string& name, platform::Container* container, int column) {
    // Positions from 0 to kSizeLimit are accepted; a negative stored position throws before
    // setSplitBar is called.
    container->setSplitBar(column, store.readInteger(prefix + name, 0, kSizeLimit));
}

void ResetPrinterSetup() {
    // Does nothing while the global settings object does not exist.
    if (g_settings) {
        g_settings->setupDefaultPrinter();
    }
}
