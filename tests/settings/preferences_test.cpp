/*
 * Tests that the preferences notebook writes every key with its first-run value, and that edited
 * values survive a save and a reload. It also checks that a missing, out-of-range or wrongly typed
 * key falls back to its own default and leaves the others alone, that a failed save is reported,
 * and that hand-edited list counts and texts load. Each test builds notebooks through the fixture,
 * and each notebook loads from the profile at the default path. Values are written by
 * saveToProfile, SavePreferences or the OK command, and are read back either with storedValues or
 * by opening the profile file directly. Tests that damage the profile restore the saved text after
 * each case, so every case starts from the same file.
 */
#include "settings/preferences.h"

#include "platform/controls.h"
#include "settings/pages.h"
#include "settings/profile_store.h"
#include "settings_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Reads the whole file as raw text, so a test can compare the exact bytes before and after a load.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives every preference a value other than its first-run one.
void EditEverything(PreferencesNotebook& nb, const std::filesystem::path& existingDir) {
    // Clicking the external-program radio button, rather than setting a flag, goes through the
    // same path a user would, so the SMTP choice is cleared as the round trip expects.
    nb.sendPage->externalProgram->click();
    nb.sendPage->server->setText(QStringLiteral("mail.example.org"));
    nb.sendPage->port->setText(QStringLiteral("2525"));
    nb.sendPage->serverBugFix->setChecked(true);
    nb.sendPage->sendImmediately->setChecked(true);
    nb.sendPage->externalProgramPath->setText(QStringLiteral("sendmail -t < %f"));
    nb.send2Page->wrapText->setChecked(false);
    nb.send2Page->reflowAtSend->setChecked(true);
    nb.send2Page->reflowColumn->setValue(60);
    nb.send2Page->saveCopy->setChecked(true);
    nb.send2Page->appendCopy->setChecked(true);
    // The comma here, the leading spaces in the folder and the quotes in the name below check that
    // texts come back exactly as typed.
    nb.send2Page->appendCopyFile->setText(QStringLiteral("/tmp/sent, all.txt"));
    nb.send2Page->saveCopyFolder->setText(QStringLiteral("  /tmp/copies/"));
    nb.send2Page->sendCopy->setChecked(true);
    nb.send2Page->sendCopyAddress->setText(QStringLiteral("me@example.org"));
    nb.identityPage->fromName->setText(QStringLiteral("Ann \"Nan\" Smith"));
    nb.identityPage->fromEmail->setText(QStringLiteral("ann@example.org"));
    nb.identityPage->replyToName->setText(QStringLiteral("List"));
    nb.identityPage->replyToEmail->setText(QStringLiteral("list@example.org"));
    // Adds one filter and one shortcut to the lists. The shortcut's path is a real folder with a
    // trailing slash, so it can be loaded again.
    nb.addFileFilter("*.mbox", true);
    nb.addShortcut(new ShortcutItem("home", existingDir.string() + "/"), true);
    // The fonts and printer values are set directly on the page fields, with no dialog, because
    // the fonts page has no editable widgets for them.
    nb.fontsPage->treeFont = platform::MakeFont(QStringLiteral("Courier"), 12);
    nb.fontsPage->generalFont.setBold(true);
    nb.fontsPage->messageFont.setItalic(true);
    nb.fontsPage->printer.paper = "Letter";
    nb.fontsPage->printer.landscape = true;
    nb.fontsPage->printer.marginLeft = 1270;
    nb.fontsPage->printer.outputFile = "/tmp/printed, first.pdf";
    nb.fontsPage->printerFont = PrinterFont{"monospace", true, false};
    nb.fontsPage->pointSize = 95;
    nb.fontsPage->fontSelected = true;
    nb.generalPage->textOnly->setChecked(true);
    nb.generalPage->smallIcons->setChecked(true);
    nb.generalPage->flyoverHelp->setChecked(false);
    // Zero delay and colour index 15 are edge values that the reload must keep. The range tests
    // show that 101 and 16 fall back to defaults.
    nb.generalPage->flyoverDelay->setValue(0);
    nb.generalPage->flyoverColor->setCurrentIndex(15);
    // Choosing the floating radio is expected to reload as toolbar location 4.
    nb.generalPage->floating->setChecked(true);
    nb.generalPage->confirmClosePrint->setChecked(false);
    nb.generalPage->confirmCloseSend->setChecked(false);
    nb.generalPage->confirmClose->setChecked(false);
    nb.generalPage->printTabSize->setValue(16);
    nb.generalPage->threadLevel->setChecked(true);
    nb.generalSortPage->primarySubject->setChecked(true);
    nb.generalSortPage->primaryDescending->setChecked(true);
    nb.generalSortPage->secondarySender->setChecked(true);
    nb.generalSortPage->secondaryDescending->setChecked(true);
    // 999 days and 1 cache block are edge values that must survive the reload. Later tests show
    // that 1000 days and 100 blocks are rejected.
    nb.generalSortPage->expiration->setValue(999);
    nb.generalSortPage->cacheSize->setValue(1);
}

} // namespace

