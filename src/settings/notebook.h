#pragma once
// The preferences notebook: the preferences window and, at the same time, the program's one
// settings object. Every preference lives in a control of one of its eight pages; the
// accessors read the controls, so they are called on the GUI thread only. Background jobs get
// a ReadSettings snapshot (readSettings()) when they start.

#include "platform/container.h"
#include "platform/frame.h"
#include "platform/print_device.h"
#include "settings/read_settings.h"

#include <QFont>
#include <QPoint>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QTabWidget;
namespace platform {
class FlyOverHelp;
}

class SendPage;
class Send2Page;
class IdentityPage;
class FiltersPage;
class ShortcutsPage;
class FontsPage;
class GeneralPage;
class GeneralSortPage;

// What the settings need of the main window, which implements it and hands itself to the
// notebook (setMainWindow) as soon as it exists.
class SettingsOwner {
public:
    enum class Pane { Tree, Detail, Message };
    virtual ~SettingsOwner() = default;
    // The window that owns the notebook's message boxes.
    virtual QWidget* ownerWindow() = 0;
    // The sort keys and Sort-menu check marks follow the settings.
    virtual void applySortSettings(const SortSettings& sort) = 0;
    // After OK: rebuild the shortcut submenu and apply the tool-bar style.
    virtual void preferencesAccepted() = 0;
    // A pane takes a font (a font button, or Cancel giving the saved fonts back).
    virtual void setPaneFont(Pane pane, const QFont& font) = 0;
    // The floating tool bar's position (lower-left, desktop), saved with the settings.
    virtual std::optional<QPoint> toolbarFloatingPosition() = 0;
    virtual void setToolbarFloatingPosition(const QPoint& position) = 0;
};

// A directory shortcut of the Shortcuts page.
class ShortcutItem : public platform::ContainerObject {
public:
    ShortcutItem() = default;
    ShortcutItem(std::string name, std::string path);
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    void setName(std::string name);
    void setPath(std::string path);

private:
    std::string name_;
    std::string path_;
};

// The printer font chosen on the Fonts page.
struct PrinterFont {
    std::string face;
    bool bold = false;
    bool italic = false;
    bool operator==(const PrinterFont&) const = default;
};

