// Bitmaps and icons. Those with a theme name are looked up in the desktop's icon theme first;
// when the theme has none, and for the rest, the program draws its own pictogram. The tree's
// icons are always the program's: they must show at 16 pixels whether a message was read and
// whether a thread is open, which the themes' mail and folder icons do not do reliably (a read
// message is a faint outline, an open folder looks like a closed one).

#include "resources/resources.h"

#include <algorithm>
#include <iterator>

namespace resources {
namespace {

using P = Pictogram;

constexpr BitmapEntry kBitmaps[] = {
    // Frame icons: the directory selection dialog, the program, the preferences.
    {1000, nullptr, "Dir", 0xe8bd5a, P::OpenFolder},
    {10000, nullptr, "V", 0x2f6fc4, P::Stack},
    {10009, "preferences-system", "P", 0x6a7b8c, P::Gear},
    // Frame icons of the secondary windows: digest information, the about box, find, the file
    // filter.
    {10010, "dialog-information", "i", 0x5d7a99, P::Stack},
    {10192, nullptr, "V", 0x2f6fc4, P::Stack},
    {10209, "edit-find", "Find", 0x3b7dd8, P::None},
    {10363, nullptr, "Flt", 0x3b7dd8, P::None},
    // Status lamps: all well, a warning, an error.
    {10080, nullptr, "", 0x2fa84f, P::Lamp},
    {10081, nullptr, "", 0xe0b020, P::Lamp},
    {10082, nullptr, "", 0xd03030, P::Lamp},
    // Folders: a thread of the tree pane (read, then with the unread mark; closed, then open)
    // and a directory of the directory selection dialog, which shares the closed and the open
    // folder; a top directory of that dialog.
    {10389, nullptr, "", 0xc89b3c, P::Folder, false},
    {10390, nullptr, "", 0xc89b3c, P::Folder, true},
    {10391, nullptr, "", 0x8a939e, P::Drive},
    {10392, nullptr, "", 0xe8bd5a, P::OpenFolder, false},
    {10393, nullptr, "", 0xe8bd5a, P::OpenFolder, true},
    // Messages, read and unread, and mailing lists, read and unread.
    {10394, nullptr, "", 0x8a939e, P::OpenEnvelope, false},
    {10395, nullptr, "", 0x2f6fc4, P::Envelope, true},
    {10396, nullptr, "", 0x5d7a99, P::Stack, false},
    {10397, nullptr, "", 0x2f6fc4, P::Stack, true},
    // "Printer Font" button of the preferences.
    {10116, "document-print", "Pr", 0x7d848c, P::Print},
    // Main window tool bar, 40 x 40 (the command ids) and 20 x 20.
    {10025, "list-add", "+", 0x3b7dd8, P::Plus},
    {10026, "list-remove", "-", 0x3b7dd8, P::Minus},
    {10027, "mail-message-new", "New", 0xf5c211, P::NewMessage},
    {10028, "mail-reply-all", "Fup", 0x3a9a5b, P::ReplyAll},
    {10029, "mail-reply-sender", "Re", 0x3a9a5b, P::Reply},
    {10030, "mail-forward", "Fwd", 0x3b7dd8, P::Forward},
    {10031, "document-save", "Sav", 0x3b6fb6, P::Save},
    {10032, "document-print", "Prt", 0x7d848c, P::Print},
    {10033, "edit-copy", "Cpy", 0x7d848c, P::Copy},
    {10054, "preferences-system", "Prf", 0x6a7b8c, P::Gear},
    {10055, "mail-send", "Snd", 0xd06a28, P::Send},
    {10056, "list-add", "+", 0x3b7dd8, P::Plus},
    {10057, "list-remove", "-", 0x3b7dd8, P::Minus},
    {10058, "mail-message-new", "New", 0xf5c211, P::NewMessage},
    {10059, "mail-reply-all", "Fup", 0x3a9a5b, P::ReplyAll},
    {10060, "mail-reply-sender", "Re", 0x3a9a5b, P::Reply},
    {10061, "mail-forward", "Fwd", 0x3b7dd8, P::Forward},
    {10062, "document-save", "Sav", 0x3b6fb6, P::Save},
    {10063, "document-print", "Prt", 0x7d848c, P::Print},
    {10064, "edit-copy", "Cpy", 0x7d848c, P::Copy},
    // Message window frames: a message read, a message written; the queued files and error log
    // windows.
    {10006, nullptr, "Msg", 0x2f6fc4, P::Envelope},
    {10008, nullptr, "New", 0xf5c211, P::NewMessage},
    {10240, nullptr, "Q", 0xd06a28, P::Stack},
    {10244, nullptr, "Log", 0xd03030, P::Log},
    // Message window tool bar, 40 x 40 (the command ids) and 20 x 20.
    {10034, "mail-reply-all", "Fup", 0x3a9a5b, P::ReplyAll},
    {10035, "mail-reply-sender", "Re", 0x3a9a5b, P::Reply},
    {10036, "mail-forward", "Fwd", 0x3b7dd8, P::Forward},
    {10037, "mail-message-new", "New", 0xf5c211, P::NewMessage},
    {10041, "go-previous", "<", 0x3b7dd8, P::Previous},
    {10042, "go-next", ">", 0x3b7dd8, P::Next},
    {10043, "go-up", "^", 0x3a9a5b, P::Up},
    {10044, "go-down", "v", 0x3a9a5b, P::Down},
    {10045, "mail-send", "Snd", 0xd06a28, P::Send},
    {10046, "document-save", "Sav", 0x3b6fb6, P::Save},
    {10048, "document-print", "Prt", 0x7d848c, P::Print},
    {10049, "edit-cut", "Cut", 0xd03030, P::Cut},
    {10050, "edit-copy", "Cpy", 0x7d848c, P::Copy},
    {10051, "edit-paste", "Pst", 0xb08850, P::Paste},
    {10065, "mail-send", "Snd", 0xd06a28, P::Send},
    {10066, "document-save", "Sav", 0x3b6fb6, P::Save},
    {10068, "document-print", "Prt", 0x7d848c, P::Print},
    {10069, "edit-cut", "Cut", 0xd03030, P::Cut},
    {10070, "edit-copy", "Cpy", 0x7d848c, P::Copy},
    {10071, "edit-paste", "Pst", 0xb08850, P::Paste},
    {10072, "mail-reply-all", "Fup", 0x3a9a5b, P::ReplyAll},
    {10073, "mail-reply-sender", "Re", 0x3a9a5b, P::Reply},
    {10074, "mail-forward", "Fwd", 0x3b7dd8, P::Forward},
    {10075, "mail-message-new", "New", 0xf5c211, P::NewMessage},
    {10076, "go-previous", "<", 0x3b7dd8, P::Previous},
    {10077, "go-next", ">", 0x3b7dd8, P::Next},
    {10078, "go-up", "^", 0x3a9a5b, P::Up},
    {10079, "go-down", "v", 0x3a9a5b, P::Down},
    {10230, "preferences-system", "Prf", 0x6a7b8c, P::Gear},
    {10231, "mail-send", "Snd", 0xd06a28, P::Send},
};

} // namespace

const BitmapEntry* FindBitmap(int id) {
    auto it = std::find_if(std::begin(kBitmaps), std::end(kBitmaps),
                           [id](const BitmapEntry& e) { return e.id == id; });
    return it == std::end(kBitmaps) ? nullptr : &*it;
}

} // namespace resources
