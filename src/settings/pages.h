#pragma once
// The eight pages of the preferences notebook. Each page is a multi-cell canvas whose controls
// are the settings themselves; the notebook's accessors and the profile code reach them
// through the public members.

#include "platform/canvas.h"
#include "platform/print_device.h"
#include "settings/notebook.h"

#include <QFont>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace platform {
class Container;
class NumericSpinButton;
class SplitCanvas;
} // namespace platform

// What every page shares: its frame (pale gray, the stored fonts) and its button canvas with
// OK, Cancel and the page's Help button.
class PreferencesPage : public platform::MultiCellCanvas {
    Q_OBJECT
public:
    PreferencesPage(int id, PreferencesNotebook* notebook);

    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* helpButton = nullptr;

protected:
    // Controls made in the page's fonts and put into a cell of `canvas` (the page by default).
    QLabel* label(const char* text, int column, int row, int columns = 1,
                  platform::MultiCellCanvas* canvas = nullptr);
    QGroupBox* groupBox(int id, const char* title, int column, int row, int columns, int rows,
                        platform::MultiCellCanvas* canvas = nullptr);
    QRadioButton* radio(int id, const char* text, int column, int row, int columns = 1,
                        platform::MultiCellCanvas* canvas = nullptr);
    QCheckBox* checkBox(int id, const char* text, int column, int row, int columns = 1,
                        platform::MultiCellCanvas* canvas = nullptr);
    QLineEdit* entry(int id, int column, int row, int columns = 1, int maxLength = 0);
    QPushButton* pushButton(int id, const char* text, int column, int row, int columns = 1,
                            int rows = 1);
    platform::NumericSpinButton* spin(int id, int minimum, int maximum, int digits, int value,
                                      int column, int row, platform::MultiCellCanvas* canvas,
                                      const QFont& font);
    platform::MultiCellCanvas* subCanvas(int id, int column, int row, int columns, int rows);
    // The OK / Cancel / Help canvas (id 10172) at a cell of the page.
    void buttonCanvas(int helpId, int column, int row, int columns, int rows);

    PreferencesNotebook* notebook_;
    QFont generalFont_;
    QFont buttonFont_;
    QFont composeFont_;
};

class SendPage : public PreferencesPage {
    Q_OBJECT
public:
    explicit SendPage(PreferencesNotebook* notebook);
    QRadioButton* smtp;
    QLineEdit* server;
    QLineEdit* port;
    QCheckBox* sendImmediately;
    QCheckBox* serverBugFix;
    QRadioButton* externalProgram;
    QLineEdit* externalProgramPath;
};

class Send2Page : public PreferencesPage {
    Q_OBJECT
public:
    explicit Send2Page(PreferencesNotebook* notebook);
    QCheckBox* wrapText;
    QRadioButton* wysiwig;
    QRadioButton* reflowAtSend;
    platform::NumericSpinButton* reflowColumn;
    QCheckBox* saveCopy;
    QCheckBox* appendCopy;
    QLineEdit* appendCopyFile;
    QLineEdit* saveCopyFolder;
    QCheckBox* sendCopy;
    QLineEdit* sendCopyAddress;
};

class IdentityPage : public PreferencesPage {
    Q_OBJECT
public:
    explicit IdentityPage(PreferencesNotebook* notebook);
    QLineEdit* fromName;
    QLineEdit* fromEmail;
    QLineEdit* replyToName;
    QLineEdit* replyToEmail;
};

class FiltersPage : public PreferencesPage {
    Q_OBJECT
public:
    explicit FiltersPage(PreferencesNotebook* notebook);
    QLineEdit* filter;
    QListWidget* filters;
    QPushButton* add;
    QPushButton* remove;
};

class ShortcutsPage : public PreferencesPage {
    Q_OBJECT
public:
    explicit ShortcutsPage(PreferencesNotebook* notebook);
    QLineEdit* name;
    QLineEdit* path;
    platform::SplitCanvas* frame;
    platform::Container* shortcuts;
    QPushButton* add;
    QPushButton* browse;
    QPushButton* remove;
};

class FontsPage : public PreferencesPage {
    Q_OBJECT
public:
    explicit FontsPage(PreferencesNotebook* notebook);
    // Shows each font on its button.
    void showFonts();
    QPushButton* buttonFor(int id) const;
    QFont* fontFor(int id);

    QFont treeFont;
    QFont detailFont;
    QFont messageFont;
    QPushButton* treeButton;
    QPushButton* detailButton;
    QPushButton* messageButton;
    QFont messageWindowFont;
    QFont composeWindowFont;
    QPushButton* messageWindowButton;
    QPushButton* composeWindowButton;
    QFont buttonsFont;
    QFont generalFont;
    QPushButton* buttonFontButton;
    QPushButton* generalFontButton;
    // The printer and page set-up, the printer font and its size in tenths of a point.
    platform::PrinterSetup printer;
    PrinterFont printerFont;
    int pointSize = 100;
    bool fontSelected = false;
    QToolButton* printerFontButton;
};

class GeneralPage : public PreferencesPage {
    Q_OBJECT
public:
    explicit GeneralPage(PreferencesNotebook* notebook);
    QRadioButton* iconsOnly;
    QRadioButton* iconsAndText;
    QRadioButton* textOnly;
    QCheckBox* smallIcons;
    QCheckBox* flyoverHelp;
    platform::NumericSpinButton* flyoverDelay;
    QComboBox* flyoverColor;
    QCheckBox* toolbarActive;
    QRadioButton* left;
    QRadioButton* right;
    QRadioButton* top;
    QRadioButton* bottom;
    QRadioButton* floating;
    int locationCode = 0; // 0 top, 1 bottom, 2 left, 3 right, 4 floating, 5 none
    QCheckBox* confirmClosePrint;
    QCheckBox* confirmCloseSend;
    QCheckBox* confirmClose;
    platform::NumericSpinButton* printTabSize;
    QRadioButton* digestLevel;
    QRadioButton* threadLevel;
    QRadioButton* detailLevel;
};

class GeneralSortPage : public PreferencesPage {
    Q_OBJECT
public:
    explicit GeneralSortPage(PreferencesNotebook* notebook);
    QRadioButton* primaryDate;
    QRadioButton* primarySender;
    QRadioButton* primarySubject;
    QCheckBox* primaryDescending;
    QRadioButton* secondaryDate;
    QRadioButton* secondarySender;
    QCheckBox* secondaryDescending;
    platform::NumericSpinButton* expiration;
    platform::NumericSpinButton* cacheSize;
};
