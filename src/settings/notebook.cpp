/*
 * Runs the Preferences window, a frame whose tab widget holds eight pages: Send, Send 2, Identity,
 * Filters, Shortcuts, Fonts, General and General/Sort. The constructor builds the pages and fills
 * them from the profile with the loading flag set. The accessors and the readSettings/sendSettings
 * bundles then read the live widgets. Buttons and accelerators reach dispatchCommand through
 * command(). Ok checks the external program, records the toolbar location, saves, tells the owner
 * and hides the window; Cancel and a system close hide it and reload the profile over the edits.
 */
#include "settings/notebook.h"

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/flyover.h"
#include "platform/geometry.h"
#include "platform/help.h"
#include "settings/layouts.h"
#include "settings/pages.h"
#include "settings/preferences.h"
#include "settings/profile_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <filesystem>

// The destructor clears this pointer only when it still points at the notebook being destroyed.
PreferencesNotebook* g_settings = nullptr;

// ---------------------------------------------------------------- ShortcutItem

ShortcutItem::ShortcutItem(std::string name, std::string path)
    : ContainerObject(QString::fromStdString(name)), name_(std::move(name)),
      path_(std::move(path)) {}

// The stored name and the displayed text are both updated, so name() and the item's visible text
// stay in step.
void ShortcutItem::setName(std::string name) {
    name_ = std::move(name);
    setText(QString::fromStdString(name_));
}

// The displayed text is left alone here, unlike setName; refresh() is called once the new path is
// stored.
void ShortcutItem::setPath(std::string path) {
    path_ = std::move(path);
    refresh();
}

// Keeps at most 255 characters, adds a '/' unless the path already ends in '/' or '\', and accepts
// it only if a directory exists there. For example, "/home/u/Mail" becomes "/home/u/Mail/". The
// truncation comes before the slash is added, so a result can be 256 characters long. An empty or
// rejected path leaves the caller's string untouched.
bool CheckShortcutPath(std::string& path) {
    std::string candidate = path.substr(0, 255);
    if (candidate.empty()) {
        return false; // an empty path names no directory the user chose
    }
    if (candidate.back() != '/' && candidate.back() != '\\') {
        candidate += '/';
    }
    // The error_code overload turns a failed lookup, such as a missing path or a denied
    // permission, into false rather than an exception.
    std::error_code error;
    if (!std::filesystem::is_directory(candidate, error)) {
        return false;
    }
    // The caller's path is rewritten only on success, and then in its normalised form.
    path = candidate;
    return true;
}

// ---------------------------------------------------------------- construction

namespace {

// The page of each Help button and the panel it shows.
struct HelpButton {
    int button;
    int panel;
};
// Pairs each Help button's command id with its help panel. dispatchCommand scans this table before
// its switch, so these ids never reach the switch.
constexpr HelpButton kHelpButtons[] = {{10261, 10021}, {10265, 10307}, {10262, 10175},
                                       {10263, 10182}, {10264, 10188}, {10259, 10020},
                                       {10260, 10306}, {10387, 10375}};

} // namespace

