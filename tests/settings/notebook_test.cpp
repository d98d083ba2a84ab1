/*
 * Drives the preferences notebook through its buttons and entries and checks each page's rules
 * against the scripted dialogs and the stored profile. Click finds a button by its control id and
 * clicks it; Type replaces an entry's text through key events so the entry's own limits apply.
 * Tests that need the notebook running modally queue their steps on a zero-delay timer, which
 * fires inside showModally's event loop, and each queued step ends the dialog so showModally
 * returns. FakeMainWindow records what the notebook sends back, such as accepts, sort settings,
 * pane fonts and the tool bar position.
 */
#include "settings/notebook.h"

#include "platform/controls.h"
#include "platform/flyover.h"
#include "platform/help.h"
#include "settings/pages.h"
#include "settings/preferences.h"
#include "settings_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <fstream>

using platform::MessageResult;

namespace {

// ASSERT_NE in a void helper returns only from Click, so a missing control fails the test while
// the caller's later steps still run.
void Click(PreferencesNotebook& nb, int id) {
    auto* button = platform::FindControl<QAbstractButton>(&nb, id);
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

// Typing with key clicks rather than setText lets the entry's length limit act, which the
// 13-character check in FilterRules relies on.
void Type(QLineEdit* edit, const char* text) {
    edit->clear();
    QTest::keyClicks(edit, QString::fromUtf8(text));
}

} // namespace

TEST_F(SettingsTest, FilterRules) {
    auto nb = makeNotebook();
    QLineEdit* entry = nb->filtersPage->filter;

    Type(entry, "*.msg"); // already listed
    Click(*nb, 10186);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("This filter has already been specified."));
    EXPECT_EQ(dialogs.messages()[0].icon, platform::MessageIcon::Information);
    EXPECT_TRUE(entry->text().isEmpty()); // emptied whether added or not

    // Comparison is case-sensitive, so "*.MSG" is accepted without a message; the count rises to 2
    // only from the repeated empty filter.
    Type(entry, "*.MSG"); // case counts
    Click(*nb, 10186);
    entry->clear();
    Click(*nb, 10186); // an empty filter is added once...
    Click(*nb, 10186); // ...and is a duplicate the second time
    EXPECT_EQ(nb->fileFilters(),
              (std::vector<std::string>{"*.msg", "*.pop", "*.txt", "*.dig", "*.", "*.MSG", ""}));
    EXPECT_EQ(dialogs.messages().size(), 2u);

    // Twenty letters are typed and thirteen kept, showing the entry's length limit.
    Type(entry, "abcdefghijklmnopqrst");
    EXPECT_EQ(entry->text().size(), 13);

    // Delete removes the selected filter only; without a selection nothing changes.
    nb->filtersPage->filters->clearSelection();
    Click(*nb, 10187);
    EXPECT_EQ(nb->fileFilters().size(), 7u);
    // Row 1 holds "*.pop" here, so after it is deleted "*.txt" moves into row 1.
    nb->filtersPage->filters->setCurrentRow(1);
    Click(*nb, 10187);
    EXPECT_EQ(nb->fileFilters()[1], "*.txt");
}