// With an empty temporary config folder, just building a notebook is expected to write the whole
// profile, so the values are read straight after construction.
TEST_F(SettingsTest, AFirstRunWritesEveryKeyWithItsFirstRunValue) {
    auto notebook = makeNotebook();
    const auto stored = storedValues();
    const std::pair<const char*, const char*> expected[] = {
        {"SMTPButton", "1"},
        {"serverStr", ""},
        {"portStr", "25"},
        {"smtpServerBug", "0"},
        {"sendImmediately", "0"},
        {"externalProgButton", "0"},
        {"externalProg", ""},
        {"wrapButton", "1"},
        {"wysiwigButton", "1"},
        {"reflowAtSendButton", "0"},
        {"countButton", "72"},
        {"saveCopyButton", "0"},
        {"appendCopyButton", "0"},
        {"appendCopyInEF", ""},
        {"saveCopyInEF", ""},
        {"sendCopyButton", "0"},
        {"sendCopyToEF", ""},
        {"fromName", ""},
        {"fromEmail", ""},
        {"replyToName", ""},
        {"replyToEmail", ""},
        {"filterCount", "5"},
        {"filter-1", "*.msg"},
        {"filter-2", "*.pop"},
        {"filter-3", "*.txt"},
        {"filter-4", "*.dig"},
        {"filter-5", "*."},
        {"shortcutCount", "0"},
        {"DigSumSumFontFace", "sans-serif"},
        {"DigSumSumFontSize", "10"},
        {"DigSumSumFontBold", "0"},
        {"DigSumSumFontItalic", "0"},
        {"DigSumSumFontVector", "0"},
        {"DigSumSumFontNonProp", "0"},
        {"DigSumDtlFontSize", "8"},
        {"DigSumMsgFontSize", "8"},
        {"MsgWinMleFontSize", "8"},
        {"NewMsgWinMleFontSize", "8"},
        {"GeneralFontFontSize", "8"},
        {"ButtonFontFontSize", "8"},
        {"ButtonFontFontFace", "sans-serif"},
        {"fontSelected", "0"},
        {"toolbarIconsOnly", "0"},
        {"toolbarIconsAndText", "1"},
        {"toolbarTextOnly", "0"},
        {"smallIcons", "0"},
        {"flyoverHelp", "1"},
        {"flyoverHelpDelay", "10"},
        {"flyoverColor", "6"},
        {"toolbarActive", "1"},
        {"toolbarLoc", "0"},
        {"confirmClosePrint", "1"},
        {"confirmCloseSend", "1"},
        {"confirmClose", "1"},
        {"printTabSize", "8"},
        {"digestRB", "0"},
        {"threadRB", "0"},
        {"detailRB", "0"},
        {"primaryDateSort", "0"},
        {"primarySenderSort", "0"},
        {"primarySubjectSort", "0"},
        {"primaryDescending", "0"},
        {"secondaryDateSort", "0"},
        {"secondarySenderSort", "0"},
        {"secondaryDescending", "0"},
        {"expirationButton", "30"},
        {"cacheSize", "10"},
    };
    // The trace names the key that failed. ASSERT stops the case before at() could throw on a
    // missing key.
    for (const auto& [key, value] : expected) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(stored.count(key));
        EXPECT_EQ(stored.at(key), value);
    }
    // Also checks that no key the notebook declares was left out of the first-run write, including
    // keys not listed above.
    for (const std::string& key : PreferenceKeyNames(*notebook)) {
        EXPECT_TRUE(stored.count(key)) << key;
    }
    // For these printer and printer-font keys, only their presence is checked, not their values.
    for (const char* key : {"psdSetupPrinter", "psdSetupPaper", "psdSetupOrientation",
                            "psdSetupMarginLeft", "logFontFace", "pointSize", "printOutputFile"}) {
        EXPECT_TRUE(stored.count(key)) << key;
    }
    EXPECT_FALSE(stored.count("ToolbarX")); // only with a main window
    // The pages show the same.
    EXPECT_TRUE(notebook->isSmtpSelected());
    EXPECT_FALSE(notebook->isExternalProgSelected());
    // Beyond the stored text, the loaded pages must show the same first-run state.
    EXPECT_EQ(notebook->fileFilters(), DefaultFileFilters());
    EXPECT_EQ(notebook->treePaneFont().pointSize(), 10);
    EXPECT_EQ(notebook->toolbarLocation(), 0);
    EXPECT_TRUE(notebook->generalPage->top->isChecked());
}

