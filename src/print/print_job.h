#pragma once
// Printing a document: one message or a whole thread, or a message being written, on the
// printer (or into the PDF file) of the printer set-up, through the print engine.
//
// A caller builds the document from the store while it holds g_listGroupsMutex (see
// print_document.h), then prints it:
//
//   if (RefusedWhilePrinting(window)) return;
//   PrintDocumentJob(window, mainToolBar, document);
//
// The job runs on the GUI thread, with the wait pointer. While it runs g_printing is set and
// the main window's Print button is disabled; both come back on every path. A failure is shown
// in a box: "Printer error[" code "]" text ", printing aborted!", and below it the reason the
// system gave ("/home/ann/out.pdf: Permission denied").

#include "platform/print_device.h"
#include "print/line_source.h"
#include "print/print_engine.h"

#include <QFont>

#include <optional>

class PreferencesNotebook;
class QWidget;
namespace platform {
class ToolBar;
}

// The main window's Print tool-bar button.
inline constexpr int kPrintButtonId = 10032;

// What a job takes of the settings, as values.
struct PrintJobSettings {
    platform::PrinterSetup setup;
    bool hasPrinter = false; // without one the job fails with kPrintErrNoDevice
    QFont font;              // the printer font
    int tabSize = 8;
};

// The settings' printer set-up, printer font (monospace 10 points until one is chosen) and
// print tab size.
PrintJobSettings PrintJobSettingsFrom(const PreferencesNotebook& settings);

// While a job runs: shows "A file is already being printed. ..." over `owner` and returns true.
bool RefusedWhilePrinting(QWidget* owner);
// Shows "You cannot print an entire digest!" over `owner`.
void RefuseEntireDigest(QWidget* owner);

// Prints the document: refused (nothing returned) while another job runs; else 0 when it was
// printed or the PRINTERR code of its failure, which has been shown. `toolBar`, when given,
// holds the Print button to disable meanwhile. The second form takes the settings of
// g_settings.
std::optional<PRINTERR> PrintDocumentJob(QWidget* owner, platform::ToolBar* toolBar,
                                         const PrintDocument& document,
                                         const PrintJobSettings& settings);
std::optional<PRINTERR> PrintDocumentJob(QWidget* owner, platform::ToolBar* toolBar,
                                         const PrintDocument& document);

// The text of the failure box for a code, and the reason the system gave, when it gave one, in
// a paragraph of its own.
std::string PrintFailureText(PRINTERR code, const std::string& reason = std::string());