TEST_F(SettingsTest, ShortcutRules) {
    auto nb = makeNotebook();
    ShortcutsPage& page = *nb->shortcutsPage;
    std::filesystem::create_directories(dir / "Mail");
    const std::string mail = (dir / "Mail").string();

    // A path that does not exist is refused before the name is looked at.
    Type(page.name, "");
    Type(page.path, (mail + "/nowhere").c_str());
    Click(*nb, 10189);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("You must specify a valid path for this shortcut "));
    // The missing path gets an error box, while the duplicate path further on gets a plain box
    // with no icon.
    EXPECT_EQ(dialogs.messages()[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(page.path->text().toStdString(), mail + "/nowhere"); // entries keep their text

    Type(page.path, mail.c_str());
    Click(*nb, 10189);
    EXPECT_EQ(dialogs.messages().back().text,
              QStringLiteral("You must have a name for this shortcut "));

    Type(page.name, "mail");
    Click(*nb, 10189);
    ASSERT_EQ(nb->shortcuts().size(), 1u);
    // Because the stored path gains a trailing "/", the duplicate check below types mail + "/" to
    // match it.
    EXPECT_EQ(nb->shortcuts()[0].path, mail + "/"); // a "/" appended
    EXPECT_TRUE(page.name->text().isEmpty());
    EXPECT_TRUE(page.path->text().isEmpty());

    // The same path is refused. In another letter case it is another folder, which is added;
    // the name may repeat.
    Type(page.name, "again");
    Type(page.path, (mail + "/").c_str());
    Click(*nb, 10189);
    EXPECT_EQ(dialogs.messages().back().text,
              QStringLiteral("This path is already specified in an existing shortcut."));
    EXPECT_EQ(dialogs.messages().back().icon, platform::MessageIcon::None);
    EXPECT_EQ(page.name->text(), QStringLiteral("again")); // entries keep their text
    // The MAIL folder is created so its path passes the existence check and is then compared,
    // case-sensitively, with the stored one.
    std::filesystem::create_directories(dir / "MAIL");
    Type(page.path, (dir.path().string() + "/MAIL/").c_str());
    Click(*nb, 10189);
    Type(page.name, "mail");
    // The third shortcut reuses the name "mail" with the parent folder, showing only the path must
    // be unique; the message count stays at 3.
    Type(page.path, (dir.path().string() + "/").c_str());
    Click(*nb, 10189);
    ASSERT_EQ(nb->shortcuts().size(), 3u);
    EXPECT_EQ(nb->shortcuts()[1].path, dir.path().string() + "/MAIL/");
    EXPECT_EQ(dialogs.messages().size(), 3u);

    // Delete removes the selected shortcuts.
    page.shortcuts->setSelected(page.shortcuts->firstObject(), true);
    Click(*nb, 10190);
    ASSERT_EQ(nb->shortcuts().size(), 2u);
    EXPECT_EQ(nb->shortcuts()[1].path, dir.path().string() + "/");
}

TEST_F(SettingsTest, BrowseStartsInTheLastDirectoryAndFillsThePathEntry) {
    auto nb = makeNotebook();
    // Answers are taken in order: a directory for the first Browse, then an empty answer that
    // makes the second Browse a cancel.
    dialogs.answerDirectory(QStringLiteral("/usr/share/"));
    dialogs.answerDirectory(std::nullopt);
    Click(*nb, 10191);
    EXPECT_EQ(nb->shortcutsPage->path->text(), QStringLiteral("/usr/share/"));
    EXPECT_EQ(dialogs.asked()[0].text.toStdString(),
              std::filesystem::current_path().string() + "/"); // nothing remembered yet
    Click(*nb, 10191); // cancelled: the entry keeps its text
    EXPECT_EQ(nb->shortcutsPage->path->text(), QStringLiteral("/usr/share/"));

    // A remembered file makes its directory the start, and a directory remembered later replaces
    // it.
    ASSERT_TRUE(RememberChosenFile("/var/mail/digest.txt"));
    EXPECT_EQ(StartDirectory(), "/var/mail/");
    ASSERT_TRUE(RememberChosenDirectory("/srv/lists/"));
    EXPECT_EQ(StartDirectory(), "/srv/lists/");
}

TEST_F(SettingsTest, TheTransportRadiosStayExclusive) {
    auto nb = makeNotebook();
    SendPage& send = *nb->sendPage;
    send.server->setText(QStringLiteral("smtp.example.org"));
    send.externalProgram->click();
    EXPECT_TRUE(nb->isExternalProgSelected());
    EXPECT_FALSE(nb->isSmtpSelected());
    send.externalProgram->click(); // clicking the selected radio keeps it selected
    EXPECT_TRUE(nb->isExternalProgSelected());
    EXPECT_FALSE(nb->isSmtpSelected());
    send.smtp->click();
    EXPECT_TRUE(nb->isSmtpSelected());
    EXPECT_FALSE(nb->isExternalProgSelected());
    // Switching transport leaves the server entry's text in place.
    EXPECT_EQ(nb->serverText(), "smtp.example.org"); // the other transport's entries stay
}

TEST_F(SettingsTest, CancelThrowsAwayEveryEditIncludingTheLists) {
    FakeMainWindow main;
    auto nb = makeNotebook();
    nb->setMainWindow(&main);
    const std::vector<std::string> savedFilters = nb->fileFilters();
    nb->identityPage->fromName->setText(QStringLiteral("changed"));
    nb->addFileFilter("*.new", false);
    nb->filtersPage->filters->setCurrentRow(0);
    Click(*nb, 10187); // deletes "*.msg"
    nb->addShortcut(new ShortcutItem("tmp", dir.path().string() + "/"), false);
    nb->generalSortPage->primaryDate->setChecked(true);

    // After 10174 the filters match the snapshot taken before any edit, the added shortcut is gone
    // and the from-name is empty again.
    Click(*nb, 10174);
    EXPECT_EQ(nb->fileFilters(), savedFilters);
    EXPECT_TRUE(nb->shortcuts().empty());
    EXPECT_EQ(nb->fromNameText(), "");
    // The saved sort settings and pane fonts go back to the main window.
    EXPECT_EQ(main.sortApplied, 1);
    EXPECT_FALSE(main.lastSort.primaryKey.has_value());
    EXPECT_EQ(main.paneFonts.at(SettingsOwner::Pane::Tree).pointSize(), 10);
    // No accept reached the main window, as this ending threw the edits away.
    EXPECT_EQ(main.accepted, 0);
}

TEST_F(SettingsTest, OkSavesComputesTheLocationCodeAndTellsTheMainWindow) {
    FakeMainWindow main;
    main.toolbarPosition = QPoint(120, 340);
    auto nb = makeNotebook();
    nb->setMainWindow(&main);
    GeneralPage& general = *nb->generalPage;

    general.left->setChecked(true);
    // With the left radio checked Ok stores location code 2, together with the tool bar's X and Y
    // taken from the main window's position 120, 340.
    Click(*nb, 10173);
    EXPECT_EQ(nb->toolbarLocation(), 2);
    EXPECT_EQ(main.accepted, 1);
    EXPECT_EQ(storedValues().at("toolbarLoc"), "2");
    EXPECT_EQ(storedValues().at("ToolbarX"), "120");
    EXPECT_EQ(storedValues().at("ToolbarY"), "340");

    general.toolbarActive->setChecked(false); // whatever radio is selected: no tool bar
    Click(*nb, 10173);
    EXPECT_EQ(nb->toolbarLocation(), 5);

    // Loading code 5 selects no radio; OK with the tool bar active again keeps code 5.
    auto reloaded = makeNotebook();
    reloaded->setMainWindow(&main);
    reloaded->generalPage->toolbarActive->setChecked(true);
    Click(*reloaded, 10173);
    EXPECT_EQ(reloaded->toolbarLocation(), 5);

    // A Cancel while the main window exists gives its floating tool bar the saved place.
    main.toolbarPosition = QPoint(1, 2);
    Click(*reloaded, 10174);
    // The tool bar moved to (1, 2) is put back to (120, 340), the place stored by the earlier Ok.
    EXPECT_EQ(main.toolbarPosition, QPoint(120, 340));
}

TEST_F(SettingsTest, FontButtonsTakeEffectAtOnceAndCancelGivesTheSavedFontsBack) {
    FakeMainWindow main;
    auto nb = makeNotebook();
    nb->setMainWindow(&main);
    // Three answers are queued for the three font clicks below, in order: 14 points, 9 points and
    // a cancel.
    dialogs.answerFont(platform::MakeFont(QStringLiteral("Courier"), 14));
    dialogs.answerFont(platform::MakeFont(QStringLiteral("Courier"), 9));
    dialogs.answerFont(std::nullopt);

    Click(*nb, 10202); // Tree Pane Font
    EXPECT_EQ(main.paneFonts.at(SettingsOwner::Pane::Tree).pointSize(), 14);
    EXPECT_EQ(nb->fontsPage->treeButton->font().pointSize(), 14);
    EXPECT_EQ(dialogs.asked()[0].title, QStringLiteral("Tree Pane Font"));

    main.paneFonts.clear();
    Click(*nb, 10207); // Compose Window Font: no pane of the main window changes
    EXPECT_TRUE(main.paneFonts.empty());
    EXPECT_EQ(nb->composeWindowFont().pointSize(), 9);

    Click(*nb, 10222); // cancelled: nothing changes
    // The general font keeps its 8 points because its dialog answered with nothing.
    EXPECT_EQ(nb->generalFont().pointSize(), 8);

    // Cancelling sends the saved tree font of 10 points back to the main window and returns the
    // compose font to 8.
    Click(*nb, 10174);
    EXPECT_EQ(main.paneFonts.at(SettingsOwner::Pane::Tree).pointSize(), 10);
    EXPECT_EQ(nb->composeWindowFont().pointSize(), 8);
}

TEST_F(SettingsTest, ThePrinterFontNeedsAPrinter) {
    auto nb = makeNotebook();
    nb->setPrinterSetup(platform::PrinterSetup{}); // no printer
    Click(*nb, 10223);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("No printer font can be selected without a printer!"));
    EXPECT_EQ(dialogs.messages()[0].icon, platform::MessageIcon::Warning);

    platform::PrinterSetup unknown;
    unknown.printerName = "no-such-printer-here"; // a printer that is not there is none
    nb->setPrinterSetup(unknown);
    Click(*nb, 10223);
    // The unknown printer gets the same refusal, raising the count to two.
    ASSERT_EQ(dialogs.messages().size(), 2u);

    platform::PrinterSetup toFile; // printing to a PDF file needs no printer
    toFile.outputFile = (dir / "out.pdf").string();
    nb->setPrinterSetup(toFile);
    QFont chosen = platform::MakeFont(QStringLiteral("Courier"), 11);
    chosen.setItalic(true);
    dialogs.answerFont(chosen);
    Click(*nb, 10223);
    EXPECT_TRUE(nb->isPrinterFontSelected());
    // The point size is expected in tenths: an 11-point choice gives 110.
    EXPECT_EQ(nb->printerPointSize(), 110);
    // The Courier choice is kept with face monospace, not bold, italic.
    EXPECT_EQ(nb->printerFont(), (PrinterFont{"monospace", false, true}));
}