// The first notebook is destroyed inside the block before the second is built, so the second one
// only sees what was written to the profile.
TEST_F(SettingsTest, EveryPreferenceRoundTripsThroughSaveAndANewNotebook) {
    std::map<std::string, std::string> saved;
    {
        auto first = makeNotebook();
        EditEverything(*first, dir.path());
        // saved captures the exact profile text after the OK command, and is used at the end as
        // the reference.
        first->dispatchCommand(10173); // OK: saves
        saved = storedValues();
    }
    auto second = makeNotebook();
    // Each check below reads one edited value back through the new notebook's accessors.
    EXPECT_TRUE(second->isExternalProgSelected());
    EXPECT_FALSE(second->isSmtpSelected());
    EXPECT_EQ(second->serverText(), "mail.example.org");
    EXPECT_EQ(second->saveCopyFolder(), "  /tmp/copies/");
    EXPECT_EQ(second->appendCopyFile(), "/tmp/sent, all.txt");
    EXPECT_EQ(second->fromNameText(), "Ann \"Nan\" Smith");
    EXPECT_EQ(second->reflowColumn(), 60);
    EXPECT_TRUE(second->isReflowAtSend());
    EXPECT_EQ(second->fileFilters().back(), "*.mbox");
    ASSERT_EQ(second->shortcuts().size(), 1u);
    EXPECT_EQ(second->shortcuts()[0].name, "home");
    EXPECT_EQ(second->treePaneFont().family(), QStringLiteral("monospace"));
    EXPECT_EQ(second->treePaneFont().pointSize(), 12);
    EXPECT_TRUE(second->generalFont().bold());
    EXPECT_TRUE(second->messagePaneFont().italic());
    EXPECT_EQ(second->printerSetup().paper, "Letter");
    EXPECT_TRUE(second->printerSetup().landscape);
    EXPECT_EQ(second->printerSetup().marginLeft, 1270);
    EXPECT_EQ(second->printerSetup().outputFile, "/tmp/printed, first.pdf");
    EXPECT_TRUE(second->hasPrinter());
    EXPECT_EQ(second->printerFont(), (PrinterFont{"monospace", true, false}));
    EXPECT_EQ(second->printerPointSize(), 95);
    EXPECT_TRUE(second->isToolbarTextOnly());
    // The floating choice made in EditEverything is expected to read back as location 4.
    EXPECT_EQ(second->toolbarLocation(), 4);
    EXPECT_TRUE(second->generalPage->floating->isChecked());
    EXPECT_EQ(second->flyoverDelay(), 0);
    EXPECT_EQ(second->flyoverColorIndex(), 15);
    EXPECT_FALSE(second->isConfirmClose());
    EXPECT_EQ(second->printTabWidth(), 16);
    EXPECT_TRUE(second->isOpenAtThreadLevel());
    // readSettings gathers the sort, expiry, cache and open-level values in one structure. The
    // checked menu items are compared as a list of command numbers.
    const ReadSettings values = second->readSettings();
    EXPECT_EQ(values.expirationDays, 999);
    EXPECT_EQ(values.cacheBlocks, 1);
    EXPECT_EQ(values.openLevel, OpenLevel::Thread);
    EXPECT_EQ(values.sort.primaryKey, kSortBySubject);
    EXPECT_TRUE(values.sort.primaryDescending);
    EXPECT_EQ(values.sort.secondaryKey, kSortBySender);
    EXPECT_EQ(values.sort.checkedMenuItems, (std::vector<int>{10132, 10133, 10136, 10138}));
    // The mail settings as the outbox takes them.
    const SendSettings mail = second->sendSettings();
    EXPECT_FALSE(mail.smtpSelected);
    EXPECT_TRUE(mail.externalProgramSelected);
    EXPECT_EQ(mail.externalProgram, "sendmail -t < %f");
    EXPECT_EQ(mail.server, "mail.example.org");
    EXPECT_EQ(mail.port, "2525");
    EXPECT_TRUE(mail.serverBugFix);
    EXPECT_TRUE(mail.sendImmediately);
    EXPECT_FALSE(mail.wysiwygWrap);
    EXPECT_TRUE(mail.reflowAtSend);
    EXPECT_EQ(mail.reflowColumn, 60);
    EXPECT_TRUE(mail.saveCopy);
    EXPECT_EQ(mail.saveCopyFolder, "  /tmp/copies/");
    EXPECT_TRUE(mail.appendCopy);
    EXPECT_EQ(mail.appendCopyFile, "/tmp/sent, all.txt");
    EXPECT_TRUE(mail.sendCopy);
    EXPECT_EQ(mail.sendCopyAddress, "me@example.org");
    EXPECT_EQ(mail.fromName, "Ann \"Nan\" Smith");
    EXPECT_EQ(mail.fromEmail, "ann@example.org");
    EXPECT_EQ(mail.replyToName, "List");
    EXPECT_EQ(mail.replyToEmail, "list@example.org");

    // Saving what was loaded writes the very same profile.
    ASSERT_TRUE(second->saveToProfile());
    // A second save of what was loaded must give a map equal to the first. This catches any value
    // that changes form when it is reloaded.
    EXPECT_EQ(storedValues(), saved);
}

