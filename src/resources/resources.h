#pragma once
// The program's resources as plain data: every window finds its texts, menus, accelerator
// keys, tool-bar buttons, bitmaps and help tables here by numeric id. To add a resource, add
// an entry to the table in the matching .cpp file; nothing else needs to change.

#include <string>
#include <vector>

namespace resources {

// ---- String table (strings.cpp) ----

// The text of string resource `id`, or nullptr when the table has no such entry.
const char* FindString(int id);
// The text of string resource `id`, or "" when the table has no such entry.
std::string StringText(int id);

// ---- Menus (menus.cpp) ----

// One entry of a menu resource. A menu bar is a Submenu entry whose items are the bar's menus.
// Texts use "&" before the mnemonic and "\t" before a key hint.
struct MenuEntry {
    enum class Kind { Item, Separator, Submenu };
    Kind kind = Kind::Item;
    int id = 0;
    std::string text;
    std::vector<MenuEntry> items; // only for Submenu
};

MenuEntry MenuItem(int id, std::string text);
MenuEntry MenuSeparator();
MenuEntry Submenu(int id, std::string text, std::vector<MenuEntry> items);

// The menu bar resource `id`, or nullptr when there is none.
const MenuEntry* FindMenuBar(int id);

// ---- Accelerator tables (menus.cpp) ----

// One key of an accelerator table: `keys` is a key sequence in the portable text form of the
// toolkit ("F2", "Return", "Left", "Ctrl+S").
struct AcceleratorEntry {
    const char* keys;
    int command;
};

// The accelerator table `id`; empty when there is none.
std::vector<AcceleratorEntry> FindAcceleratorTable(int id);

// ---- Tool bars (menus.cpp) ----

// One tool-bar button: its command id, which is also the id of its 40 x 40 bitmap and of its
// fly-over text, its label and the id of its 20 x 20 bitmap.
struct ToolBarButtonEntry {
    int command;
    const char* text;
    int smallBitmap;
};

// The buttons of tool-bar resource `id`, in order; empty when there is none.
std::vector<ToolBarButtonEntry> FindToolBar(int id);

// ---- Bitmaps and icons (bitmaps.cpp) ----

// Small pictures the program draws itself in an entry's colour.
enum class Pictogram {
    None,         // a rounded square with the entry's label (for an entry not drawn yet)
    Lamp,         // a round lamp: the status lamp
    Envelope,     // a closed envelope: a message
    OpenEnvelope, // an opened envelope: a message that was read
    Folder,       // a closed folder: a thread, a directory
    OpenFolder,   // an open folder: an expanded thread, an open directory
    Stack,        // a pile of envelopes: a mailing list, the program
    Plus,         // opening a level of the tree
    Minus,        // closing a level of the tree
    NewMessage,   // an envelope with a star: a new message
    Reply,        // an envelope with an arrow turning back: a reply to the sender
    ReplyAll,     // the same with two arrow heads: a reply to the list
    Forward,      // an envelope with an arrow going on: forwarding
    Send,         // a paper plane: sending
    Save,         // a diskette
    Print,        // a printer
    Copy,         // two sheets
    Gear,         // a cog wheel: settings
    Drive,        // a disk drive
    Previous,     // an arrow to the left: the message before
    Next,         // an arrow to the right: the message after
    Up,           // an arrow up: the thread before
    Down,         // an arrow down: the thread after
    Cut,          // scissors
    Paste,        // a clipboard holding a sheet
    Log,          // a sheet with lines and a warning sign: the error log
};

// A bitmap or icon: the desktop-theme icon name tried first, and the picture the program draws
// when the theme has none (or no theme name is given): the pictogram in colour `rgb`
// (0xRRGGBB), or without one a rounded square of that colour with a short label. `badge` adds
// the dot that marks something unread, also on a theme's icon.
struct BitmapEntry {
    int id;
    const char* themeName;
    const char* label;
    unsigned rgb;
    Pictogram pictogram = Pictogram::None;
    bool badge = false;
};

// The bitmap `id`, or nullptr when the table has no such entry.
const BitmapEntry* FindBitmap(int id);

// ---- Help (help_tables.cpp) ----

// A help table maps a window id to a subtable of its controls and to the window's own panel.
struct HelpTableEntry {
    int window;
    int subtable;
    int extendedPanel;
};

// A help subtable maps a control id to a help panel.
struct HelpSubtableEntry {
    int control;
    int panel;
};

std::vector<HelpTableEntry> FindHelpTable(int id);
std::vector<HelpSubtableEntry> FindHelpSubtable(int id);

// The program's name: the title of its main window and of every message box it shows.
inline constexpr int kProductNameId = 10000;

// The help table of the program and the file that holds the panels, in the program directory.
inline constexpr int kMainHelpTable = 10337;
inline constexpr const char* kHelpFileName = "vivadezi.hlp";
// Panels shown by the Help menu's commands.
inline constexpr int kUsingHelpPanel = 10336;
inline constexpr int kKeysHelpPanel = 32786;
inline constexpr int kHelpIndexPanel = 32787;
inline constexpr int kGeneralHelpPanel = 32788;

} // namespace resources