class PreferencesNotebook : public platform::Frame,
                            private platform::CommandHandler,
                            private platform::CloseHandler {
    Q_OBJECT
public:
    static constexpr int kFrameId = 10009;

    // Builds the pages and loads every preference from the profile (on a first run it sets
    // and saves the first-run values). The frame stays hidden.
    PreferencesNotebook();
    ~PreferencesNotebook() override;

    void setMainWindow(SettingsOwner* owner);
    SettingsOwner* mainWindow() const { return owner_; }

    // ---- accessors (GUI thread) ----
    bool isSmtpSelected() const;
    std::string serverText() const;
    std::string portText() const;
    bool isSendImmediately() const;
    bool isServerBugFix() const;
    bool isExternalProgSelected() const;
    std::string externalProgText() const;
    bool isWysiwigWrap() const;
    bool isReflowAtSend() const;
    int reflowColumn() const;
    bool isSaveCopy() const;
    std::string saveCopyFolder() const;
    bool isAppendCopy() const;
    std::string appendCopyFile() const;
    bool isSendCopy() const;
    std::string sendCopyAddress() const;
    std::string fromNameText() const;
    std::string fromEmailText() const;
    std::string replyToNameText() const;
    std::string replyToEmailText() const;
    QFont buttonFont() const;
    QFont generalFont() const;
    QFont treePaneFont() const;
    QFont detailPaneFont() const;
    QFont messagePaneFont() const;
    QFont messageWindowFont() const;
    QFont composeWindowFont() const;
    bool isToolbarIconsOnly() const;
    bool isToolbarIconsAndText() const;
    bool isToolbarTextOnly() const;
    bool isSmallIcons() const;
    bool isFlyoverHelp() const;
    int flyoverDelay() const;
    int flyoverColorIndex() const;
    int toolbarLocation() const;
    bool isConfirmCloseSend() const;
    bool isConfirmClose() const;
    int printTabWidth() const;
    bool isOpenAtDigestLevel() const;
    bool isOpenAtThreadLevel() const;
    bool isOpenAtDetailLevel() const;
    int expirationDays() const;
    int cacheBlocks() const;
    std::vector<std::string> fileFilters() const;
    std::vector<Shortcut> shortcuts() const;
    platform::Container& shortcutContainer();
    SortSettings sortSettings() const;
    // Everything a background job needs, as plain values.
    ReadSettings readSettings() const;
    // The mail settings, as plain values.
    SendSettings sendSettings() const;

    // ---- printer ----
    const platform::PrinterSetup& printerSetup() const;
    void setPrinterSetup(const platform::PrinterSetup& setup);
    // Whether there is something to print on: a printer that exists, or an output file (the
    // print commands are enabled only then).
    bool hasPrinter() const;
    const PrinterFont& printerFont() const;
    int printerPointSize() const; // tenths of a point
    bool isPrinterFontSelected() const;

    // ---- operations ----
    void placeWindow();
    bool saveToProfile();
    void applyFlyOverHelp();
    void setupDefaultPrinter();
    // Adds a filter unless it is listed already (then, unless quiet, says so); true if added.
    bool addFileFilter(const std::string& filter, bool quiet);
    // Adds a shortcut: `item` (owned by the notebook from then on) or, when null, one made of
    // the Shortcuts page's entries; unless quiet, refusals are told in message boxes.
    bool addShortcut(ShortcutItem* item, bool quiet);
    bool isLoading() const { return loading_; }
    void setLoading(bool loading) { loading_ = loading; }
    void clearTransportRadios();
    void clearListsForLoading();
    void dispatchCommand(int id);
    // Runs the font dialog for one of the notebook's fonts; true when a font was chosen.
    bool runFontDialog(QFont& font, const QString& title);
    // The directory the Browse button found last.
    const std::string& browsePath() const { return browsePath_; }
    // Replaces the directory dialog of the Browse button (start directory in, chosen
    // directory or "" out).
    void setDirectoryChooser(std::function<std::string(QWidget*, const std::string&)> chooser);

    platform::FlyOverHelp* flyOverHelp() const { return flyOver_; }
    QTabWidget* notebook() const { return notebook_; }

    // The pages, in tab order, for the profile code and for tests.
    SendPage* sendPage;
    Send2Page* send2Page;
    IdentityPage* identityPage;
    FiltersPage* filtersPage;
    ShortcutsPage* shortcutsPage;
    FontsPage* fontsPage;
    GeneralPage* generalPage;
    GeneralSortPage* generalSortPage;

protected:
    // Enter presses the focused push button; in an entry of the Filters or Shortcuts page that
    // holds text, the page's Add button (what was typed is not dropped); anywhere else Ok.
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool command(platform::Frame& frame, const platform::CommandEvent& event) override;
    bool closeRequested(platform::Frame& frame) override;
    void okPressed();
    void cancelPressed();
    void browse();
    void fontButton(int id);
    void printerFontButton();
    void selectTransport(class QRadioButton* clicked);

public:
    // The owner of the notebook's message boxes: the notebook while it is shown, else the main
    // window.
    QWidget* messageOwner();

private:
    void returnToMainWindow();

    SettingsOwner* owner_ = nullptr;
    QTabWidget* notebook_;
    std::string browsePath_;
    bool loading_ = false;
    bool inTransportSelect_ = false;
    bool firstShowDone_ = false;
    platform::FlyOverHelp* flyOver_;
    std::function<std::string(QWidget*, const std::string&)> directoryChooser_;
    // The printer name last looked up, and whether it exists.
    mutable std::optional<std::pair<std::string, bool>> knownPrinter_;
};

// The program's settings object; null until main has built it and after exit deleted it.
extern PreferencesNotebook* g_settings;

// True when `path` names an existing directory; the path then ends with "/".
bool CheckShortcutPath(std::string& path);
