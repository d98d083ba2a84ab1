#include "print/print_setup.h"

#include "platform/dialogs.h"
#include "settings/notebook.h"

#include <cstdio>
#include <optional>

namespace {

// The dialogs report no reason of their own for a cancel: the code is always 0.
constexpr int kCancelledCode = 0;

bool Store(PreferencesNotebook& settings, const std::optional<platform::PrinterSetup>& chosen,
           const char* dialogName) {
    if (!chosen) {
        std::fprintf(stderr, "Error from %s: %d\n", dialogName, kCancelledCode);
        std::fflush(stderr);
        return false;
    }
    settings.setPrinterSetup(*chosen);
    // Saved now, so that the choice outlives a Cancel of the preferences, which reloads them.
    settings.saveToProfile();
    return true;
}

} // namespace

bool RunPrinterSetup(QWidget* owner, PreferencesNotebook& settings) {
    return Store(settings, platform::ChoosePrinter({owner, settings.printerSetup()}), "PrintDlg");
}

bool RunPageSetup(QWidget* owner, PreferencesNotebook& settings) {
    const platform::PrinterSetup current = settings.printerSetup();
    std::optional<platform::PrinterSetup> chosen = platform::ChoosePageSetup({owner, current});
    if (chosen) {
        // The page dialog chooses the paper and the margins, not the printer.
        chosen->printerName = current.printerName;
        chosen->outputFile = current.outputFile;
    }
    return Store(settings, chosen, "PageSetupDlg");
}
