// The string table: message-box titles and the fly-over texts of controls, whose string id is
// the control's id. Add an entry to add a text.

#include "resources/resources.h"

#include <algorithm>
#include <iterator>

namespace resources {
namespace {

// Texts are string literals with static storage, so the pointer FindString returns never dangles.
struct StringEntry {
    int id;
    const char* text;
};

// Kept sorted by id; FindString checks the order once.
constexpr StringEntry kStrings[] = {
    {10000, "Vivadezi"},
    // Main window tool bar.
    {10025, "Fully expand the tree view"},
    {10026, "Collapse the entire tree view"},
    {10027, "Create a new message to the current list"},
    {10028, "Create a followup post to the current message"},
    {10029, "Reply to the author of the current message"},
    {10030, "Forward the current message to another person"},
    {10031, "Save the current message to a file"},
    {10032, "Print the current message"},
    {10033, "Copy the selected portion of the current message to the clipboard"},
    // Message window tool bar.
    {10034, "Create a followup post to the current message"},
    {10035, "Reply to the author of the current message"},
    {10036, "Forward the current message to another person"},
    {10037, "Create a new message to the current list"},
    {10041, "View the previous message in the current thread"},
    {10042, "View the next message in the current thread"},
    {10043, "View the previous thread"},
    {10044, "View the next thread"},
    {10045, "Queue the message up for sending"},
    {10046, "Save the message to a file"},
    {10048, "Print the message"},
    {10049, "Cut the selected portion of the current message to the clipboard"},
    {10050, "Copy the selected portion of the current message to the clipboard"},
    {10051, "Paste the clipboard contents at the cursor position"},
    // Preferences: Send page.
    {10161, "Use the SMTP protocol to send the messages"},
    {10162, "The server where you connect to via the SMTP protocol"},
    {10163, "The port to connect with"},
    {10165, "Use an external program to send the messages"},
    {10166, "The external program used to send the messages"},
    {10168, "Wrap the messages when sending"},
    {10169, "Make the sent message wrap the same way it appears on screen"},
    {10170, "Reflow the messages when sending"},
    {10171, "Reflow limit"},
    {10173, "Click here to save and close the notebook"},
    {10174, "Click here to cancel and throw away your changes"},
    // Preferences: Identity page.
    {10177, "Your name"},
    {10178, "Your e-mail address"},
    {10180, "The name people should reply to"},
    {10181, "The e-mail address people should reply to"},
    // Preferences: Filters and Shortcuts pages.
    {10184, "Enter a file filter here"},
    {10185, "List of file filters"},
    {10186, "Click to add a file filter"},
    {10187, "Click to delete a selected file filter"},
    {10189, "Click to add a shortcut"},
    {10190, "Click to delete a selected shortcut"},
    {10191, "Click to find a path"},
    {10197, "Shortcut path"},
    {10198, "Shortcut name"},
    // Preferences: Fonts page.
    {10202, "Click here to set the font in the tree view"},
    {10203, "Click here to set the font in the detail view"},
    {10204, "Click here to set the font in the message view on the main screen"},
    {10206, "Click here to set the font in the message window"},
    {10207, "Click here to set the font in the new message window"},
    {10210, "Start the search"},
    {10211, "Close the window"},
    {10213, "Enter the text you are looking for here"},
    {10218, "The results of the search are in this list"},
    {10219, "This indicates that the search will be case sensitive"},
    {10221, "Click here to set the button fonts"},
    {10222, "Click here to set the font"},
    // Digest information window.
    {10224, "List of files in the current digest"},
    {10225, "Remove selected file from current digest"},
    {10226, "Delete selected files and remove from digest"},
    {10227, "Filter files based upon file date"},
    // Preferences: Send page check boxes.
    {10228, "Work around a minor SMTP server bug"},
    {10229, "Send new mail immediately"},
    // Main window tool bar.
    {10230, "Preferences"},
    {10231, "Send the queued files to the mail server"},
    {10239, "Show the Error log"},
    // Preferences: Send 2 page copies.
    {10248, "Save sent messages"},
    {10249, "Directory where messages are saved"},
    {10250, "Append sent messages"},
    {10251, "File to append sent messages to"},
    {10252, "Send copy of messages to"},
    {10253, "E-mail address where to send copy of sent messages"},
    // Preferences: General page.
    {10310, "Show toolbar icons only"},
    {10311, "Show toolbar icons and text"},
    {10312, "Show toolbar text only"},
    {10314, "Show flyover help"},
    {10315, "Delay in 1/10 secs before flyover help displays"},
    {10316, "Flyover help Background color"},
    {10319, "Show toolbars"},
    {10320, "Position toolbar on left"},
    {10321, "Position toolbar on right"},
    {10322, "Position toolbar on top"},
    {10323, "Position toolbar on bottom"},
    {10324, "Floating toolbar"},
    {10326, "Confirm close when printing"},
    {10327, "Confirm close when either sending or files queued for sending"},
    {10328, "Confirm close"},
    {10329, "Tabsize when printing"},
    {10332, "Digest view only at open"},
    {10333, "Digest and Thread view at open"},
    {10334, "Full detail view at open"},
    // File filter window.
    {10363, "Filter the files based upon date"},
    {10364, "Put the earliest date here"},
    {10365, "Put the last date here"},
    {10366, "Only allow files before the Begin date"},
    {10367, "Only allow files between the two dates"},
    {10368, "Only allow files after the End date"},
    {10369, "Filter the files"},
    {10370, "Close the filter window"},
    // Preferences: General/Sort page.
    {10378, "Primary Date Sort"},
    {10379, "Sender Sort"},
    {10380, "Subject sort"},
    {10381, "Primary Sort Descending"},
    {10384, "Secondary Date Sort"},
    {10385, "Secondary Sender Sort"},
    {10386, "Secondary Sort Descending"},
    {10387, "Sort Window Help button"},
    {10404, "Database Expiration Limit"},
    {10405, "Database cache size"},
};

// std::is_sorted with a strict less-than treats equal neighbouring ids as in order. So even with
// duplicate ids the binary search is chosen, and lower_bound then finds the first of them, the
// same entry the linear scan would return.
bool IdsAscending() {
    return std::is_sorted(std::begin(kStrings), std::end(kStrings),
                          [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
}

} // namespace

// Uses a binary search when kStrings is in ascending id order and falls back to a linear scan
// otherwise, so an entry added out of order is still found, only more slowly.
const char* FindString(int id) {
    // The static is worked out once, on the first call. kStrings is constexpr, so the answer
    // cannot change afterwards.
    static const bool sorted = IdsAscending();
    if (sorted) {
        // The comparator takes (entry, key), which is the form lower_bound needs for a key of
        // another type. It returns the first entry whose id is not less than `id`.
        auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                   [](const StringEntry& e, int key) { return e.id < key; });
        // For example, looking up 10038 lands on 10041, so the ids differ and the result is
        // nullptr. Looking up 10406, past the last id 10405, reaches the end and also gives
        // nullptr.
        return it != std::end(kStrings) && it->id == id ? it->text : nullptr;
    }
    // The linear scan returns the first match in array order.
    for (const StringEntry& entry : kStrings) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    return nullptr;
}

// A missing id and an empty entry look the same here, so callers that need to know whether an
// entry exists should use FindString.
std::string StringText(int id) {
    const char* text = FindString(id);
    // The null check matters because building a std::string from a null pointer is undefined
    // behaviour.
    return text ? text : "";
}

} // namespace resources