TEST_F(SettingsTest, FlyOverHelpFollowsTheGeneralPage) {
    auto nb = makeNotebook();
    platform::FlyOverHelp* help = nb->flyOverHelp();
    EXPECT_TRUE(help->isAttached());
    // Before any Ok the help is attached with a 1000 delay and a yellow background.
    EXPECT_EQ(help->initialDelay(), 1000);
    EXPECT_EQ(help->backgroundColor(), QColor(255, 255, 0));
    EXPECT_EQ(platform::FlyOverHelp::textFor(nb->sendPage->port),
              QStringLiteral("The port to connect with"));
    EXPECT_EQ(platform::FlyOverHelp::textFor(nb->sendPage->okButton),
              QStringLiteral("Click here to save and close the notebook"));

    nb->generalPage->flyoverDelay->setValue(0);
    nb->generalPage->flyoverColor->setCurrentIndex(1);
    // After Ok the help takes the delay 0 and the colour chosen at index 1 of the colour box,
    // expected to be blue.
    Click(*nb, 10173);
    EXPECT_EQ(help->initialDelay(), 0);
    EXPECT_EQ(help->backgroundColor(), QColor(0, 0, 255));
    nb->generalPage->flyoverHelp->setChecked(false);
    Click(*nb, 10173);
    // Unchecking fly-over help detaches it at the next Ok.
    EXPECT_FALSE(help->isAttached());
}

