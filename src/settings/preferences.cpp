/*
 * Connects every control of the preferences notebook to its profile keys and runs the save, load
 * and first-run passes over them. Bindings() builds a fresh list of Binding records, each holding
 * a key and three closures (save, load, default) that capture the notebook's pages by reference.
 * SavePreferences runs every save closure and then commits the profile once. LoadPreferences runs
 * the default closures when no key of the list is stored, and otherwise runs every load closure,
 * catching a ProfileError per binding so that only that control gets its default. The toolbar's
 * floating position is kept outside the list, under ToolbarX and ToolbarY.
 */
#include "settings/preferences.h"

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "settings/notebook.h"
#include "settings/pages.h"
#include "settings/profile_store.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <functional>

namespace {

using platform::ProfileError;

// One stored preference: how it is saved, loaded and given its default.
struct Binding {
    // The key IsFirstRun looks for and PreferenceKeyNames reports; for fonts and lists it is only
    // one of the several keys the closures touch.
    std::string key;
    std::function<void(ProfileStore&)> save;
    std::function<void(const ProfileStore&)> load; // throws ProfileError
    // Used both for a first run and as the fallback when load throws, so it must give a usable
    // value without reading the profile.
    std::function<void()> setDefault;
};

// Radio buttons go through platform::SetRadioChecked, and every other button through setChecked,
// the same split ReadRadioButton makes.
void SetButton(QAbstractButton* button, bool on) {
    if (auto* radio = qobject_cast<QRadioButton*>(button)) {
        platform::SetRadioChecked(radio, on);
    } else {
        button->setChecked(on);
    }
}

// Radio buttons and check boxes are stored alike as Integer 1 or 0, so WriteCheckBox and
// ReadCheckBox serve both.
Binding Button(const char* key, QAbstractButton* button, bool initial) {
    return Binding{key, [=](ProfileStore& s) { WriteCheckBox(s, key, button); },
                   [=](const ProfileStore& s) { ReadCheckBox(s, key, button); },
                   [=] { SetButton(button, initial); }};
}

Binding Text(const char* key, QLineEdit* edit, const char* initial) {
    return Binding{
        key, [=](ProfileStore& s) { s.profile().writeString(key, edit->text().toStdString()); },
        [=](const ProfileStore& s) { edit->setText(QString::fromStdString(s.readString(key))); },
        [=] { edit->setText(QString::fromUtf8(initial)); }};
}

// The load range is the spin box's own minimum and maximum, so a stored value the control could
// not show throws and gives the initial value instead.
Binding Spin(const char* key, QSpinBox* spin, int initial) {
    return Binding{key, [=](ProfileStore& s) { s.profile().writeInteger(key, spin->value()); },
                   [=](const ProfileStore& s) {
                       spin->setValue(s.readInteger(key, spin->minimum(), spin->maximum()));
                   },
                   [=] { spin->setValue(initial); }};
}

// The load range is 0 to count - 1; a combo with no items gives a maximum of -1, so its load
// always throws and falls back to the initial index.
Binding Combo(const char* key, QComboBox* combo, int initial) {
    return Binding{key,
                   [=](ProfileStore& s) { s.profile().writeInteger(key, combo->currentIndex()); },
                   [=](const ProfileStore& s) {
                       combo->setCurrentIndex(s.readInteger(key, 0, combo->count() - 1));
                   },
                   [=] { combo->setCurrentIndex(initial); }};
}

// The binding's key is prefix + name + "FontFace", for example "DigSum" + "Sum" gives
// "DigSumSumFontFace", while WriteFont and ReadFont handle all six keys of the font.
Binding Font(const char* prefix, const char* name, QFont* font, QPushButton* button,
             int initialSize) {
    const std::string key = std::string(prefix) + name;
    return Binding{key + "FontFace", [=](ProfileStore& s) { WriteFont(s, prefix, name, *font); },
                   [=](const ProfileStore& s) {
                       // ReadFont applies each key as soon as it reads it, so it works on a copy;
                       // if a later key throws, *font and the button keep their old font until
                       // setDefault replaces both.
                       QFont read = *font;
                       ReadFont(s, prefix, name, read);
                       *font = read;
                       button->setFont(read);
                   },
                   [=] {
                       *font = platform::MakeFont(QStringLiteral("Helv"), initialSize);
                       button->setFont(*font);
                   }};
}

// Checks the radio whose index in top, bottom, left, right, floating equals code and unchecks the
// others, after recording code as the location that the next save writes.
void SelectLocation(GeneralPage& page, int code) {
    page.locationCode = code;
    QRadioButton* radios[] = {page.top, page.bottom, page.left, page.right, page.floating};
    for (int i = 0; i < 5; ++i) {
        platform::SetRadioChecked(radios[i], i == code);
    }
}

// The numbered lists (filters, shortcuts) are loaded from their keys 1, 2, ... up to the first
// one missing, whatever their stored count says: a damaged or hand-edited count must not lose
// the list, which the next save would then make final.
constexpr int kListLimit = 100000;

// Builds the numbered filter key, for example 3 gives "filter-3"; the save closure spells the same
// key out inline.
std::string FilterKey(int n) {
    return "filter-" + std::to_string(n);
}

// Every preference in save order. Loading reads in the same order.
std::vector<Binding> Bindings(PreferencesNotebook& notebook) {
    // Every closure below captures these pages or the notebook by reference, so the returned list
    // is only valid while the notebook lives; each caller rebuilds it instead of keeping it.
    SendPage& send = *notebook.sendPage;
    Send2Page& send2 = *notebook.send2Page;
    IdentityPage& identity = *notebook.identityPage;
    FontsPage& fonts = *notebook.fontsPage;
    GeneralPage& general = *notebook.generalPage;
    GeneralSortPage& sort = *notebook.generalSortPage;
    // Each initial value here is both the first-run value and the fallback for a key that fails to
    // load.
    std::vector<Binding> bindings = {
        Button("SMTPButton", send.smtp, true),
        Text("serverStr", send.server, ""),
        Text("portStr", send.port, "25"),
        Button("smtpServerBug", send.serverBugFix, false),
        Button("sendImmediately", send.sendImmediately, false),
        Button("externalProgButton", send.externalProgram, false),
        Text("externalProg", send.externalProgramPath, ""),
        Button("wrapButton", send2.wrapText, true),
        Button("wysiwigButton", send2.wysiwig, true),
        Button("reflowAtSendButton", send2.reflowAtSend, false),
        Spin("countButton", send2.reflowColumn, 72),
        Button("saveCopyButton", send2.saveCopy, false),
        Button("appendCopyButton", send2.appendCopy, false),
        Text("appendCopyInEF", send2.appendCopyFile, ""),
        Text("saveCopyInEF", send2.saveCopyFolder, ""),
        Button("sendCopyButton", send2.sendCopy, false),
        Text("sendCopyToEF", send2.sendCopyAddress, ""),
        Text("fromName", identity.fromName, ""),
        Text("fromEmail", identity.fromEmail, ""),
        Text("replyToName", identity.replyToName, ""),
        Text("replyToEmail", identity.replyToEmail, ""),
    };

    // The file filters: filterCount and filter-1 ... filter-n.
    bindings.push_back(
        Binding{"filterCount",
                [&notebook](ProfileStore& s) {
                    // The count is written, but loading ignores it except when no filter key
                    // exists.
                    const std::vector<std::string> filters = notebook.fileFilters();
                    s.profile().writeInteger("filterCount", static_cast<int>(filters.size()));
                    for (size_t i = 0; i < filters.size(); ++i) {
                        s.profile().writeString("filter-" + std::to_string(i + 1), filters[i]);
                    }
                    // Filters deleted since the last save leave no keys behind.
                    for (size_t n = filters.size() + 1;
                         s.profile().contains("filter-" + std::to_string(n)); ++n) {
                        // For example, with filter-1 to filter-5 stored and three filters now,
                        // filter-4 and filter-5 are removed and the loop stops at the missing
                        // filter-6.
                        s.profile().removeKey("filter-" + std::to_string(n));
                    }
                },
                [&notebook](const ProfileStore& s) {
                    int n = 1;
                    // Stops at the first missing number, so with filter-1, filter-2 and filter-4
                    // stored only the first two are loaded. kListLimit bounds the loop.
                    for (; n <= kListLimit && s.profile().contains(FilterKey(n)); ++n) {
                        notebook.addFileFilter(s.readString(FilterKey(n)), true);
                    }
                    // The value read is discarded; the read matters only because it throws when
                    // filterCount is missing or outside 0 to kListLimit, and LoadPreferences then
                    // calls setDefault, which adds the defaults.
                    if (n == 1) {
                        // No filter stored: an empty list when the count says so, else the
                        // defaults.
                        s.readInteger("filterCount", 0, kListLimit);
                    }
                },
                [&notebook] {
                    // Appends to the list; it starts out empty only because LoadPreferences calls
                    // clearListsForLoading before any binding runs.
                    for (const std::string& filter : DefaultFileFilters()) {
                        notebook.addFileFilter(filter, true);
                    }
                }});

    // The shortcuts: shortcutCount and shortcut-n-name / shortcut-n-path.
    bindings.push_back(Binding{
        "shortcutCount",
        [&notebook](ProfileStore& s) {
            const std::vector<Shortcut> shortcuts = notebook.shortcuts();
            s.profile().writeInteger("shortcutCount", static_cast<int>(shortcuts.size()));
            for (size_t i = 0; i < shortcuts.size(); ++i) {
                const std::string key = "shortcut-" + std::to_string(i + 1);
                s.profile().writeString(key + "-name", shortcuts[i].name);
                s.profile().writeString(key + "-path", shortcuts[i].path);
            }
            // Stale entries are found by their -name key alone, and both keys of each entry are
            // removed.
            for (size_t n = shortcuts.size() + 1;
                 s.profile().contains("shortcut-" + std::to_string(n) + "-name"); ++n) {
                s.profile().removeKey("shortcut-" + std::to_string(n) + "-name");
                s.profile().removeKey("shortcut-" + std::to_string(n) + "-path");
            }
        },
        [&notebook](const ProfileStore& s) {
            for (int n = 1; n <= kListLimit; ++n) {
                const std::string key = "shortcut-" + std::to_string(n);
                // An entry counts only when both its name and its path are stored; the first
                // incomplete pair ends the list.
                if (!s.profile().contains(key + "-name") || !s.profile().contains(key + "-path")) {
                    break;
                }
                notebook.addShortcut(
                    new ShortcutItem(s.readString(key + "-name"), s.readString(key + "-path")),
                    true);
            }
        },
        [] {}});

    // Each Font binding is copied into the list; its closures hold the font and button pointers,
    // which point into the fonts page.
    for (Binding font :
         {Font("DigSum", "Sum", &fonts.treeFont, fonts.treeButton, 10),
          Font("DigSum", "Dtl", &fonts.detailFont, fonts.detailButton, 8),
          Font("DigSum", "Msg", &fonts.messageFont, fonts.messageButton, 8),
          Font("MsgWin", "Mle", &fonts.messageWindowFont, fonts.messageWindowButton, 8),
          Font("NewMsgWin", "Mle", &fonts.composeWindowFont, fonts.composeWindowButton, 8),
          Font("General", "Font", &fonts.generalFont, fonts.generalFontButton, 8),
          Font("Button", "Font", &fonts.buttonsFont, fonts.buttonFontButton, 8)}) {
        bindings.push_back(font);
    }

    // The printer and page set-up and the printer font, as values.
    auto printerText = [&fonts](const char* key, std::string platform::PrinterSetup::*field) {
        return Binding{
            key,
            [=, &fonts](ProfileStore& s) { s.profile().writeString(key, fonts.printer.*field); },
            [=, &fonts](const ProfileStore& s) { fonts.printer.*field = s.readString(key); },
            [=, &fonts] { fonts.printer.*field = platform::DefaultPrinterSetup().*field; }};
    };
    // Loads are limited to 0 to maximum; negative stored values throw and fall back to the
    // platform default for that field.
    auto printerNumber = [&fonts](const char* key, int platform::PrinterSetup::*field,
                                  int maximum) {
        return Binding{
            key,
            [=, &fonts](ProfileStore& s) { s.profile().writeInteger(key, fonts.printer.*field); },
            [=, &fonts](const ProfileStore& s) {
                fonts.printer.*field = s.readInteger(key, 0, maximum);
            },
            [=, &fonts] { fonts.printer.*field = platform::DefaultPrinterSetup().*field; }};
    };
    bindings.push_back(printerText("psdSetupPrinter", &platform::PrinterSetup::printerName));
    bindings.push_back(printerText("psdSetupPaper", &platform::PrinterSetup::paper));
    bindings.push_back(printerText("printOutputFile", &platform::PrinterSetup::outputFile));
    // Orientation is stored as 1 for landscape and 0 for portrait; any other stored number throws
    // on load and resets to portrait.
    bindings.push_back(Binding{"psdSetupOrientation",
                               [&fonts](ProfileStore& s) {
                                   s.profile().writeInteger("psdSetupOrientation",
                                                            fonts.printer.landscape ? 1 : 0);
                               },
                               [&fonts](const ProfileStore& s) {
                                   fonts.printer.landscape =
                                       s.readInteger("psdSetupOrientation", 0, 1) == 1;
                               },
                               [&fonts] { fonts.printer.landscape = false; }});
    // With this limit, a stored margin of 25000 is rejected and replaced by the default printer's
    // margin.
    constexpr int kMarginLimit = 20000; // hundredths of a millimetre: 20 cm
    bindings.push_back(
        printerNumber("psdSetupMarginLeft", &platform::PrinterSetup::marginLeft, kMarginLimit));
    bindings.push_back(
        printerNumber("psdSetupMarginTop", &platform::PrinterSetup::marginTop, kMarginLimit));
    bindings.push_back(
        printerNumber("psdSetupMarginRight", &platform::PrinterSetup::marginRight, kMarginLimit));
    bindings.push_back(
        printerNumber("psdSetupMarginBottom", &platform::PrinterSetup::marginBottom, kMarginLimit));
    bindings.push_back(Binding{
        "logFontFace",
        [&fonts](ProfileStore& s) {
            s.profile().writeString("logFontFace", fonts.printerFont.face);
        },
        [&fonts](const ProfileStore& s) { fonts.printerFont.face = s.readString("logFontFace"); },
        [&fonts] { fonts.printerFont.face = "monospace"; }});
    bindings.push_back(
        Binding{"logFontBold",
                [&fonts](ProfileStore& s) {
                    s.profile().writeInteger("logFontBold", fonts.printerFont.bold ? 1 : 0);
                },
                [&fonts](const ProfileStore& s) {
                    // Bold and italic accept any non-zero Integer as set, with no range check,
                    // like the button reads.
                    fonts.printerFont.bold = s.profile().readInteger("logFontBold") != 0;
                },
                [&fonts] { fonts.printerFont.bold = false; }});
    bindings.push_back(
        Binding{"logFontItalic",
                [&fonts](ProfileStore& s) {
                    s.profile().writeInteger("logFontItalic", fonts.printerFont.italic ? 1 : 0);
                },
                [&fonts](const ProfileStore& s) {
                    fonts.printerFont.italic = s.profile().readInteger("logFontItalic") != 0;
                },
                [&fonts] { fonts.printerFont.italic = false; }});
    bindings.push_back(Binding{
        "pointSize",
        [&fonts](ProfileStore& s) { s.profile().writeInteger("pointSize", fonts.pointSize); },
        [&fonts](const ProfileStore& s) {
            // The allowed range is ten times the font-size limits, 40 to 1440, and the default of
            // 100 lies inside it.
            fonts.pointSize =
                s.readInteger("pointSize", 10 * kMinimumFontSize, 10 * kMaximumFontSize);
        },
        [&fonts] { fonts.pointSize = 100; }});
    bindings.push_back(
        Binding{"fontSelected",
                [&fonts](ProfileStore& s) {
                    s.profile().writeInteger("fontSelected", fonts.fontSelected ? 1 : 0);
                },
                [&fonts](const ProfileStore& s) {
                    fonts.fontSelected = s.profile().readInteger("fontSelected") != 0;
                },
                [&fonts] { fonts.fontSelected = false; }});

    for (Binding b : {
             Button("toolbarIconsOnly", general.iconsOnly, false),
             Button("toolbarIconsAndText", general.iconsAndText, true),
             Button("toolbarTextOnly", general.textOnly, false),
             Button("smallIcons", general.smallIcons, false),
             Button("flyoverHelp", general.flyoverHelp, true),
             Spin("flyoverHelpDelay", general.flyoverDelay, 10),
             Combo("flyoverColor", general.flyoverColor, 6),
             Button("toolbarActive", general.toolbarActive, true),
         }) {
        bindings.push_back(b);
    }
    // locationCode carries the toolbar location between SelectLocation and save; a stored value
    // outside 0 to 5 throws and selects code 0.
    bindings.push_back(Binding{"toolbarLoc",
                               [&general](ProfileStore& s) {
                                   s.profile().writeInteger("toolbarLoc", general.locationCode);
                               },
                               [&general](const ProfileStore& s) {
                                   SelectLocation(general, s.readInteger("toolbarLoc", 0, 5));
                               },
                               [&general] { SelectLocation(general, 0); }});
    for (Binding b : {
             Button("confirmClosePrint", general.confirmClosePrint, true),
             Button("confirmCloseSend", general.confirmCloseSend, true),
             Button("confirmClose", general.confirmClose, true),
             Spin("printTabSize", general.printTabSize, 8),
             Button("digestRB", general.digestLevel, false),
             Button("threadRB", general.threadLevel, false),
             Button("detailRB", general.detailLevel, false),
             Button("primaryDateSort", sort.primaryDate, false),
             Button("primarySenderSort", sort.primarySender, false),
             Button("primarySubjectSort", sort.primarySubject, false),
             Button("primaryDescending", sort.primaryDescending, false),
             Button("secondaryDateSort", sort.secondaryDate, false),
             Button("secondarySenderSort", sort.secondarySender, false),
             Button("secondaryDescending", sort.secondaryDescending, false),
             Spin("expirationButton", sort.expiration, 30),
             Spin("cacheSize", sort.cacheSize, 10),
         }) {
        bindings.push_back(b);
    }
    // The list order is the save order and the load order; IsFirstRun and PreferenceKeyNames use
    // the same order.
    return bindings;
}

bool IsFirstRun(const ProfileStore& store, PreferencesNotebook& notebook) {
    // Builds a second binding list just for the key check. A single stored key of any binding is
    // enough to make the run a normal load.
    for (const Binding& binding : Bindings(notebook)) {
        if (store.profile().contains(binding.key)) {
            return false;
        }
    }
    return true;
}

void ReportSaveFailure(PreferencesNotebook& notebook, const ProfileError& error) {
    platform::Tell(notebook.messageOwner(), QString::fromStdString(error.what()),
                   platform::MessageButtons::Ok, platform::MessageIcon::Warning);
}

// The bound for the stored ToolbarX and ToolbarY in both directions; values beyond it are treated
// as damaged.
constexpr int kToolbarPositionLimit = 100000;

} // namespace

