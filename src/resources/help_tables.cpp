// Help tables: which help panel a window and each of its controls lead to.

#include "resources/resources.h"

namespace resources {

std::vector<HelpTableEntry> FindHelpTable(int id) {
    if (id != kMainHelpTable) {
        return {};
    }
    return {
        {1000, 0, 10010},      // directory selection dialog: one panel for every control
        {10009, 10338, 10021}, // preferences notebook
    };
}

std::vector<HelpSubtableEntry> FindHelpSubtable(int id) {
    switch (id) {
    case 10338: // preferences notebook: the Shortcuts container and the eight pages
        return {{10199, 10199}, {10021, 10021}, {10307, 10307}, {10175, 10175}, {10182, 10182},
                {10188, 10188}, {10020, 10020}, {10306, 10306}, {10375, 10375}};
    default:
        return {};
    }
}

} // namespace resources
