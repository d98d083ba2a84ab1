#pragma once
// The settings' way into the profile: a ProfileStore holds the profile for one load or save,
// and one pair of write and read functions exists for each kind of value the settings keep
// (button states, fonts, window placements, split shares, details-view split bars).
//
// A read that finds its key missing, of the wrong kind or out of its range throws
// platform::ProfileError; callers catch it and put that value's default in place. Writes go to
// the store's copy of the profile; save() writes the copy to the file as a whole.

#include "platform/error.h"
#include "platform/profile.h"

#include <QFont>

#include <cstdint>
#include <filesystem>
#include <string>

class QAbstractButton;
class QWidget;

namespace platform {
class Container;
class SplitCanvas;
} // namespace platform

// The product name: the profile's name and its application.
inline constexpr const char* kProductName = "Vivadezi";

class ProfileStore {
public:
    // The program's profile ($XDG_CONFIG_HOME/vivadezi/profile.ini), or the one at `path`.
    ProfileStore();
    explicit ProfileStore(const std::filesystem::path& path);

    platform::Profile& profile() { return profile_; }
    const platform::Profile& profile() const { return profile_; }
    // Writes the profile to its file; throws platform::ProfileError when that fails.
    void save() { profile_.commit(); }

    // An Integer key within [minimum, maximum]; throws when missing, mistyped or outside.
    std::int32_t readInteger(const std::string& key, std::int32_t minimum,
                             std::int32_t maximum) const;
    std::string readString(const std::string& key) const;

private:
    platform::Profile profile_;
};

// Button states: Integer 1 when selected or checked, else 0; reading any non-zero selects.
void WriteRadioButton(ProfileStore& store, const std::string& key, const QAbstractButton* button);
void WriteCheckBox(ProfileStore& store, const std::string& key, const QAbstractButton* button);
void ReadRadioButton(const ProfileStore& store, const std::string& key, QAbstractButton* button);
void ReadCheckBox(const ProfileStore& store, const std::string& key, QAbstractButton* button);

// A font is six keys, prefix + name + "FontVector", "FontNonProp", "FontFace", "FontSize",
// "FontBold", "FontItalic", read in this order and each applied as soon as it is read.
void WriteFont(ProfileStore& store, const std::string& prefix, const std::string& name,
               const QFont& font);
void ReadFont(const ProfileStore& store, const std::string& prefix, const std::string& name,
              QFont& font);
// Point sizes a stored font may have.
inline constexpr int kMinimumFontSize = 4;
inline constexpr int kMaximumFontSize = 144;

// A top-level window's placement: prefix + "x", "y", "WindowWidth", "WindowHeight", the frame's
// lower-left corner on the desktop and its size. Reading applies the placement clamped onto
// the desktop.
void WriteWindowPlacement(ProfileStore& store, const std::string& prefix, const QWidget* window);
void ReadWindowPlacement(const ProfileStore& store, const std::string& prefix, QWidget* window);

// A child's share of a split canvas in percent (0 to 100).
void WriteSplitPercentage(ProfileStore& store, const std::string& prefix, const std::string& name,
                          const platform::SplitCanvas* split, QWidget* child);
void ReadSplitPercentage(const ProfileStore& store, const std::string& prefix,
                         const std::string& name, platform::SplitCanvas* split, QWidget* child);

// The details-view split bar of a container: its position in pixels from the view's left
// edge, after column `column` (0-based).
void WriteDetailSplitBar(ProfileStore& store, const std::string& prefix, const std::string& name,
                         const platform::Container* container, int column);
void ReadDetailSplitBar(const ProfileStore& store, const std::string& prefix,
                        const std::string& name, platform::Container* container, int column);

// Re-reads the default printer into the settings object, when it exists.
void ResetPrinterSetup();