const std::vector<std::string>& DefaultFileFilters() {
    // A function-local static, so it is built on first use and every caller gets the same vector.
    static const std::vector<std::string> filters = {"*.msg", "*.pop", "*.txt", "*.dig", "*."};
    return filters;
}

// Lists only the Binding keys, so ToolbarX, ToolbarY and the numbered list keys are absent.
std::vector<std::string> PreferenceKeyNames(PreferencesNotebook& notebook) {
    std::vector<std::string> names;
    for (const Binding& binding : Bindings(notebook)) {
        names.push_back(binding.key);
    }
    return names;
}

// Every binding writes into the store's in-memory profile first; nothing reaches the file until
// save().
bool SavePreferences(ProfileStore& store, PreferencesNotebook& notebook) {
    for (const Binding& binding : Bindings(notebook)) {
        binding.save(store);
    }
    // The position is written only when a main window exists and reports a floating toolbar;
    // otherwise the previously stored ToolbarX and ToolbarY stay as they are.
    if (SettingsOwner* owner = notebook.mainWindow()) {
        if (const std::optional<QPoint> position = owner->toolbarFloatingPosition()) {
            store.profile().writeInteger("ToolbarX", position->x());
            store.profile().writeInteger("ToolbarY", position->y());
        }
    }
    // A failed commit is reported to the user and turned into false, leaving the file as it was
    // before this save.
    try {
        store.save();
    } catch (const ProfileError& error) {
        ReportSaveFailure(notebook, error);
        return false;
    }
    return true;
}