TEST_F(SettingsTest, HelpButtonsShowTheirPagesPanel) {
    auto nb = makeNotebook();
    Click(*nb, 10263); // without a help window: nothing
    std::ofstream(dir / "help.hlp") << "@panel 10182 Filters\ntext\n@panel 10375 Sort\ntext\n";
    platform::HelpWindow help(dir / "help.hlp", QStringLiteral("Vivadezi Help"), nullptr);
    platform::SetApplicationHelpWindow(&help);
    Click(*nb, 10263);
    EXPECT_EQ(help.shownPanel(), 10182);
    Click(*nb, 10387);
    EXPECT_EQ(help.shownPanel(), 10375);
    // The help window is a local, so the application is told to forget it before it goes out of
    // scope.
    platform::SetApplicationHelpWindow(nullptr);
}

TEST_F(SettingsTest, ShownModallyTheNotebookIsCentredOnceAndEndsOnOkOrCancel) {
    auto nb = makeNotebook();
    const int builtWidth = nb->width();
    nb->placeWindow();
    // The first placeWindow widens the notebook by a tenth of its built width, so 600 would become
    // 660; later calls leave the size alone.
    EXPECT_EQ(nb->width(), builtWidth + builtWidth / 10);
    nb->resize(700, 500);
    nb->placeWindow(); // later calls keep what the user made of it
    EXPECT_EQ(nb->width(), 700);

    // The click runs inside showModally's event loop; 0 is returned for this ending.
    QTimer::singleShot(0, nb.get(), [&] { Click(*nb, 10174); });
    EXPECT_EQ(nb->showModally(), 0);
    EXPECT_FALSE(nb->isVisible());
    QTimer::singleShot(0, nb.get(), [&] { nb->close(); }); // the system close is a Cancel
    nb->identityPage->fromEmail->setText(QStringLiteral("typed@example.org"));
    // A close also returns 0 and discards the typed email, as Cancel does.
    EXPECT_EQ(nb->showModally(), 0);
    EXPECT_EQ(nb->fromEmailText(), "");
}