// For each declared key in turn, the key is removed, the profile is loaded, and the result is
// saved elsewhere. Only that key and the keys tied to it may change.
TEST_F(SettingsTest, OneMissingKeyTakesItsDefaultAndEveryOtherStoredValueStays) {
    std::map<std::string, std::string> saved;
    std::vector<std::string> keys;
    {
        auto notebook = makeNotebook();
        EditEverything(*notebook, dir.path());
        ASSERT_TRUE(notebook->saveToProfile());
        saved = storedValues();
        keys = PreferenceKeyNames(*notebook);
    }
    // savedText is the full profile from before any damage, and each iteration restores it at the
    // end.
    const std::filesystem::path profile = profilePath();
    const std::string savedText = FileText(profile);
    // The keys whose values go with a key: a font's six, a list's numbered ones.
    auto related = [](const std::string& missing, const std::string& key) {
        // A missing font face stands for its whole font. For example, "DigSumSumFontFace" gives
        // the prefix "DigSumSum", so every key starting with it counts as related.
        const auto face = missing.find("FontFace");
        if (face != std::string::npos) {
            return key.rfind(missing.substr(0, face), 0) == 0;
        }
        // A missing list count makes every numbered entry, and the count itself, related. The same
        // holds for shortcuts below.
        if (missing == "filterCount") {
            return key.rfind("filter", 0) == 0;
        }
        if (missing == "shortcutCount") {
            return key.rfind("shortcut", 0) == 0;
        }
        return key == missing;
    };
    // Keys come from PreferenceKeyNames, so this covers every key the notebook declares.
    for (const std::string& missing : keys) {
        SCOPED_TRACE(missing);
        {
            // The profile object is scoped so that it is committed and closed before the notebook
            // opens the same file.
            platform::Profile without(profile);
            without.removeKey(missing);
            without.commit();
        }
        const std::string damaged = FileText(profile);
        auto notebook = makeNotebook();
        // A profile that already exists is not a first run, so loading must not write back the
        // default for the missing key.
        EXPECT_EQ(FileText(profile), damaged) << "loading wrote the profile";
        // Saving to a separate file keeps the damaged profile unchanged for the check above, and
        // still shows what a save would write.
        ProfileStore copy(dir / "resaved.ini");
        ASSERT_TRUE(SavePreferences(copy, *notebook));
        const platform::Profile resaved(dir / "resaved.ini");
        // Every key outside the missing one's group keeps its saved text.
        for (const auto& [key, value] : saved) {
            if (!related(missing, key)) {
                ASSERT_TRUE(resaved.contains(key)) << key;
                EXPECT_EQ(resaved.readString(key), value) << key;
            }
        }
        // The missing key is written again with its default.
        EXPECT_TRUE(resaved.contains(missing));
        // The notebook is destroyed before the file is rewritten, so no live notebook outlasts the
        // restore, and the next iteration loads a clean profile.
        notebook.reset();
        std::ofstream(profile) << savedText;
    }
}

