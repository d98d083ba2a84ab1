// The main window's printing commands: printer set-up, page set-up, and printing the current
// message or thread.

#include "app/main_window.h"
#include "app/tree_node.h"
#include "print/print_document.h"
#include "print/print_job.h"
#include "print/print_setup.h"
#include "settings/notebook.h"
#include "store/records.h"

#include <mutex>

void MainWindow::runPrinterSetupWindow() {
    if (g_settings) {
        RunPrinterSetup(this, *g_settings);
    }
}

void MainWindow::showPageSetupWindow() {
    if (g_settings) {
        RunPageSetup(this, *g_settings);
    }
    FocusMainWindow();
}

void MainWindow::printMessage(TreeNode& message) {
    if (!message.isMessage()) {
        return; // nothing to print: the item is off unless a message is selected
    }
    if (RefusedWhilePrinting(this)) {
        return;
    }
    PrintDocument document;
    {
        std::lock_guard lock(g_listGroupsMutex);
        document = MessageDocument(*message.listGroup(), *message.message());
    }
    PrintDocumentJob(this, toolBar(), document);
}

void MainWindow::printThread(TreeNode& node) {
    if (RefusedWhilePrinting(this)) {
        return;
    }
    if (node.isListGroup()) {
        RefuseEntireDigest(this);
        return;
    }
    // A message node prints its whole thread.
    PrintDocument document;
    {
        std::lock_guard lock(g_listGroupsMutex);
        if (node.listGroup() && node.threadGroup()) {
            document = ThreadDocument(*node.listGroup(), *node.threadGroup());
        }
    }
    PrintDocumentJob(this, toolBar(), document);
}