TEST_F(SettingsTest, WhileShownTheNotebookOwnsItsBoxesAndEscapeIsCancel) {
    FakeMainWindow main;
    main.window.show();
    auto nb = makeNotebook();
    nb->setMainWindow(&main);
    QTimer::singleShot(0, nb.get(), [&] {
        Type(nb->filtersPage->filter, "*.msg"); // already listed: refused in a box
        Click(*nb, 10186);
        Type(nb->identityPage->fromName, "typed, then thrown away");
        QApplication::setActiveWindow(nb.get());
        // Without an active window the key event could not reach the notebook, so the failure is
        // recorded and the dialog is cancelled to let showModally return.
        if (!QTest::qWaitForWindowActive(nb.get())) {
            ADD_FAILURE() << "the notebook never became the active window";
            Click(*nb, 10174);
            return;
        }
        QTest::keyClick(nb->identityPage->fromName, Qt::Key_Escape);
    });
    EXPECT_EQ(nb->showModally(), 0);
    EXPECT_FALSE(nb->isVisible());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // The refusal box is owned by the notebook, not by the shown main window.
    EXPECT_EQ(dialogs.messages()[0].owner, nb.get());
    EXPECT_EQ(nb->fromNameText(), ""); // Escape threw the edit away, as Cancel does
}

