// Bitmaps and icons. Each is looked up in the desktop theme first; when the theme has none the
// program draws its own: a coloured square with a short label, or a round lamp.

#include "resources/resources.h"

#include <algorithm>
#include <iterator>

namespace resources {
namespace {

constexpr BitmapEntry kBitmaps[] = {
    // Frame icons.
    {1000, "folder-open", "Dir", 0xc89b3c, false},
    {10000, "mail-read", "V", 0x2e6db4, false},
    {10009, "preferences-system", "P", 0x5a6b7c, false},
    // Status lamps.
    {10080, nullptr, "", 0x2fa84f, true},
    {10081, nullptr, "", 0xe0c020, true},
    {10082, nullptr, "", 0xd03030, true},
    // "Printer Font" button of the preferences.
    {10116, "document-print", "Pr", 0x555555, false},
    // Main window tool bar, 40 x 40 (the command ids) and 20 x 20.
    {10025, "list-add", "+", 0x3b7dd8, false},
    {10026, "list-remove", "-", 0x3b7dd8, false},
    {10027, "mail-message-new", "New", 0x3a9a5b, false},
    {10028, "mail-reply-all", "Fup", 0x3a9a5b, false},
    {10029, "mail-reply-sender", "Re", 0x3a9a5b, false},
    {10030, "mail-forward", "Fwd", 0x3a9a5b, false},
    {10031, "document-save", "Sav", 0x6b6b6b, false},
    {10032, "document-print", "Prt", 0x6b6b6b, false},
    {10033, "edit-copy", "Cpy", 0x6b6b6b, false},
    {10054, "preferences-system", "Prf", 0x5a6b7c, false},
    {10055, "mail-send", "Snd", 0xc06020, false},
    {10056, "list-add", "+", 0x3b7dd8, false},
    {10057, "list-remove", "-", 0x3b7dd8, false},
    {10058, "mail-message-new", "New", 0x3a9a5b, false},
    {10059, "mail-reply-all", "Fup", 0x3a9a5b, false},
    {10060, "mail-reply-sender", "Re", 0x3a9a5b, false},
    {10061, "mail-forward", "Fwd", 0x3a9a5b, false},
    {10062, "document-save", "Sav", 0x6b6b6b, false},
    {10063, "document-print", "Prt", 0x6b6b6b, false},
    {10064, "edit-copy", "Cpy", 0x6b6b6b, false},
    {10230, "preferences-system", "Prf", 0x5a6b7c, false},
    {10231, "mail-send", "Snd", 0xc06020, false},
    // Directory selection dialog: closed folder, top directory, open folder.
    {10389, "folder", "", 0xc89b3c, false},
    {10391, "drive-harddisk", "", 0x6b7b8c, false},
    {10392, "folder-open", "", 0xe8bd5a, false},
};

} // namespace

const BitmapEntry* FindBitmap(int id) {
    auto it = std::find_if(std::begin(kBitmaps), std::end(kBitmaps),
                           [id](const BitmapEntry& e) { return e.id == id; });
    return it == std::end(kBitmaps) ? nullptr : &*it;
}

} // namespace resources