PreferencesNotebook::PreferencesNotebook() : Frame(kFrameId) {
    setWindowTitle(QStringLiteral("Preferences"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    notebook_ = new QTabWidget(this);
    platform::SetControlId(notebook_, 32776);

    sendPage = new SendPage(this);
    notebook_->addTab(sendPage, QStringLiteral("Send"));
    send2Page = new Send2Page(this);
    notebook_->addTab(send2Page, QStringLiteral("Send 2"));
    identityPage = new IdentityPage(this);
    notebook_->addTab(identityPage, QStringLiteral("Identity"));
    filtersPage = new FiltersPage(this);
    notebook_->addTab(filtersPage, QStringLiteral("Filters"));
    shortcutsPage = new ShortcutsPage(this);
    notebook_->addTab(shortcutsPage, QStringLiteral("Shortcuts"));
    fontsPage = new FontsPage(this);
    notebook_->addTab(fontsPage, QStringLiteral("Fonts"));
    // Needs fontsPage, so it must come after the Fonts page is built; it gives the page a default
    // printer before the profile load at the end of the constructor.
    setupDefaultPrinter();
    generalPage = new GeneralPage(this);
    notebook_->addTab(generalPage, QStringLiteral("General"));
    generalSortPage = new GeneralSortPage(this);
    notebook_->addTab(generalSortPage, QStringLiteral("General/Sort"));

    flyOver_ = new platform::FlyOverHelp(this, 100, 3000);

    // Both transport radios go through selectTransport, which unchecks both and then checks the
    // clicked one, so only the clicked one ends checked.
    connect(sendPage->smtp, &QRadioButton::clicked, this,
            [this] { selectTransport(sendPage->smtp); });
    connect(sendPage->externalProgram, &QRadioButton::clicked, this,
            [this] { selectTransport(sendPage->externalProgram); });

    // Registers the notebook so that closeRequested() and command() are called for this frame.
    closeHandlers().attach(this);
    commandHandlers().attach(this);
    // Escape leaves the notebook as Cancel does, like a dialog.
    addAccelerator(QKeySequence(Qt::Key_Escape), 10174);
    // Return is bound to 10173, which dispatchCommand maps to okPressed; Escape's 10174 maps to
    // cancelPressed.
    addAccelerator(QKeySequence(Qt::Key_Return), 10173);
    setClient(notebook_);
    // Sizes the frame to the tab widget just set as its client, so it has to follow setClient.
    sizeToClient();

    // While the flag is set, selectTransport returns at once, so filling the radios from the
    // profile is not treated as a user's choice.
    setLoading(true);
    ProfileStore store;
    LoadPreferences(store, *this);
    setLoading(false);
}

PreferencesNotebook::~PreferencesNotebook() {
    if (g_settings == this) {
        g_settings = nullptr;
    }
}

// The owner is stored even when it is null, but the frame is reparented only when the owner has a
// window.
void PreferencesNotebook::setMainWindow(SettingsOwner* owner) {
    owner_ = owner;
    if (owner && owner->ownerWindow()) {
        setOwner(owner->ownerWindow());
    }
}

// ---------------------------------------------------------------- accessors

namespace {
std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}
} // namespace

// Each accessor reads the live widget, so it reports unsaved edits until Ok saves them or Cancel
// reloads the profile.
bool PreferencesNotebook::isSmtpSelected() const {
    return sendPage->smtp->isChecked();
}
std::string PreferencesNotebook::serverText() const {
    return Text(sendPage->server);
}
std::string PreferencesNotebook::portText() const {
    return Text(sendPage->port);
}
bool PreferencesNotebook::isSendImmediately() const {
    return sendPage->sendImmediately->isChecked();
}
bool PreferencesNotebook::isServerBugFix() const {
    return sendPage->serverBugFix->isChecked();
}
bool PreferencesNotebook::isExternalProgSelected() const {
    return sendPage->externalProgram->isChecked();
}
std::string PreferencesNotebook::externalProgText() const {
    return Text(sendPage->externalProgramPath);
}
bool PreferencesNotebook::isWysiwigWrap() const {
    return send2Page->wysiwig->isChecked();
}
bool PreferencesNotebook::isReflowAtSend() const {
    return send2Page->reflowAtSend->isChecked();
}
int PreferencesNotebook::reflowColumn() const {
    return send2Page->reflowColumn->value();
}
bool PreferencesNotebook::isSaveCopy() const {
    return send2Page->saveCopy->isChecked();
}
std::string PreferencesNotebook::saveCopyFolder() const {
    return Text(send2Page->saveCopyFolder);
}
bool PreferencesNotebook::isAppendCopy() const {
    return send2Page->appendCopy->isChecked();
}
std::string PreferencesNotebook::appendCopyFile() const {
    return Text(send2Page->appendCopyFile);
}
bool PreferencesNotebook::isSendCopy() const {
    return send2Page->sendCopy->isChecked();
}
std::string PreferencesNotebook::sendCopyAddress() const {
    return Text(send2Page->sendCopyAddress);
}
std::string PreferencesNotebook::fromNameText() const {
    return Text(identityPage->fromName);
}
std::string PreferencesNotebook::fromEmailText() const {
    return Text(identityPage->fromEmail);
}
std::string PreferencesNotebook::replyToNameText() const {
    return Text(identityPage->replyToName);
}
std::string PreferencesNotebook::replyToEmailText() const {
    return Text(identityPage->replyToEmail);
}
QFont PreferencesNotebook::buttonFont() const {
    return fontsPage->buttonsFont;
}
QFont PreferencesNotebook::generalFont() const {
    return fontsPage->generalFont;
}
QFont PreferencesNotebook::treePaneFont() const {
    return fontsPage->treeFont;
}
QFont PreferencesNotebook::detailPaneFont() const {
    return fontsPage->detailFont;
}
QFont PreferencesNotebook::messagePaneFont() const {
    return fontsPage->messageFont;
}
QFont PreferencesNotebook::messageWindowFont() const {
    return fontsPage->messageWindowFont;
}
QFont PreferencesNotebook::composeWindowFont() const {
    return fontsPage->composeWindowFont;
}
bool PreferencesNotebook::isToolbarIconsOnly() const {
    return generalPage->iconsOnly->isChecked();
}
bool PreferencesNotebook::isToolbarIconsAndText() const {
    return generalPage->iconsAndText->isChecked();
}
bool PreferencesNotebook::isToolbarTextOnly() const {
    return generalPage->textOnly->isChecked();
}
bool PreferencesNotebook::isSmallIcons() const {
    return generalPage->smallIcons->isChecked();
}
bool PreferencesNotebook::isFlyoverHelp() const {
    return generalPage->flyoverHelp->isChecked();
}
int PreferencesNotebook::flyoverDelay() const {
    return generalPage->flyoverDelay->value();
}
int PreferencesNotebook::flyoverColorIndex() const {
    return generalPage->flyoverColor->currentIndex();
}
// Returns the stored code rather than the radios, so it follows the radios only after okPressed
// has recomputed it.
int PreferencesNotebook::toolbarLocation() const {
    return generalPage->locationCode;
}
bool PreferencesNotebook::isConfirmCloseSend() const {
    return generalPage->confirmCloseSend->isChecked();
}
bool PreferencesNotebook::isConfirmClose() const {
    return generalPage->confirmClose->isChecked();
}
int PreferencesNotebook::printTabWidth() const {
    return generalPage->printTabSize->value();
}
bool PreferencesNotebook::isOpenAtDigestLevel() const {
    return generalPage->digestLevel->isChecked();
}
bool PreferencesNotebook::isOpenAtThreadLevel() const {
    return generalPage->threadLevel->isChecked();
}
bool PreferencesNotebook::isOpenAtDetailLevel() const {
    return generalPage->detailLevel->isChecked();
}
int PreferencesNotebook::expirationDays() const {
    return generalSortPage->expiration->value();
}
int PreferencesNotebook::cacheBlocks() const {
    return generalSortPage->cacheSize->value();
}

// Filter texts in list order, one per row.
std::vector<std::string> PreferencesNotebook::fileFilters() const {
    std::vector<std::string> filters;
    for (int i = 0; i < filtersPage->filters->count(); ++i) {
        filters.push_back(filtersPage->filters->item(i)->text().toStdString());
    }
    return filters;
}

// The static_cast relies on every object in the container being a ShortcutItem, which is what
// addShortcut puts there.
std::vector<Shortcut> PreferencesNotebook::shortcuts() const {
    std::vector<Shortcut> result;
    for (platform::ContainerObject* object : shortcutsPage->shortcuts->allObjects()) {
        const auto* item = static_cast<const ShortcutItem*>(object);
        result.push_back(Shortcut{item->name(), item->path()});
    }
    return result;
}

platform::Container& PreferencesNotebook::shortcutContainer() {
    return *shortcutsPage->shortcuts;
}

// Each checked box overwrites the key, so a later check wins. With both primaryDate and
// primarySubject checked, primaryKey ends as kSortBySubject, but both menu ids 10130 and 10132 are
// collected. With nothing checked, the SortSettings defaults stand.
SortSettings PreferencesNotebook::sortSettings() const {
    SortSettings sort;
    const GeneralSortPage& page = *generalSortPage;
    if (page.primaryDate->isChecked()) {
        sort.primaryKey = kSortByDate;
        sort.checkedMenuItems.push_back(10130);
    }
    if (page.primarySender->isChecked()) {
        sort.primaryKey = kSortBySender;
        sort.checkedMenuItems.push_back(10131);
    }
    if (page.primarySubject->isChecked()) {
        sort.primaryKey = kSortBySubject;
        sort.checkedMenuItems.push_back(10132);
    }
    if (page.primaryDescending->isChecked()) {
        sort.primaryDescending = true;
        sort.checkedMenuItems.push_back(10133);
    }
    if (page.secondaryDate->isChecked()) {
        sort.secondaryKey = kSortByDate;
        sort.checkedMenuItems.push_back(10135);
    }
    if (page.secondarySender->isChecked()) {
        sort.secondaryKey = kSortBySender;
        sort.checkedMenuItems.push_back(10136);
    }
    if (page.secondaryDescending->isChecked()) {
        sort.secondaryDescending = true;
        sort.checkedMenuItems.push_back(10138);
    }
    return sort;
}

ReadSettings PreferencesNotebook::readSettings() const {
    ReadSettings settings;
    settings.fileFilters = fileFilters();
    settings.shortcuts = shortcuts();
    settings.cacheBlocks = cacheBlocks();
    settings.expirationDays = expirationDays();
    settings.sort = sortSettings();
    // The first checked level wins, in the order digest, thread, detail; with none checked the
    // level is Unset.
    settings.openLevel = isOpenAtDigestLevel()   ? OpenLevel::Digest
                         : isOpenAtThreadLevel() ? OpenLevel::Thread
                         : isOpenAtDetailLevel() ? OpenLevel::Detail
                                                 : OpenLevel::Unset;
    settings.printTabWidth = printTabWidth();
    return settings;
}

SendSettings PreferencesNotebook::sendSettings() const {
    SendSettings settings;
    settings.smtpSelected = isSmtpSelected();
    settings.server = serverText();
    settings.port = portText();
    settings.sendImmediately = isSendImmediately();
    settings.serverBugFix = isServerBugFix();
    settings.externalProgramSelected = isExternalProgSelected();
    settings.externalProgram = externalProgText();
    settings.wysiwygWrap = isWysiwigWrap();
    settings.reflowAtSend = isReflowAtSend();
    settings.reflowColumn = reflowColumn();
    settings.saveCopy = isSaveCopy();
    settings.saveCopyFolder = saveCopyFolder();
    settings.appendCopy = isAppendCopy();
    settings.appendCopyFile = appendCopyFile();
    settings.sendCopy = isSendCopy();
    settings.sendCopyAddress = sendCopyAddress();
    settings.fromName = fromNameText();
    settings.fromEmail = fromEmailText();
    settings.replyToName = replyToNameText();
    settings.replyToEmail = replyToEmailText();
    return settings;
}

// ---------------------------------------------------------------- printer

const platform::PrinterSetup& PreferencesNotebook::printerSetup() const {
    return fontsPage->printer;
}
void PreferencesNotebook::setPrinterSetup(const platform::PrinterSetup& setup) {
    fontsPage->printer = setup;
}
// A non-empty output file counts as a printer without asking the print system. Otherwise the
// answer is cached per printer name, and the cache is refreshed only when the name differs from
// the one last asked about. If printer "A" is asked about twice, the print system is queried once;
// switching to "B" queries again. A change to the printer behind an unchanged name is not seen.
bool PreferencesNotebook::hasPrinter() const {
    const platform::PrinterSetup& setup = fontsPage->printer;
    if (!setup.outputFile.empty()) {
        return true;
    }
    // Asking the print system is not free, and the enable sets ask at every selection.
    if (!knownPrinter_ || knownPrinter_->first != setup.printerName) {
        knownPrinter_ = {setup.printerName, platform::PrinterExists(setup.printerName)};
    }
    return knownPrinter_->second;
}
const PrinterFont& PreferencesNotebook::printerFont() const {
    return fontsPage->printerFont;
}
int PreferencesNotebook::printerPointSize() const {
    return fontsPage->pointSize;
}
bool PreferencesNotebook::isPrinterFontSelected() const {
    return fontsPage->fontSelected;
}

// Resets the printer to the platform default and marks the printer font as not chosen.
void PreferencesNotebook::setupDefaultPrinter() {
    fontsPage->printer = platform::DefaultPrinterSetup();
    fontsPage->fontSelected = false;
}

// ---------------------------------------------------------------- operations

void PreferencesNotebook::placeWindow() {
    // Only the first call places the window; later calls keep wherever the user moved it.
    if (firstShowDone_) {
        return;
    }
    firstShowDone_ = true;
    // Widens the client by a tenth with integer division: 500 becomes 550.
    const int width = this->width() + this->width() / 10;
    resize(width, height());
    // The frame size is the window decoration (frame minus client) plus the target client size.
    // This holds whether or not the resize above has taken effect yet.
    const int frameWidth = frameGeometry().width() - geometry().width() + width;
    const int frameHeight = frameGeometry().height() - geometry().height() + height();
    // Centres the frame on the desktop: a 1920-wide desktop and a 560-wide frame give x = 680.
    platform::ApplyPlacement(
        this, platform::WindowPlacement{(platform::DesktopWidth() - frameWidth) / 2,
                                        (platform::DesktopHeight() - frameHeight) / 2, frameWidth,
                                        frameHeight});
}

// Returns SavePreferences' result; okPressed does its own save and ignores that result.
bool PreferencesNotebook::saveToProfile() {
    ProfileStore store;
    return SavePreferences(store, *this);
}

// The stored delay value is multiplied by 100 and used for both delays, so a value of 5 gives 500.
// When the option is off, the help is only detached, and the delay and colour are left as they
// were.
void PreferencesNotebook::applyFlyOverHelp() {
    if (isFlyoverHelp()) {
        flyOver_->setAttached(true);
        flyOver_->setDelays(flyoverDelay() * 100, flyoverDelay() * 100);
        flyOver_->setBackgroundColor(platform::IndexedColor(flyoverColorIndex()));
    } else {
        flyOver_->setAttached(false);
    }
}

QWidget* PreferencesNotebook::messageOwner() {
    // While the notebook is shown its boxes stand over it, not over the window it covers.
    if (isVisible() || !owner_ || !owner_->ownerWindow()) {
        return this;
    }
    return owner_->ownerWindow();
}

// The comparison is exact and case-sensitive, so "*.txt" and "*.TXT" are both kept. A duplicate
// returns false, with a message box unless quiet is set.
bool PreferencesNotebook::addFileFilter(const std::string& filter, bool quiet) {
    const QString text = QString::fromStdString(filter);
    for (int i = 0; i < filtersPage->filters->count(); ++i) {
        if (filtersPage->filters->item(i)->text() == text) {
            if (!quiet) {
                platform::Tell(messageOwner(),
                               QStringLiteral("This filter has already been specified."),
                               platform::MessageButtons::Ok, platform::MessageIcon::Information);
            }
            return false;
        }
    }
    filtersPage->filters->addItem(text);
    return true;
}

// Takes ownership of item in every case: a refused item is deleted when owned goes out of scope. A
// null item means the shortcut is built from the entry fields, with the path checked before the
// name. On success the entries are cleared, including when a ready-made item was passed.
bool PreferencesNotebook::addShortcut(ShortcutItem* item, bool quiet) {
    auto refuse = [&](const char* text, platform::MessageIcon icon) {
        if (!quiet) {
            platform::Tell(messageOwner(), QString::fromUtf8(text), platform::MessageButtons::Ok,
                           icon);
        }
        return false;
    };
    std::unique_ptr<ShortcutItem> owned(item);
    if (!owned) {
        // The typed path is normalised before the duplicate test below, so "/home/u/Mail" typed
        // against a stored "/home/u/Mail/" is refused.
        std::string path = Text(shortcutsPage->path);
        if (!CheckShortcutPath(path)) {
            return refuse("You must specify a valid path for this shortcut ",
                          platform::MessageIcon::Error);
        }
        const std::string name = Text(shortcutsPage->name);
        if (name.empty()) {
            return refuse("You must have a name for this shortcut ", platform::MessageIcon::Error);
        }
        owned = std::make_unique<ShortcutItem>(name, path);
    }
    // Paths are compared as they are: on Linux ~/Mail and ~/mail are two folders.
    for (const Shortcut& existing : shortcuts()) {
        if (existing.path == owned->path()) {
            return refuse("This path is already specified in an existing shortcut.",
                          platform::MessageIcon::None);
        }
    }
    // Released only after every check has passed, so each refusal path above still deletes the
    // item.
    shortcutsPage->shortcuts->addObject(owned.release());
    shortcutsPage->name->clear();
    shortcutsPage->path->clear();
    return true;
}

// Empties both lists and the shortcut entries, so a following load does not meet stale entries as
// duplicates.
void PreferencesNotebook::clearListsForLoading() {
    filtersPage->filters->clear();
    shortcutsPage->shortcuts->deleteAllObjects();
    shortcutsPage->name->clear();
    shortcutsPage->path->clear();
}

void PreferencesNotebook::clearTransportRadios() {
    platform::SetRadioChecked(sendPage->smtp, false);
    platform::SetRadioChecked(sendPage->externalProgram, false);
}

// inTransportSelect_ makes a nested call return, should setting a radio lead back here. Loading is
// skipped for the reason given in the constructor.
void PreferencesNotebook::selectTransport(QRadioButton* clicked) {
    if (inTransportSelect_ || isLoading()) {
        return;
    }
    inTransportSelect_ = true;
    clearTransportRadios();
    platform::SetRadioChecked(clicked, true);
    inTransportSelect_ = false;
}

// Once set, browse() uses this chooser instead of the platform directory dialog; it receives the
// notebook and the start directory.
void PreferencesNotebook::setDirectoryChooser(
    std::function<std::string(QWidget*, const std::string&)> chooser) {
    directoryChooser_ = std::move(chooser);
}

// On cancel the font passed in is left unchanged and false is returned.
bool PreferencesNotebook::runFontDialog(QFont& font, const QString& title) {
    const std::optional<QFont> chosen = platform::ChooseFont({this, title, font});
    if (!chosen) {
        return false;
    }
    font = *chosen;
    return true;
}

// ---------------------------------------------------------------- commands

bool PreferencesNotebook::command(platform::Frame&, const platform::CommandEvent& event) {
    // Every command goes to dispatchCommand, and false is returned whatever the id.
    dispatchCommand(event.id);
    return false;
}

void PreferencesNotebook::keyPressEvent(QKeyEvent* event) {
    // An Enter that no control took (entries, lists and spin boxes pass it on) presses the
    // focused button, or adds what was typed in the entries of a list; else it is Ok's.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QWidget* focus = focusWidget();
    if (enter) {
        if (auto* button = qobject_cast<QPushButton*>(focus)) {
            button->click();
            return;
        }
        // 10186 adds the typed filter. An empty filter entry falls through to the frame's
        // handling.
        if (focus == filtersPage->filter && !filtersPage->filter->text().isEmpty()) {
            dispatchCommand(10186);
            return;
        }
        // 10189 adds a shortcut when either entry holds text, so addShortcut can name the missing
        // path or name.
        if ((focus == shortcutsPage->name || focus == shortcutsPage->path) &&
            (!shortcutsPage->name->text().isEmpty() || !shortcutsPage->path->text().isEmpty())) {
            dispatchCommand(10189);
            return;
        }
    }
    Frame::keyPressEvent(event);
}

// Returning true lets the close go ahead once cancelPressed has hidden the window and reloaded the
// profile.
bool PreferencesNotebook::closeRequested(platform::Frame&) {
    // Closing the window by the system throws the edits away, as Cancel does; the notebook
    // itself lives on, since it is the program's settings object.
    cancelPressed();
    return true;
}

// Help ids are looked up first. Ids that are neither help buttons nor listed in the switch are
// ignored.
void PreferencesNotebook::dispatchCommand(int id) {
    for (const HelpButton& help : kHelpButtons) {
        if (help.button == id) {
            platform::ShowHelpPanel(help.panel);
            return;
        }
    }
    switch (id) {
    case 10173:
        okPressed();
        break;
    case 10174:
        cancelPressed();
        break;
    case 10186:
        addFileFilter(Text(filtersPage->filter), false);
        filtersPage->filter->clear();
        break;
    // Removes the current filter only if it is also selected; deleting a QListWidgetItem takes it
    // out of its list.
    case 10187:
        if (QListWidgetItem* item = filtersPage->filters->currentItem();
            item && item->isSelected()) {
            delete item;
        }
        break;
    case 10189:
        addShortcut(nullptr, false);
        break;
    case 10191:
        browse();
        break;
    case 10190:
        for (platform::ContainerObject* object : shortcutsPage->shortcuts->selectedObjects()) {
            shortcutsPage->shortcuts->deleteObject(object);
        }
        break;
    // These ids each edit one font held by the Fonts page; fontButton finds the font and its
    // button from the id.
    case 10202:
    case 10203:
    case 10204:
    case 10206:
    case 10207:
    case 10221:
    case 10222:
        fontButton(id);
        break;
    case 10223:
        printerFontButton();
        break;
    default:
        break;
    }
}

// Shows and activates the owner's window, if there is one, after the notebook is dismissed.
void PreferencesNotebook::returnToMainWindow() {
    if (owner_ && owner_->ownerWindow()) {
        QWidget* main = owner_->ownerWindow();
        main->show();
        main->activateWindow();
    }
}

void PreferencesNotebook::okPressed() {
    // A command of blanks is no command: the shell would run nothing and report success, and
    // every queued message would count as sent.
    if (isExternalProgSelected() && IsBlankSetting(externalProgText())) {
        notebook_->setCurrentWidget(sendPage);
        platform::Tell(messageOwner(), QString::fromUtf8(kNoExternalProgramText),
                       platform::MessageButtons::Ok, platform::MessageIcon::Warning);
        sendPage->externalProgramPath->setFocus();
        return;
    }
    GeneralPage& general = *generalPage;
    // Each toolbar position radio maps to a code, and the checked one sets locationCode. If none
    // is checked, the previous code stays. An inactive toolbar overrides the position with 5.
    const std::pair<QRadioButton*, int> locations[] = {{general.left, 2},
                                                       {general.right, 3},
                                                       {general.top, 0},
                                                       {general.bottom, 1},
                                                       {general.floating, 4}};
    for (const auto& [radio, code] : locations) {
        if (radio->isChecked()) {
            general.locationCode = code;
        }
    }
    if (!general.toolbarActive->isChecked()) {
        general.locationCode = 5;
    }
    ProfileStore store;
    // The save result is not checked here. The owner is told only after the profile has been
    // written, then fly-over help is applied and the window is dismissed.
    SavePreferences(store, *this);
    if (owner_) {
        owner_->preferencesAccepted();
    }
    applyFlyOverHelp();
    dismiss(0);
    returnToMainWindow();
}

// Reloads the profile over the edited widgets. Pane fonts and the notebook's own font are pushed
// back as well, because fontButton applies them to the owner and the notebook as soon as they are
// chosen.
void PreferencesNotebook::cancelPressed() {
    dismiss(0);
    returnToMainWindow();
    ProfileStore store;
    LoadPreferences(store, *this);
    if (owner_) {
        owner_->setPaneFont(SettingsOwner::Pane::Tree, treePaneFont());
        owner_->setPaneFont(SettingsOwner::Pane::Detail, detailPaneFont());
        owner_->setPaneFont(SettingsOwner::Pane::Message, messagePaneFont());
    }
    setFont(generalFont());
}

// browsePath_ records the result even when it is empty, as after a cancelled dialog, but the path
// entry changes only for a non-empty choice.
void PreferencesNotebook::browse() {
    const std::string start = StartDirectory();
    std::string chosen;
    if (directoryChooser_) {
        chosen = directoryChooser_(this, start);
    } else if (const std::optional<QString> directory = platform::ChooseDirectory(
                   {this, QStringLiteral("Browse"), QString::fromStdString(start)})) {
        chosen = directory->toStdString();
    }
    browsePath_ = chosen;
    if (!chosen.empty()) {
        shortcutsPage->path->setText(QString::fromStdString(chosen));
    }
}

// An id that has no font or no button on the Fonts page does nothing, as does a cancelled dialog.
// The button then shows the chosen font. Ids 10202 to 10204 go to the owner's panes at once, and
// 10222 also becomes the notebook's own font, which Cancel resets from generalFont().
void PreferencesNotebook::fontButton(int id) {
    QFont* font = fontsPage->fontFor(id);
    QPushButton* button = fontsPage->buttonFor(id);
    if (!font || !button || !runFontDialog(*font, button->text())) {
        return;
    }
    button->setFont(*font);
    if (owner_) {
        if (id == 10202) {
            owner_->setPaneFont(SettingsOwner::Pane::Tree, *font);
        } else if (id == 10203) {
            owner_->setPaneFont(SettingsOwner::Pane::Detail, *font);
        } else if (id == 10204) {
            owner_->setPaneFont(SettingsOwner::Pane::Message, *font);
        }
    }
    if (id == 10222) {
        setFont(*font);
    }
}

void PreferencesNotebook::printerFontButton() {
    if (!hasPrinter()) {
        platform::Tell(messageOwner(),
                       QStringLiteral("No printer font can be selected without a printer!"),
                       platform::MessageButtons::Ok, platform::MessageIcon::Warning);
        return;
    }
    // pointSize is kept in tenths of a point, and the integer division drops the fraction: 120
    // opens the dialog at 12, 105 at 10. Anything under 10 opens at 1.
    QFont initial = platform::MakeFont(QString::fromStdString(fontsPage->printerFont.face),
                                       std::max(1, fontsPage->pointSize / 10));
    initial.setBold(fontsPage->printerFont.bold);
    initial.setItalic(fontsPage->printerFont.italic);
    const std::optional<QFont> chosen =
        platform::ChooseFont({this, QStringLiteral("Printer Font"), initial});
    if (!chosen) {
        return;
    }
    fontsPage->printerFont =
        PrinterFont{chosen->family().toStdString(), chosen->bold(), chosen->italic()};
    // Back to tenths, rounded to nearest: 11.25 points gives 112.5 + 0.5 = 113.
    fontsPage->pointSize = static_cast<int>(chosen->pointSizeF() * 10 + 0.5);
    fontsPage->fontSelected = true;
}