// Enter presses Ok wherever no control takes it, the focused button where one has the focus,
// and in the entries of the lists their Add button, so that what was typed there is not lost.
TEST_F(SettingsTest, EnterIsOkUnlessAButtonOrAListEntryHasTheFocus) {
    FakeMainWindow main;
    main.window.show();
    auto nb = makeNotebook();
    nb->setMainWindow(&main);
    QTimer::singleShot(0, nb.get(), [&] {
        QApplication::setActiveWindow(nb.get());
        if (!QTest::qWaitForWindowActive(nb.get())) {
            ADD_FAILURE() << "the notebook never became the active window";
            Click(*nb, 10174);
            return;
        }
        // The page is switched before typing so the entry is on the current page and can take the
        // focus.
        nb->notebook()->setCurrentWidget(nb->filtersPage);
        Type(nb->filtersPage->filter, "*.mbox");
        nb->filtersPage->filter->setFocus();
        QTest::keyClick(nb->filtersPage->filter, Qt::Key_Return); // added, not Ok
        EXPECT_TRUE(nb->isVisible());
        nb->notebook()->setCurrentWidget(nb->identityPage);
        Type(nb->identityPage->fromName, "Dee Reader");
        nb->identityPage->helpButton->setFocus();
        QTest::keyClick(nb->identityPage->helpButton, Qt::Key_Return); // Help, not Ok
        EXPECT_TRUE(nb->isVisible());
        nb->identityPage->fromName->setFocus();
        QTest::keyClick(nb->identityPage->fromName, Qt::Key_Return);
    });
    EXPECT_EQ(nb->showModally(), 0);
    EXPECT_FALSE(nb->isVisible());
    // One accept and the kept name show that the final Return acted as Ok rather than Cancel.
    EXPECT_EQ(main.accepted, 1); // Ok, not Cancel
    EXPECT_EQ(nb->fromNameText(), "Dee Reader");
    const std::vector<std::string> filters = nb->fileFilters();
    // The filter entered with Return ends up in the saved list.
    EXPECT_NE(std::find(filters.begin(), filters.end(), "*.mbox"), filters.end());
}

// An external program of blanks is no program: Ok refuses it, as sending would, and keeps the
// notebook open on the Send page with nothing saved.
TEST_F(SettingsTest, OkRefusesAnExternalProgramOfBlanks) {
    struct Case {
        const char* name;
        const char* command;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"Empty", "", true},
        {"Blanks", "   ", true},
        {"BlanksAndTabs", " \t ", true},
        {"ACommandWithBlanksAround", "  sendmail -t < %f ", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Messages, main window and notebook are fresh for each row, so message and accept counts
        // belong to that row alone.
        dialogs.clear();
        FakeMainWindow main;
        main.window.show();
        auto nb = makeNotebook();
        nb->setMainWindow(&main);
        QTimer::singleShot(0, nb.get(), [&] {
            // Starting on the identity page makes the check that a refusal switches to the Send
            // page meaningful.
            nb->notebook()->setCurrentWidget(nb->identityPage);
            nb->sendPage->externalProgram->click();
            nb->sendPage->externalProgramPath->setText(QString::fromUtf8(row.command));
            Click(*nb, 10173);
            EXPECT_EQ(nb->isVisible(), row.refused);
            if (row.refused) {
                EXPECT_EQ(nb->notebook()->currentWidget(), nb->sendPage);
                // A refused Ok leaves the notebook open, so the row ends it with 10174 to let
                // showModally return.
                Click(*nb, 10174);
            }
        });
        EXPECT_EQ(nb->showModally(), 0);
        EXPECT_EQ(main.accepted, row.refused ? 0 : 1);
        if (row.refused) {
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_EQ(dialogs.messages()[0].text,
                      QStringLiteral("You haven't specified an external e-mail program yet."));
            EXPECT_EQ(dialogs.messages()[0].icon, platform::MessageIcon::Warning);
            // When the key is absent, count keeps at() from being reached and an empty string is
            // compared instead.
            EXPECT_EQ(storedValues().count("externalProg") ? storedValues().at("externalProg")
                                                           : std::string(),
                      "");
        } else {
            EXPECT_TRUE(dialogs.messages().empty());
            // An accepted command is stored exactly as typed, blanks around it included.
            EXPECT_EQ(storedValues().at("externalProg"), row.command);
        }
    }
}
