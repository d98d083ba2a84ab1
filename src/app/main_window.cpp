// The main window: construction, the status row and error log, the enable sets, the settings'
// owner and the job starters. The tree is in main_window_tree.cpp, the commands in
// main_window_commands.cpp.

#include "app/main_window.h"

#include "app/command_line.h"
#include "app/jobs.h"
#include "app/tree_node.h"
#include "compose/spool.h"
#include "windows/error_log.h"

#include "platform/canvas.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/flyover.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "resources/resources.h"
#include "settings/layouts.h"
#include "settings/profile_store.h"
#include "store/file_scan.h"
#include "store/sorting.h"
#include "support/sender_display.h"
#include "windows/directory_dialog.h"
#include "windows/mail_text.h"
#include "windows/mail_text_edit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QToolButton>

MainWindow* g_mainWindow = nullptr;

namespace {

// What the status line says after an error was logged, until the error log is looked at.
constexpr const char* kCheckErrorLog = "ERROR:  Check error log";

// The ids of the controls, as the resources name them.
constexpr int kClientCanvasId = 10233;
constexpr int kSplitCanvasDefaultId = 32776;
constexpr int kThreadPositionId = 10236;
constexpr int kStatusLineId = 10237;
constexpr int kQueuedCountId = 10238;
constexpr int kStatusButtonId = 10239;
constexpr int kTreePaneId = 10014;
constexpr int kDetailSplitId = 10002;
constexpr int kDetailListId = 10015;
constexpr int kMessagePaneId = 10011;
constexpr int kLampSize = 19;

// Accelerator keys that the containers need for themselves go to their key handler instead.
bool IsContainerKey(const char* keys) {
    const QString text = QString::fromLatin1(keys);
    return text == QLatin1String("Return") || text == QLatin1String("Left") ||
           text == QLatin1String("Right");
}

const TreeNode& NodeOf(const platform::ContainerObject& object) {
    return static_cast<const TreeNode&>(object);
}

QFont HelvFont() {
    return platform::MakeFont(QStringLiteral("Helv"), 8);
}

} // namespace

// ---------------------------------------------------------------- construction

MainWindow::MainWindow(const AppPaths& paths)
    : Frame(kFrameId), paths_(paths), treePane_(new platform::Container(kTreePaneId)),
      detailList_(new platform::Container(kDetailListId)), treeCursor_(*treePane_),
      detailCursor_(*detailList_), directoryChooser_(ChooseDirectoryWithDialog) {
    // The window starts with the green lamp: nothing has been logged yet.
    g_highestLogLevel = 0;
    buildStatusRow();
    closeHandlers().attach(this);
    buildToolBar();
    setMenuBarFromResource(kFrameId);
    for (const resources::AcceleratorEntry& entry : resources::FindAcceleratorTable(kFrameId)) {
        if (!IsContainerKey(entry.keys)) {
            addAccelerator(QKeySequence(QString::fromLatin1(entry.keys)), entry.command);
        }
    }
    buildPanes();
    commandHandlers().attach(this);
    helpHandlers().attach(this);
    setClient(clientCanvas_);

    ProfileStore store;
    LoadMainWindowLayout(store, MainWindowLayout{this, treePane_, detailList_, messagePane_,
                                                 paneSplit_, detailSplit_, 1});
    std::optional<int> storedSplitBar;
    if (store.profile().contains("DigSumSplitDtlSplitOffset")) {
        storedSplitBar = detailList_->splitBarPosition(1); // as the layout placed it
    }
    fitDetailColumns(storedSplitBar);
    logStatus(0, "");
    // Nothing is selected yet: nothing to print, printer or not.
    enableForNoSelection();
    if (g_settings) {
        g_settings->setMainWindow(this);
        applySortSettings(g_settings->sortSettings());
    }
    SetStoreReporter(this);
    g_outboxOwner = this;
    g_messageWindowOwner = this;
    // Counted once the error log can be written: a message that a killed sender left is queued
    // again as it is counted, and the log says so.
    showQueuedCount();
}