// Each case damages one stored value, then expects only that preference to fall back to its
// default while the rest of the profile still loads.
TEST_F(SettingsTest, OutOfRangeOrMistypedValuesTakeTheirDefaults) {
    {
        auto notebook = makeNotebook();
        EditEverything(*notebook, dir.path());
        ASSERT_TRUE(notebook->saveToProfile());
    }
    // Each case has a name for the trace, a function that damages the open profile, and a check
    // run on the reloaded notebook.
    struct Case {
        const char* name;
        std::function<void(platform::Profile&)> damage;
        std::function<void(PreferencesNotebook&)> check;
    };
    // Builds a damage function that overwrites one key with an integer of any value.
    auto integer = [](const char* key, int value) {
        return [=](platform::Profile& p) { p.writeInteger(key, value); };
    };
    // The pairs of cases probe both ends of a range. For example, reflow columns 39 and 300 both
    // fall back to 72, and colours -1 and 16 both fall back to 6.
    const Case cases[] = {
        {"reflow column above 255", integer("countButton", 300),
         [](PreferencesNotebook& n) { EXPECT_EQ(n.reflowColumn(), 72); }},
        {"reflow column below 40", integer("countButton", 39),
         [](PreferencesNotebook& n) { EXPECT_EQ(n.reflowColumn(), 72); }},
        {"reflow column as a String",
         [](platform::Profile& p) { p.writeString("countButton", "60"); },
         [](PreferencesNotebook& n) { EXPECT_EQ(n.reflowColumn(), 72); }},
        {"fly-over delay 101", integer("flyoverHelpDelay", 101),
         [](PreferencesNotebook& n) { EXPECT_EQ(n.flyoverDelay(), 10); }},
        {"colour 16", integer("flyoverColor", 16),
         [](PreferencesNotebook& n) { EXPECT_EQ(n.flyoverColorIndex(), 6); }},
        {"colour -1", integer("flyoverColor", -1),
         [](PreferencesNotebook& n) { EXPECT_EQ(n.flyoverColorIndex(), 6); }},
        {"tool-bar location 6", integer("toolbarLoc", 6),
         [](PreferencesNotebook& n) {
             EXPECT_EQ(n.toolbarLocation(), 0);
             EXPECT_TRUE(n.generalPage->top->isChecked());
         }},
        {"tool-bar location 261", integer("toolbarLoc", 261),
         [](PreferencesNotebook& n) { EXPECT_EQ(n.toolbarLocation(), 0); }},
        {"tool-bar location 5 selects no radio", integer("toolbarLoc", 5),
         [](PreferencesNotebook& n) {
             EXPECT_EQ(n.toolbarLocation(), 5);
             for (QRadioButton* r : {n.generalPage->top, n.generalPage->bottom, n.generalPage->left,
                                     n.generalPage->right, n.generalPage->floating}) {
                 EXPECT_FALSE(r->isChecked());
             }
         }},
        {"tab size 3", integer("printTabSize", 3),
         [](PreferencesNotebook& n) { EXPECT_EQ(n.printTabWidth(), 8); }},
        {"expiry 0 days", integer("expirationButton", 0),
         [](PreferencesNotebook& n) { EXPECT_EQ(n.expirationDays(), 30); }},
        {"expiry 1000 days", integer("expirationButton", 1000),
         [](PreferencesNotebook& n) { EXPECT_EQ(n.expirationDays(), 30); }},
        {"cache 100 blocks", integer("cacheSize", 100),
         [](PreferencesNotebook& n) { EXPECT_EQ(n.cacheBlocks(), 10); }},
        {"tree font size 0", integer("DigSumSumFontSize", 0),
         [](PreferencesNotebook& n) {
             EXPECT_EQ(n.treePaneFont().pointSize(), 10);
             EXPECT_EQ(n.treePaneFont().family(), QStringLiteral("sans-serif"));
         }},
        {"margin beyond 20 cm", integer("psdSetupMarginLeft", 25000),
         [](PreferencesNotebook& n) {
             EXPECT_EQ(n.printerSetup().marginLeft, platform::PrinterSetup().marginLeft);
         }},
    };
    // The profile written by the block above is kept as text, so each case can be undone.
    const std::filesystem::path profile = profilePath();
    const std::string savedText = FileText(profile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Only the one key named by the case is rewritten. Committing before the load makes
            // the change visible to the notebook.
            platform::Profile damaged(profile);
            c.damage(damaged);
            damaged.commit();
        }
        auto notebook = makeNotebook();
        c.check(*notebook);
        // A server edit from EditEverything that survives shows that one bad value does not throw
        // away the whole profile.
        EXPECT_EQ(notebook->serverText(), "mail.example.org"); // the rest is kept
        notebook.reset();
        // The saved text is restored after the notebook is gone, so the next case damages a clean
        // copy.
        std::ofstream(profile) << savedText;
    }
}

