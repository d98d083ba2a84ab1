/*
 * Gives the secondary windows a shared look and behaviour. Both fonts fall back to "Helv" 8 points
 * while no settings object exists, and fly-over help takes its delay and colour from the settings.
 * LayOutFramedList places a titled frame box, a list and a button canvas on the client's cell
 * grid, then ends with SizeAndCentre, so all cells and widths are in place before the size is
 * read. ShowModallyOverOwner keeps a frame in the open-window list only while its modal loop runs,
 * then brings the owner back.
 */
#include "windows/window_support.h"

#include "platform/canvas.h"
#include "platform/controls.h"
#include "platform/flyover.h"
#include "platform/frame.h"
#include "platform/geometry.h"
#include "settings/notebook.h"
#include "windows/child_windows.h"

#include <QPointer>
#include <QPushButton>

#include <algorithm>

QFont GeneralFont() {
    return g_settings ? g_settings->generalFont() : platform::MakeFont(QStringLiteral("Helv"), 8);
}

QFont ButtonFont() {
    return g_settings ? g_settings->buttonFont() : platform::MakeFont(QStringLiteral("Helv"), 8);
}

platform::FlyOverHelp* MakeFlyOverHelp(platform::Frame* frame) {
    // Without settings, or with fly-over help switched off, the object keeps the values it was
    // built with and stays detached.
    auto* flyOver = new platform::FlyOverHelp(frame, 100, 3000);
    if (g_settings && g_settings->isFlyoverHelp()) {
        // The setting is multiplied by 100 and used for both delays: a setting of 5 gives 500 and
        // 500.
        const int delay = g_settings->flyoverDelay() * 100;
        flyOver->setDelays(delay, delay);
        flyOver->setBackgroundColor(platform::IndexedColor(g_settings->flyoverColorIndex()));
        flyOver->setAttached(true);
    }
    return flyOver;
}

void SizeAndCentre(platform::Frame* frame, QWidget* client) {
    const QSize minimum = client->minimumSizeHint();
    // Integer division drops the remainder: a 250 by 93 minimum gives a 275 by 102 frame.
    const int width = minimum.width() + minimum.width() / 10;
    const int height = minimum.height() + minimum.height() / 10;
    frame->resize(width, height);
    platform::ApplyPlacement(
        frame, platform::WindowPlacement{(platform::DesktopWidth() - width) / 2,
                                         (platform::DesktopHeight() - height) / 2, width, height});
}

void LayOutFramedList(platform::Frame* frame, platform::MultiCellCanvas* client, QWidget* frameBox,
                      QWidget* list, platform::MultiCellCanvas* buttonCanvas, int listWidthChars,
                      const std::vector<std::pair<QPushButton*, int>>& buttonColumns) {
    frame->setFont(GeneralFont());
    frameBox->setFont(GeneralFont());
    const QFontMetrics metrics(GeneralFont());
    client->addToCell(frameBox, 2, 2, 5, 5);
    client->addToCell(list, 3, 4, 3);
    client->addToCell(buttonCanvas, 3, 8, 3);
    // Room for the frame's title above the list and its edges around it.
    client->setRowHeight(3, metrics.height(), false);
    client->setRowHeight(4, 12 * metrics.height(), true);
    for (int column : {3, 4}) {
        client->setDefaultColumnWidth(column, true);
    }
    // Only column 5 carries the list's width in characters; columns 3 and 4 take their default
    // widths, and the list spans all three.
    client->setColumnWidth(5, listWidthChars * metrics.averageCharWidth(), true);
    client->setDefaultColumnWidth(7, false);
    client->setDefaultRowHeight(9, false);
    int lastColumn = 0;
    for (const auto& [button, column] : buttonColumns) {
        button->setFont(ButtonFont());
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        buttonCanvas->addToCell(button, column, 1);
        lastColumn = std::max(lastColumn, column);
    }
    // Columns are counted from 1 up to the highest column given, so buttons in columns 1, 3 and 5
    // size columns 1 to 5, the empty ones included.
    for (int column = 1; column <= lastColumn; ++column) {
        buttonCanvas->setDefaultColumnWidth(column, true);
    }
    // Sizing comes last so that the minimum size hint it reads is taken with every cell and width
    // set above.
    SizeAndCentre(frame, client);
}

int ShowModallyOverOwner(platform::Frame& frame, QWidget* owner) {
    RegisterChildWindow(&frame);
    // A guarded pointer: if the frame is deleted while it is shown, data() gives null after the
    // modal loop instead of a dangling address, and that null is what gets unregistered.
    const QPointer<platform::Frame> shown(&frame);
    const int result = frame.showModally(platform::Frame::Modality::Owner);
    UnregisterChildWindow(shown.data());
    // A null owner is accepted; then no window is brought forward.
    if (owner) {
        owner->activateWindow();
        owner->raise();
    }
    return result;
}
