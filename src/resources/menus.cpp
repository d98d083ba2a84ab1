// Menu bars, accelerator tables and tool bars, by resource id. A frame's menu bar, accelerator
// table and tool bar carry the frame's own id.

#include "resources/resources.h"

#include <map>

namespace resources {

// Builds a plain command entry with no children; the text is taken by value and moved in, so
// callers can pass temporaries or literals.
MenuEntry MenuItem(int id, std::string text) {
    return MenuEntry{MenuEntry::Kind::Item, id, std::move(text), {}};
}

// A separator has id 0 and empty text, but the top-level File, Digests and Thread menus also use
// id 0, so code walking a menu must tell a separator by its kind, not by its id.
MenuEntry MenuSeparator() {
    return MenuEntry{MenuEntry::Kind::Separator, 0, {}, {}};
}

// The children are moved in. A menu bar is built with this too: an empty text and the frame's id,
// with the bar's menus as items.
MenuEntry Submenu(int id, std::string text, std::vector<MenuEntry> items) {
    return MenuEntry{MenuEntry::Kind::Submenu, id, std::move(text), std::move(items)};
}

namespace {

// The main window's menu bar.
MenuEntry MainMenuBar() {
    // The outer entry's id 10000 is the main frame's id, which FindAcceleratorTable and
    // FindToolBar also use. Some commands appear twice: 10116 is in both File > Print and Article,
    // while the two "Print current thread" items carry different ids, 10302 and 10303. The key
    // hints after "\t" are only part of the label text. The keys actually bound come from
    // FindAcceleratorTable(10000), which has, for example, no Ctrl+S or Ctrl+P.
    return Submenu(10000, "",
                   {
                       Submenu(0, "&File",
                               {
                                   MenuItem(10084, "Open/Merge &file"),
                                   MenuItem(10085, "&Open directory\tF2"),
                                   MenuItem(10087, "Merge &directory"),
                                   Submenu(10088, "Open &Shortcut", {MenuItem(10407, "None")}),
                                   MenuItem(10089, "&Close"),
                                   MenuItem(10090, "C&lose and open"),
                                   MenuSeparator(),
                                   MenuItem(10091, "Save Digest &as"),
                                   MenuSeparator(),
                                   MenuItem(10298, "Page &setup...\tCtrl+S"),
                                   MenuItem(10299, "Printer &Setup...\tCtrl+P"),
                                   Submenu(10301, "Print",
                                           {MenuItem(10116, "&Print current message"),
                                            MenuItem(10302, "Print current &thread\t")}),
                                   MenuSeparator(),
                                   MenuItem(10406, "Expire database"),
                                   MenuSeparator(),
                                   MenuItem(10239, "View &error log"),
                                   MenuSeparator(),
                                   MenuItem(10232, "&View queued messages"),
                                   MenuItem(10231, "&Send queued messages\tF5"),
                                   MenuSeparator(),
                                   MenuItem(10092, "&Preferences"),
                                   MenuSeparator(),
                                   MenuItem(10093, "E&xit\tF3"),
                               }),
                       Submenu(0, "&Digests",
                               {MenuItem(10025, "Expand"), MenuItem(10026, "Collapse"),
                                MenuSeparator(), MenuItem(10086, "Digest &Information")}),
                       Submenu(0, "&Thread",
                               {
                                   MenuItem(10335, "&Expand digests to the thread level"),
                                   MenuSeparator(),
                                   MenuItem(10113, "View &previous thread"),
                                   MenuItem(10114, "View previous unread thread\tAlt-up arrow"),
                                   MenuItem(10106, "View &next thread"),
                                   MenuItem(10107, "View next unread thread\tAlt-down arrow"),
                                   MenuSeparator(),
                                   MenuItem(10400, "Mark thread as read\tF8"),
                                   MenuItem(10401, "Mark thread as unread"),
                                   MenuSeparator(),
                                   MenuItem(10115, "&Delete thread"),
                                   MenuSeparator(),
                                   MenuItem(10303, "Print current &thread\t"),
                               }),
                       Submenu(10094, "&Article",
                               {
                                   MenuItem(10095, "&Create"),
                                   MenuItem(10096, "&Followup"),
                                   MenuItem(10097, "&Reply"),
                                   MenuItem(10098, "Reply &and followup"),
                                   MenuItem(10099, "For&ward"),
                                   MenuSeparator(),
                                   MenuItem(10100, "&Save to file"),
                                   MenuItem(10101, "&Append to file"),
                                   MenuSeparator(),
                                   MenuItem(10104, "View &next article\tDown arrow"),
                                   MenuItem(10105, "View next &unread article\tShift-down arrow"),
                                   MenuItem(10111, "View &previous article\tUp arrow"),
                                   MenuItem(10112, "View p&revious unread article\tShift-up arrow"),
                                   MenuSeparator(),
                                   MenuItem(10398, "Mark as read"),
                                   MenuItem(10399, "Mark as unread"),
                                   MenuSeparator(),
                                   MenuItem(10116, "&Print current message"),
                               }),
                       Submenu(10119, "&Edit",
                               {MenuItem(10121, "&Copy"), MenuItem(10123, "&Select all"),
                                MenuItem(10124, "&ROT 13"), MenuItem(10125, "De&Html message"),
                                MenuSeparator(), MenuItem(10126, "&Find")}),
                       Submenu(10128, "&Sort",
                               {Submenu(10129, "&Primary",
                                        {MenuItem(10130, "By &Date"), MenuItem(10131, "By &Sender"),
                                         MenuItem(10132, "By S&ubject"), MenuSeparator(),
                                         MenuItem(10133, "D&escending")}),
                                Submenu(10134, "&Secondary",
                                        {MenuItem(10135, "By &Date"), MenuItem(10136, "By &Sender"),
                                         MenuSeparator(), MenuItem(10138, "D&escending")})}),
                       Submenu(10139, "&Window", {MenuItem(10140, "&Save Window info")}),
                       Submenu(10141, "&Help",
                               {MenuItem(32787, "Help &index"), MenuItem(32788, "&General help"),
                                MenuItem(10336, "&Using help"), MenuItem(32786, "&Keys help"),
                                MenuSeparator(), MenuItem(10142, "&About")}),
                   });
}

// The Window and Help menus of the message window, in both modes.
std::vector<MenuEntry> MessageWindowTailMenus() {
    // Builds new entries on every call so each bar can move them into its own vector. Keys help
    // here is command 10361, while the main window's Help menu uses 32786 (kKeysHelpPanel).
    return {
        Submenu(10139, "&Window", {MenuItem(10140, "&Save Window info")}),
        Submenu(10141, "&Help",
                {MenuItem(32787, "Help &index"), MenuItem(32788, "&General help"),
                 MenuItem(10336, "&Using help"), MenuItem(10361, "&Keys help"), MenuSeparator(),
                 MenuItem(10142, "&About")}),
    };
}

// The message window in view mode; without `navigation`, the same without the two View
// submenus and Delete thread (a message opened from the find results).
MenuEntry MessageViewMenuBar(bool navigation) {
    // These are the Article items that both view bars share. With navigation on, the extra items
    // go after the second separator, and the print and close items always come last.
    std::vector<MenuEntry> article = {
        MenuItem(10095, "&Create"),
        MenuItem(10096, "&Followup"),
        MenuItem(10097, "&Reply"),
        MenuItem(10098, "R&eply and followup"),
        MenuItem(10099, "&Forward"),
        MenuSeparator(),
        MenuItem(10100, "&Save to file"),
        MenuItem(10101, "&Append to file"),
        MenuSeparator(),
    };
    // Adds five entries: the View next (10102) and View previous (10110) submenus, a separator,
    // Delete thread and a separator. Without navigation, the Article menu holds only the shared
    // items and the tail.
    if (navigation) {
        article.push_back(Submenu(
            10102, "View &next",
            {MenuItem(10104, "&article"), MenuItem(10105, "&unread article\tShift-Down arrow"),
             MenuItem(10106, "&thread"), MenuItem(10107, "unread thread\tAlt-down arrow")}));
        article.push_back(Submenu(
            10110, "View &previous",
            {MenuItem(10111, "&article"), MenuItem(10112, "&unread article\tShift-Up arrow"),
             MenuItem(10113, "&thread"), MenuItem(10114, "unread thread\tAlt-up arrow")}));
        article.push_back(MenuSeparator());
        article.push_back(MenuItem(10115, "&Delete thread"));
        article.push_back(MenuSeparator());
    }
    // Elements of an initializer_list are const, so `entry` is a copy of each one, and the move
    // below moves from that copy.
    for (MenuEntry entry :
         {MenuItem(10298, "Page &setup...\tCtrl+S"), MenuItem(10299, "Printer &Setup...\tCtrl+P"),
          MenuItem(10116, "&Print\tSh+Print Screen"), MenuSeparator(),
          MenuItem(10118, "&Close\tEsc")}) {
        article.push_back(std::move(entry));
    }
    std::vector<MenuEntry> menus = {
        Submenu(10094, "&Article", std::move(article)),
        Submenu(10119, "&Edit",
                {MenuItem(10121, "&Copy"), MenuItem(10123, "&Select all"),
                 MenuItem(10124, "&ROT 13"), MenuItem(10125, "De&Html message")}),
    };
    // The range-for keeps the temporary vector returned by MessageWindowTailMenus alive for the
    // whole loop, so moving out of its elements through the reference is well defined.
    for (MenuEntry& tail : MessageWindowTailMenus()) {
        menus.push_back(std::move(tail));
    }
    // Gives id 10006 with navigation and 10007 without. FindAcceleratorTable and FindToolBar have
    // cases for 10006 but not for 10007, so a frame with id 10007 gets empty tables from both.
    return Submenu(navigation ? 10006 : 10007, "", std::move(menus));
}

// The message window in compose mode.
MenuEntry MessageComposeMenuBar() {
    // The compose Edit menu uses its own ids (10153, 10156 for Copy, 10159 for Select All) rather
    // than the view ids 10119, 10121 and 10123. Only ROT-13 (10124) is shared with view mode.
    std::vector<MenuEntry> menus = {
        Submenu(10147, "&Message",
                {MenuItem(10148, "&Send"), MenuSeparator(), MenuItem(10149, "S&ave"),
                 MenuSeparator(), MenuItem(10298, "Page &setup...\tCtrl+S"),
                 MenuItem(10299, "Printer &Setup...\tCtrl+P"),
                 MenuItem(10151, "&Print\tSh+Print Screen"), MenuSeparator(),
                 MenuItem(10118, "&Close\tEsc")}),
        Submenu(10153, "&Edit",
                {MenuItem(10154, "&Undo"), MenuSeparator(), MenuItem(10155, "Cu&t"),
                 MenuItem(10156, "&Copy"), MenuItem(10157, "&Paste"),
                 MenuItem(10052, "Paste as &Quoted"), MenuSeparator(),
                 MenuItem(10053, "Reflow text"), MenuSeparator(), MenuItem(10159, "&Select All"),
                 MenuSeparator(), MenuItem(10124, "&Rot-13")}),
    };
    for (MenuEntry& tail : MessageWindowTailMenus()) {
        menus.push_back(std::move(tail));
    }
    return Submenu(10008, "", std::move(menus));
}

// The function-local static is built once, on the first call, and C++ makes that initialisation
// thread-safe. After that the map is never changed, so pointers into it stay valid for the rest of
// the program.
const std::map<int, MenuEntry>& MenuBars() {
    static const std::map<int, MenuEntry> bars = {{10000, MainMenuBar()},
                                                  {10006, MessageViewMenuBar(true)},
                                                  {10007, MessageViewMenuBar(false)},
                                                  {10008, MessageComposeMenuBar()}};
    return bars;
}

} // namespace

// For example, FindMenuBar(10007) returns the view bar without navigation, and any id other than
// 10000, 10006, 10007 and 10008 returns nullptr.
const MenuEntry* FindMenuBar(int id) {
    auto it = MenuBars().find(id);
    // Returns the address of the map's stored value, not a copy. Callers must not free it.
    return it == MenuBars().end() ? nullptr : &it->second;
}

// The key strings are literals, so the `keys` pointers in the returned entries stay valid after
// the vector is gone.
std::vector<AcceleratorEntry> FindAcceleratorTable(int id) {
    switch (id) {
    case 10000:
        // F2, F3, F5 and F8 match the hints in MainMenuBar's texts. Return, Left and Right drive
        // commands 10103, 10109 and 10108, none of which has an item in the main menu bar.
        return {{"F2", 10085},     {"F3", 10093},   {"F5", 10231},   {"F8", 10400},
                {"Return", 10103}, {"Left", 10109}, {"Right", 10108}};
    case 10006: // the message window, view mode
        return {{"F5", 10231}, {"Esc", 10118}, {"Print", 10116}};
    case 10008: // the message window, compose mode
        // Holds the same three bindings as view mode, listed in a different order.
        return {{"F5", 10231}, {"Print", 10116}, {"Esc", 10118}};
    default:
        return {};
    }
}

// Per the header, each button's command id is also the id of its large bitmap and its fly-over
// text. The main bar's Expand..Copy ids 10025–10033, and 10230 and 10231, have entries in the
// string table.
std::vector<ToolBarButtonEntry> FindToolBar(int id) {
    switch (id) {
    case 10000: // the main window's tool bar
        // The main tool bar's Create..Copy commands (10027–10033) are separate ids from the
        // Article menu's commands (10095 and up) for the same actions.
        return {{10230, "Preferences", 10054}, {10231, "Send Queued", 10055},
                {10025, "Expand", 10056},      {10026, "Collapse", 10057},
                {10027, "Create", 10058},      {10028, "Followup", 10059},
                {10029, "Reply", 10060},       {10030, "Forward", 10061},
                {10031, "Save", 10062},        {10032, "Print", 10063},
                {10033, "Copy", 10064}};
    case 10006: // the message window, view mode
        // Save, Print and Copy use the same command and small-bitmap pairs here as in compose mode
        // (10046/10066, 10048/10068, 10050/10070), so they share one fly-over text each.
        return {{10034, "Followup", 10072},  {10035, "Reply", 10073},    {10036, "Forward", 10074},
                {10037, "Create", 10075},    {10050, "Copy", 10070},     {10046, "Save", 10066},
                {10048, "Print", 10068},     {10041, "Prev", 10076},     {10042, "Next", 10077},
                {10043, "Prev Thrd", 10078}, {10044, "Next Thrd", 10079}};
    case 10008: // the message window, compose mode
        return {{10045, "Send", 10065}, {10046, "Save", 10066}, {10048, "Print", 10068},
                {10049, "Cut", 10069},  {10050, "Copy", 10070}, {10051, "Paste", 10071}};
    default:
        return {};
    }
}

} // namespace resources
