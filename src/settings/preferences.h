#pragma once
// Saving and loading every preference of the notebook to and from the profile.
//
// Loading: a profile without any preference key is a first run, which puts the first-run
// values into the controls and saves them all. Otherwise every key is read on its own: a key
// that is missing, of the wrong kind or out of its range gives only its own control the
// default, every other stored value is kept, and loading never writes. The two lists (file
// filters, shortcuts) are replaced by what the profile holds.
//
// Saving writes every key and then the whole profile at once; a failed write is shown in a
// message box owned by the main window and leaves the stored profile as it was.

#include <string>
#include <vector>

class PreferencesNotebook;
class ProfileStore;

bool SavePreferences(ProfileStore& store, PreferencesNotebook& notebook);
void LoadPreferences(ProfileStore& store, PreferencesNotebook& notebook);
// Gives the main window (when it exists) the sort settings of the General/Sort page.
void ApplySortSettings(PreferencesNotebook& notebook);

// The keys of the preferences, one per setting (a font by its "FontFace" key, the lists by
// their counts), in save order. ToolbarX and ToolbarY are left out.
std::vector<std::string> PreferenceKeyNames(PreferencesNotebook& notebook);
// The five file filters of a first run.
const std::vector<std::string>& DefaultFileFilters();