// A save that cannot create its folder must return false and show exactly one message box over the
// main window.
TEST_F(SettingsTest, AFailedSaveIsReportedAndNotTakenAsDone) {
    FakeMainWindow main;
    auto notebook = makeNotebook();
    notebook->setMainWindow(&main);
    notebook->identityPage->fromName->setText(QStringLiteral("Ann"));
    // The configuration folder cannot be made: its place is taken by a file.
    std::ofstream(dir / "blocked") << "x";
    // With XDG_CONFIG_HOME pointing at a plain file, creating the config folder under it fails, so
    // the write fails.
    setenv("XDG_CONFIG_HOME", (dir / "blocked").c_str(), 1);
    // The save is only attempted after the environment change, because the notebook was already
    // built under the working temporary folder.
    EXPECT_FALSE(notebook->saveToProfile());
    const auto boxes = dialogs.messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("could not be written")));
    // The box is owned by the window that setMainWindow supplied through ownerWindow.
    EXPECT_EQ(boxes[0].owner, &main.window);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Vivadezi"));
}

// ---------------------------------------------------------------- hand-edited profiles

namespace {

// Copies a prepared profile from the test data folder over the default profile path, creating the
// parent folder first.
void UseProfileFixture(const std::filesystem::path& profile, const char* name) {
    std::filesystem::create_directories(profile.parent_path());
    std::filesystem::copy_file(std::string(VIVADEZI_TEST_DATA) + "/settings/" + name, profile,
                               std::filesystem::copy_options::overwrite_existing);
}

// Writes each shortcut as "name=path", so the lists can be compared as plain strings.
std::vector<std::string> ShortcutTexts(const PreferencesNotebook& notebook) {
    std::vector<std::string> texts;
    for (const Shortcut& shortcut : notebook.shortcuts()) {
        texts.push_back(shortcut.name + "=" + shortcut.path);
    }
    return texts;
}

} // namespace