MainWindow::~MainWindow() {
    if (g_settings) {
        platform::StopOtherThreads();
        // The notebook is a child of this window; it goes before the window's members.
        delete g_settings;
        g_settings = nullptr;
    }
    SetStoreReporter(nullptr);
    OutboxOwner* self = this;
    g_outboxOwner.compare_exchange_strong(self, nullptr);
    if (g_messageWindowOwner == this) {
        g_messageWindowOwner = nullptr;
    }
    if (g_mainWindow == this) {
        g_mainWindow = nullptr;
    }
    g_detailListNode = nullptr;
    // The detail list only shows nodes the tree pane owns: empty it first.
    detailList_->removeAllObjects();
    treePane_->deleteAllObjects();
}

void MainWindow::showEvent(QShowEvent* event) {
    Frame::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        focusTreePane();
    }
}

void MainWindow::focusTreePane() {
    activateWindow();
    treePane_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::buildStatusRow() {
    clientCanvas_ = new platform::MultiCellCanvas(kClientCanvasId, this);
    paneSplit_ = new platform::SplitCanvas(kSplitCanvasDefaultId, clientCanvas_);
    statusSplit_ = new platform::SplitCanvas(kSplitCanvasDefaultId, clientCanvas_);
    auto makeText = [this](int id) {
        auto* text = platform::CreateControl<QLabel>(id, statusSplit_);
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        text->setTextFormat(Qt::PlainText); // file names and mail texts are never markup
        text->setFont(HelvFont());
        text->setMinimumWidth(1);
        return text;
    };
    threadPositionText_ = makeText(kThreadPositionId);
    statusLine_ = makeText(kStatusLineId);

    statusButton_ = platform::CreateControl<QToolButton>(kStatusButtonId, clientCanvas_);
    statusButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    statusButton_->setAutoRaise(true);
    statusButton_->setIconSize(QSize(kLampSize, kLampSize));
    statusButton_->setFixedSize(kLampSize + 4, kLampSize + 4);
    statusButton_->setToolTip(QString());
    connectButton(statusButton_);
    setLamp(kLampGreen);

    queuedCountText_ = makeText(kQueuedCountId);

    flyOver_ = new platform::FlyOverHelp(this, 100, 3000);
    if (g_settings && g_settings->isFlyoverHelp()) {
        flyOver_->setAttached(true);
        flyOver_->setDelays(g_settings->flyoverDelay() * 100, g_settings->flyoverDelay() * 100);
        flyOver_->setBackgroundColor(platform::IndexedColor(g_settings->flyoverColorIndex()));
    }

    clientCanvas_->addToCell(paneSplit_, 1, 1, 5, 1);
    clientCanvas_->addToCell(statusSplit_, 1, 2, 4, 1);
    platform::SetBackgroundColor(statusSplit_, platform::IndexedColor(platform::kPaleGray));
    statusSplit_->setOrientation(platform::SplitCanvas::Orientation::SideBySide);
    statusSplit_->addChild(threadPositionText_, 25);
    statusSplit_->addChild(statusLine_, 38);
    statusSplit_->addChild(queuedCountText_, 37);
    for (int column = 1; column <= 4; ++column) {
        clientCanvas_->setDefaultColumnWidth(column, true);
    }
    clientCanvas_->setDefaultRowHeight(1, true);
    clientCanvas_->addToCell(statusButton_, 5, 2);
    clientCanvas_->setColumnWidth(5, 2 * platform::MultiCellCanvas::kDefaultCellWidth + 4);
    const int rowHeight = std::max(QFontMetrics(HelvFont()).height() + 8, statusButton_->height());
    clientCanvas_->setRowHeight(2, rowHeight);
    statusSplit_->setFixedHeight(rowHeight);
}

void MainWindow::buildToolBar() {
    platform::ToolBar* bar = toolBar();
    platform::SetControlId(bar, 10012);
    bar->setFont(g_settings ? g_settings->buttonFont() : HelvFont());
    bar->addButtonsFromResource(kFrameId);
    for (int id : {10025, 10026, 10027, 10028, 10029, 10030, 10031, 10032, 10033}) {
        bar->enableButton(id, false);
    }
    const int location = g_settings ? g_settings->toolbarLocation() : platform::ToolBar::Top;
    bar->setLocation(location);
    if (location == platform::ToolBar::Floating) {
        try {
            platform::Profile profile;
            bar->setFloatingPosition(
                QPoint(profile.readInteger("ToolbarX"), profile.readInteger("ToolbarY")));
        } catch (const platform::ProfileError&) {
            // No saved position: the tool bar floats where the toolkit puts it.
        }
    }
    applyToolbarStyle();
}

void MainWindow::buildPanes() {
    treePane_->setParent(paneSplit_);
    treePane_->setView(platform::Container::View::Tree);
    treePane_->setOwnsObjects(true);
    treePane_->setSelectionPolicy(platform::Container::SelectionPolicy::Single);
    treePane_->setFocusSelects(true);
    treePane_->setIconSize(QSize(16, 16));
    paneSplit_->addChild(treePane_, 40);

    detailSplit_ = new platform::SplitCanvas(kDetailSplitId, paneSplit_,
                                             platform::SplitCanvas::Orientation::Stacked);
    detailSplit_->setSplitBarThickness(2);
    paneSplit_->addChild(detailSplit_, 60);
    detailList_->setParent(detailSplit_);
    detailList_->setSelectionPolicy(platform::Container::SelectionPolicy::Extended);
    detailList_->setIconSize(QSize(16, 16));
    detailSplit_->addChild(detailList_, 35);
    messagePane_ = platform::CreateControl<MailTextEdit>(kMessagePaneId, detailSplit_);
    messagePane_->setReadOnly(true);
    messagePane_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    messagePane_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    detailSplit_->addChild(messagePane_, 65);
    paneSplit_->setSplitBarThickness(2);

    platform::AttachKeyHandler(treePane_, this);
    platform::AttachKeyHandler(detailList_, this);

    detailList_->addColumn({QStringLiteral("Date/Time"),
                            [](const platform::ContainerObject& object) {
                                return MailText(NodeOf(object).dateText());
                            },
                            0, true});
    detailList_->addColumn({QStringLiteral("GMT"),
                            [](const platform::ContainerObject& object) {
                                const TreeNode& node = NodeOf(object);
                                return node.isMessage() ? QString::number(node.zone()) : QString();
                            },
                            0, false});
    detailList_->addColumn({QStringLiteral("From"),
                            [](const platform::ContainerObject& object) {
                                return MailText(SenderForDisplay(NodeOf(object).from()));
                            },
                            0, false});
    detailList_->setView(platform::Container::View::Details);
}

void MainWindow::fitDetailColumns(std::optional<int> storedSplitBar) {
    // The date and zone columns are as wide as their widest texts. A layout saved with Save
    // Window info keeps only the split bar after the zone column: where it stands further
    // right, the zone column reaches it; never does it cut the date or the zone.
    const QFontMetrics metrics(detailList_->font());
    const int padding = metrics.averageCharWidth() * 3;
    const int dateWidth = metrics.horizontalAdvance(QStringLiteral("Wed, 30 Sep 2026")) +
                          detailList_->iconSize().width() + 2 * padding;
    const int zoneWidth = metrics.horizontalAdvance(QStringLiteral("GMT -1000")) + padding;
    detailList_->header()->resizeSection(0, dateWidth);
    detailList_->setSplitBar(1, std::max(dateWidth + zoneWidth, storedSplitBar.value_or(0)));
}

// ---------------------------------------------------------------- status row and error log

void MainWindow::postToWindow(std::function<void()> work) {
    if (platform::IsGuiThread()) {
        work();
        return;
    }
    // Queued to this window: dropped if the window is gone before it runs.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void MainWindow::setLamp(int bitmap) {
    lamp_ = bitmap;
    statusButton_->setIcon(QIcon(platform::LoadBitmap(bitmap, kLampSize)));
}

void MainWindow::logStatus(int level, const std::string& text) {
    if (level < 0) {
        if (const int lamp = LampAfterLogging(level)) {
            postToWindow([this, lamp] { setLamp(lamp); });
        }
        // The errors have been seen: their reminder leaves the status line with the red.
        {
            std::lock_guard lock(statusMutex_);
            if (pendingStatus_ != kCheckErrorLog) {
                return;
            }
            pendingStatus_.clear();
            if (statusQueued_) {
                return;
            }
            statusQueued_ = true;
        }
        postToWindow([this] { flushStatusText(); });
        return;
    }
    if (level > 0) {
        if (const int lamp = LampAfterLogging(level)) {
            postToWindow([this, lamp] { setLamp(lamp); });
        }
        AppendErrorLog(paths_.outboxDirectory(), paths_.errorLogFile(), level, text);
    }
    {
        std::lock_guard lock(statusMutex_);
        pendingStatus_ = level == 0 ? text : std::string(kCheckErrorLog);
        if (statusQueued_) {
            return;
        }
        statusQueued_ = true;
    }
    postToWindow([this] { flushStatusText(); });
}

void MainWindow::flushStatusText() {
    std::string text;
    {
        std::lock_guard lock(statusMutex_);
        text = pendingStatus_;
        statusQueued_ = false;
    }
    statusLine_->setText(MailText(text));
}

void MainWindow::showWarning(const std::string& text) {
    const QString message = MailText(text);
    // Always queued: the store warns while it holds its locks, which the GUI thread may need
    // while a message box runs its loop.
    QMetaObject::invokeMethod(
        this,
        [message] {
            platform::ShowMessageBox(nullptr, message, QStringLiteral("Warning"),
                                     platform::MessageButtons::Ok, platform::MessageIcon::Warning);
        },
        Qt::QueuedConnection);
}

void MainWindow::setExpiryCommandEnabled(bool enabled) {
    postToWindow([this, enabled] { enableMenuItem(10406, enabled); });
}

void MainWindow::showQueuedCount() {
    queuedCountText_->setText(
        QStringLiteral(" %1 messages queued").arg(CountQueuedFiles(paths_.outboxDirectory())));
}

void MainWindow::queuedCountChanged() {
    postToWindow([this] { showQueuedCount(); });
}

void MainWindow::showThreadPosition(int total, int count) {
    threadPositionText_->setText(QStringLiteral(" %1/%2 msgs (thread)").arg(count).arg(total));
}

QString MainWindow::statusText() const {
    return statusLine_->text();
}

QString MainWindow::threadPositionText() const {
    return threadPositionText_->text();
}

QString MainWindow::queuedCountText() const {
    return queuedCountText_->text();
}

// ---------------------------------------------------------------- enable sets

namespace {

enum class NodeKindColumn { ListGroup, Thread, Message };

struct EnableRow {
    std::vector<int> ids;
    bool menu;                       // menu items, else tool-bar buttons
    char listGroup, thread, message; // 'E' enabled, 'D' disabled, 'P' with a printer
};

const std::vector<EnableRow>& EnableTable() {
    static const std::vector<EnableRow> table = {
        {{10025, 10026, 10027}, false, 'E', 'E', 'E'},
        {{10028, 10029, 10030, 10031}, false, 'D', 'D', 'E'},
        // The Print button prints what the print items print: the message, or the thread of a
        // thread node; a mailing list is refused as a whole.
        {{10032}, false, 'D', 'P', 'P'},
        {{10033}, false, 'D', 'E', 'E'},
        {{10301, 10302, 10303}, true, 'D', 'P', 'P'},
        // Print current message: only a message is one.
        {{10116}, true, 'D', 'D', 'P'},
        {{10096, 10097, 10098, 10099, 10100, 10101}, true, 'D', 'D', 'E'},
        {{10104, 10105, 10106, 10107, 10111, 10112, 10113, 10114, 10115, 10400, 10401},
         true,
         'D',
         'E',
         'E'},
        {{10119}, true, 'E', 'E', 'E'},
        {{10121, 10123, 10124, 10125}, true, 'D', 'E', 'E'},
    };
    return table;
}

void ApplyEnableSet(MainWindow& window, NodeKindColumn kind) {
    const bool printer = g_settings && g_settings->hasPrinter();
    for (const EnableRow& row : EnableTable()) {
        const char rule = kind == NodeKindColumn::ListGroup ? row.listGroup
                          : kind == NodeKindColumn::Thread  ? row.thread
                                                            : row.message;
        // Printing needs a printer and something to print: the button and the items agree.
        const bool enabled = rule == 'E' || (rule == 'P' && printer);
        for (int id : row.ids) {
            if (row.menu) {
                window.enableMenuItem(id, enabled);
            } else {
                window.toolBar()->enableButton(id, enabled);
            }
        }
    }
}

} // namespace

void MainWindow::enableForNoSelection() {
    // The state the window is built with: the buttons from Expand on off, the menu items as the
    // menu bar has them, except the print items, which have nothing to print.
    for (const EnableRow& row : EnableTable()) {
        const bool prints = row.thread == 'P' || row.message == 'P';
        for (int id : row.ids) {
            if (!row.menu) {
                toolBar()->enableButton(id, false);
            } else {
                enableMenuItem(id, !prints);
            }
        }
    }
}

void MainWindow::enableForListGroup() {
    ApplyEnableSet(*this, NodeKindColumn::ListGroup);
}

void MainWindow::enableForThread() {
    ApplyEnableSet(*this, NodeKindColumn::Thread);
}

void MainWindow::enableForMessage() {
    ApplyEnableSet(*this, NodeKindColumn::Message);
}

void MainWindow::applyToolbarStyle() {
    platform::ToolBar* bar = toolBar();
    if (!g_settings) {
        bar->setButtonView(platform::ToolBar::ButtonView::BitmapAndText);
        return;
    }
    if (g_settings->isToolbarIconsOnly()) {
        bar->setSmallBitmaps(g_settings->isSmallIcons());
        bar->setButtonView(platform::ToolBar::ButtonView::Bitmap);
    } else if (g_settings->isToolbarTextOnly()) {
        bar->setButtonView(platform::ToolBar::ButtonView::Text);
    } else {
        bar->setSmallBitmaps(g_settings->isSmallIcons());
        bar->setButtonView(platform::ToolBar::ButtonView::BitmapAndText);
    }
}

// ---------------------------------------------------------------- settings owner

void MainWindow::applySortSettings(const SortSettings& sort) {
    // The Sort menu shows the settings in force. A key that is set takes the check mark from
    // the other keys of its menu (a settings page with no key selected leaves the key as it
    // is); Descending follows its check box either way, so that Cancel also takes back a
    // Descending chosen from the menu.
    if (sort.primaryKey) {
        g_primarySortKey = *sort.primaryKey;
        for (int id : {10130, 10131, 10132}) {
            checkMenuItem(id, id == 10129 + *sort.primaryKey);
        }
    }
    g_primaryDescending = sort.primaryDescending ? 1 : 0;
    checkMenuItem(10133, sort.primaryDescending);
    if (sort.secondaryKey) {
        g_secondarySortKey = *sort.secondaryKey;
        for (int id : {10135, 10136}) {
            checkMenuItem(id, id == 10134 + *sort.secondaryKey);
        }
    }
    g_secondaryDescending = sort.secondaryDescending ? 1 : 0;
    checkMenuItem(10138, sort.secondaryDescending);
}

void MainWindow::preferencesAccepted() {
    rebuildShortcutMenu();
    applyToolbarStyle();
}

void MainWindow::setPaneFont(Pane pane, const QFont& font) {
    switch (pane) {
    case Pane::Tree:
        treePane_->setFont(font);
        break;
    case Pane::Detail:
        detailList_->setFont(font);
        break;
    case Pane::Message:
        messagePane_->setFont(font);
        break;
    }
}

std::optional<QPoint> MainWindow::toolbarFloatingPosition() {
    if (toolBar()->location() != platform::ToolBar::Floating) {
        return std::nullopt;
    }
    return toolBar()->floatingPosition();
}

void MainWindow::setToolbarFloatingPosition(const QPoint& position) {
    toolBar()->setFloatingPosition(position);
}

// ---------------------------------------------------------------- jobs

void MainWindow::beginJob() {
    jobRunning_ = true;
    setCursor(Qt::WaitCursor);
    toolBar()->setEnabled(false);
    setMenuBarEnabled(false);
}

void MainWindow::jobFinished() {
    jobRunning_ = false;
    unsetCursor();
    toolBar()->setEnabled(true);
    setMenuBarEnabled(true);
    update();
    // The tree the job made is shown: the changes that waited now find their records by name.
    std::vector<WaitingChange> changes = std::move(changesAfterJob_);
    changesAfterJob_.clear();
    for (const WaitingChange& waiting : changes) {
        waiting.change();
    }
    emit jobEnded();
}

void MainWindow::changeStoreWhenNoJob(std::function<void()> change, std::function<void()> lasting) {
    if (jobRunning_) {
        changesAfterJob_.push_back({std::move(change), std::move(lasting)});
        return;
    }
    change();
}

void MainWindow::keepWaitingChanges() {
    std::vector<WaitingChange> changes = std::move(changesAfterJob_);
    changesAfterJob_.clear();
    for (const WaitingChange& waiting : changes) {
        if (waiting.lasting) {
            waiting.lasting();
        }
    }
}

void MainWindow::startJob(std::shared_ptr<AppJob> job) {
    beginJob();
    platform::JobThread::start(std::move(job));
}

namespace {
ReadSettings JobSettings() {
    return g_settings ? g_settings->readSettings() : ReadSettings{};
}
} // namespace

void MainWindow::startReadDirectory(const std::string& directory, bool clear) {
    ClearReadStop();
    startJob(std::make_shared<ReadFilesJob>(this, ReadFilesJob::Mode::Directory, directory,
                                            std::vector<std::string>{}, clear, JobSettings(),
                                            paths_.databaseFile()));
}

void MainWindow::startReadPattern(const std::string& pattern, bool clear) {
    ClearReadStop();
    startJob(std::make_shared<ReadFilesJob>(this, ReadFilesJob::Mode::Pattern, pattern,
                                            std::vector<std::string>{}, clear, JobSettings(),
                                            paths_.databaseFile()));
}

void MainWindow::startReadArguments(const std::vector<std::string>& arguments, bool clear) {
    ClearReadStop();
    startJob(std::make_shared<ReadFilesJob>(this, ReadFilesJob::Mode::Arguments, std::string(),
                                            arguments, clear, JobSettings(),
                                            paths_.databaseFile()));
}

void MainWindow::startReadForCommandLine(const CommandLine& line) {
    if (!line.optionsGiven) {
        startReadArguments(line.arguments, false);
    } else if (line.patternGiven) {
        startReadPattern(line.directoryAndPattern(), false);
    } else {
        startReadDirectory(line.directory, false);
    }
}

void MainWindow::clearTree(bool ownThread) {
    ForgetScannedFiles();
    auto job = std::make_shared<ClearTreeJob>(this, ownThread);
    if (ownThread) {
        startJob(job);
    } else {
        job->run();
    }
}

void MainWindow::openShortcut(int commandId) {
    if (!g_settings) {
        return;
    }
    const std::vector<Shortcut> shortcuts = g_settings->shortcuts();
    const int position = commandId - 10419;
    if (position < 0 || position >= static_cast<int>(shortcuts.size())) {
        return;
    }
    startReadDirectory(shortcuts[static_cast<std::size_t>(position)].path, true);
}

void MainWindow::startRefill() {
    startJob(std::make_shared<RefillJob>(this));
}

void MainWindow::startSort(bool primary, int commandId) {
    logStatus(0, "Sorting...");
    flushStatusText();
    statusLine_->repaint();
    startJob(std::make_shared<SortJob>(this, primary, commandId, treePane_->objectCount() > 0));
}

// ---------------------------------------------------------------- free functions

void FocusMainWindow() {
    if (g_mainWindow) {
        g_mainWindow->activateWindow();
        // The pane that had the keyboard focus keeps it, so that the keys work on at once.
        if (!g_mainWindow->focusWidget()) {
            g_mainWindow->treePane()->setFocus();
        }
    }
}
