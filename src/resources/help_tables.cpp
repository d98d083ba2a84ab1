// Help tables: which help panel a window and each of its controls lead to.

#include "resources/resources.h"

namespace resources {

std::vector<HelpTableEntry> FindHelpTable(int id) {
    if (id != kMainHelpTable) {
        return {};
    }
    return {
        {10000, 10339, 10000}, // main window
        {1000, 0, 1000},       // directory selection dialog: one panel for every control
        {10009, 10338, 10021}, // preferences notebook
        {10010, 10352, 10010}, // digest information window
        {10209, 10342, 10209}, // find window
        {10363, 10372, 10363}, // file filter window
        {10006, 0, 10006},     // message window, reading a message
        {10008, 10341, 10008}, // message window, writing a message
        {10240, 0, 10240},     // queued files window
        {10244, 0, 10244},     // error log window
    };
}

std::vector<HelpSubtableEntry> FindHelpSubtable(int id) {
    switch (id) {
    case 10338: // preferences notebook: the Shortcuts container and the eight pages
        return {{10199, 10199}, {10021, 10021}, {10307, 10307}, {10175, 10175}, {10182, 10182},
                {10188, 10188}, {10020, 10020}, {10306, 10306}, {10375, 10375}};
    case 10339: // main window: the tree pane, the detail list and the message pane
        return {{10014, 10014}, {10015, 10015}, {10011, 10011}};
    case 10342: // find window: the second criterion's controls share the first one's panels
        return {{10212, 10212}, {10213, 10213}, {10214, 10214}, {10215, 10212}, {10216, 10213},
                {10219, 10219}, {10217, 10219}, {10210, 10210}, {10266, 10266}, {10211, 10211}};
    case 10352: // digest information window
        return {{10225, 10225}, {10226, 10226}, {10173, 10173}, {10267, 10267}, {10224, 10224}};
    case 10372: // file filter window
        return {{10363, 10363}, {10364, 10364}, {10365, 10365}, {10366, 10366}, {10367, 10367},
                {10368, 10368}, {10369, 10369}, {10370, 10370}, {10371, 10371}};
    case 10341: // message window, writing: the address entry, the recipients, the subject
        return {{10345, 10345}, {10346, 10346}, {10208, 10346}, {10347, 10347}, {10348, 10348}};
    default:
        return {};
    }
}

} // namespace resources
