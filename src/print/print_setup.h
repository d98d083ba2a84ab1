#pragma once
// Printer set-up and page set-up: the print dialog and the page dialog, each run on the
// settings' printer set-up. On OK the choice becomes the settings' set-up, used by every later
// print, and is saved at once. A cancelled dialog writes "Error from PrintDlg: 0" or
// "Error from PageSetupDlg: 0" to the error stream and leaves the set-up as it was.

class PreferencesNotebook;
class QWidget;

// Each returns true when the user chose (OK).
bool RunPrinterSetup(QWidget* owner, PreferencesNotebook& settings);
bool RunPageSetup(QWidget* owner, PreferencesNotebook& settings);