void LoadPreferences(ProfileStore& store, PreferencesNotebook& notebook) {
    // Empties the filter and shortcut lists so that the load and default closures, which only
    // append, replace them rather than add to them.
    notebook.clearListsForLoading();
    const std::vector<Binding> bindings = Bindings(notebook);
    if (IsFirstRun(store, notebook)) {
        for (const Binding& binding : bindings) {
            binding.setDefault();
        }
        // After the binding defaults are applied, the notebook sets up the default printer, and
        // then the font buttons and fly-over help are refreshed from the new values.
        notebook.setupDefaultPrinter();
        notebook.fontsPage->showFonts();
        notebook.applyFlyOverHelp();
        // Saves at once so that the next load finds keys and is not taken as a first run again;
        // the result of the save is not checked here.
        SavePreferences(store, notebook);
        return;
    }
    // Each binding is loaded on its own: a throw resets only that control, and the loop goes on
    // with the rest.
    for (const Binding& binding : bindings) {
        try {
            binding.load(store);
        } catch (const ProfileError&) {
            binding.setDefault();
        }
    }
    // The font buttons and fly-over help are refreshed only after every binding has run, so they
    // see the final loaded or default values.
    notebook.fontsPage->showFonts();
    notebook.applyFlyOverHelp();
    // Both the sort settings and the toolbar position need the main window; without it they are
    // left for later.
    if (SettingsOwner* owner = notebook.mainWindow()) {
        ApplySortSettings(notebook);
        try {
            // Both coordinates must read successfully before the position is applied; if either
            // throws, nothing is moved.
            const int x =
                store.readInteger("ToolbarX", -kToolbarPositionLimit, kToolbarPositionLimit);
            const int y =
                store.readInteger("ToolbarY", -kToolbarPositionLimit, kToolbarPositionLimit);
            owner->setToolbarFloatingPosition(QPoint(x, y));
        } catch (const ProfileError&) {
            // The tool bar stays where it is.
        }
    }
}

void ApplySortSettings(PreferencesNotebook& notebook) {
    if (SettingsOwner* owner = notebook.mainWindow()) {
        owner->applySortSettings(notebook.sortSettings());
    }
}