// The prepared profile has counts that do not match its entries. Loading keeps the entries it can
// read, and the next save writes counts that match them.
TEST_F(SettingsTest, DamagedListCountsStillLoadTheListsAndTheNextSaveKeepsThem) {
    UseProfileFixture(profilePath(), "damaged-counts.ini");
    const std::vector<std::string> filters = {"*.mbox", "*.dig"};
    // The entries up to the first missing one; the one after the gap is not the user's list.
    const std::vector<std::string> shortcuts = {"lists=/srv/mail/lists/",
                                                "archive=/srv/mail/Archive/"};
    {
        auto notebook = makeNotebook();
        EXPECT_EQ(notebook->fileFilters(), filters);
        EXPECT_EQ(ShortcutTexts(*notebook), shortcuts);
        // The save must rewrite the counts to 2, so the next load no longer depends on the damaged
        // ones.
        ASSERT_TRUE(notebook->saveToProfile()); // what Exit does
    }
    const platform::Profile saved(profilePath());
    EXPECT_EQ(saved.readInteger("filterCount"), 2);
    EXPECT_EQ(saved.readInteger("shortcutCount"), 2);
    auto notebook = makeNotebook();
    EXPECT_EQ(notebook->fileFilters(), filters);
    EXPECT_EQ(ShortcutTexts(*notebook), shortcuts);
}

// Covers three kinds of list count: a real zero, a count that is not a number, and a count larger
// than the entries that exist.
TEST_F(SettingsTest, ListCountsWithoutEntries) {
    struct Case {
        const char* name;
        std::function<void(platform::Profile&)> store;
        std::vector<std::string> filters;
    };
    const std::vector<std::string> defaults = DefaultFileFilters();
    // A stored zero keeps the list empty. An unreadable count with no entries falls back to the
    // default filters. A count of 3 with only filter-1 loads that one entry.
    const Case cases[] = {
        {"an empty list saved as such",
         [](platform::Profile& p) { p.writeInteger("filterCount", 0); },
         {}},
        {"a damaged count and no entry",
         [](platform::Profile& p) { p.writeString("filterCount", "many"); }, defaults},
        {"a count above the entries",
         [](platform::Profile& p) {
             p.writeInteger("filterCount", 3);
             p.writeString("filter-1", "*.eml");
         },
         {"*.eml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no profile, so keys from the previous case cannot leak into the
        // next.
        std::filesystem::remove(profilePath());
        {
            platform::Profile profile(profilePath());
            // Writing any key makes the profile exist. The load then reads the stored lists
            // instead of treating this as a first run and writing defaults.
            profile.writeInteger("SMTPButton", 1); // not a first run
            c.store(profile);
            profile.commit();
        }
        auto notebook = makeNotebook();
        EXPECT_EQ(notebook->fileFilters(), c.filters);
    }
}

// Texts typed into the profile by hand, with commas, semicolons, quotes and percent signs, must
// load as typed and come back the same after a save.
TEST_F(SettingsTest, HandTypedTextsWithCommasLoadAndSaveAsTyped) {
    UseProfileFixture(profilePath(), "hand-edited-texts.ini");
    auto check = [](const PreferencesNotebook& notebook) {
        EXPECT_EQ(notebook.fromNameText(), "Doe, John");
        EXPECT_EQ(notebook.fromEmailText(), "john.doe@example.org");
        EXPECT_EQ(notebook.serverText(), "smtp.example.org, backup.example.org");
        EXPECT_EQ(notebook.replyToNameText(), "Lists; digests");
        EXPECT_EQ(notebook.externalProgText(), "mail -s \"%s\" %e < %f");
    };
    {
        auto notebook = makeNotebook();
        check(*notebook);
        // The save writes these texts again. The second notebook then checks that the written form
        // loads the same way.
        ASSERT_TRUE(notebook->saveToProfile());
    }
    auto notebook = makeNotebook();
    check(*notebook);
}
