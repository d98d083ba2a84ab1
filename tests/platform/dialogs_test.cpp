/*
 * Tests the platform dialog calls in two modes. While a ScriptedDialogs object exists,
 * ShowMessageBox and the Choose* functions take queued answers of their own kind in order and
 * record every request. A request whose kind has nothing queued gets a cancelling answer and is
 * counted as unanswered. Without that object the real toolkit dialogs appear, and each test drives
 * them from a zero-delay timer that fires inside the dialog's modal loop. The tests cover answers,
 * recorded requests, a box asked from a job thread, the default button, plain text, wildcard
 * listing, and log filtering in the page dialog.
 */
#include "platform/dialogs.h"

#include "platform/thread.h"

#include "common/temp_dir.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

using namespace platform;

TEST(ScriptedDialogs, AnswersMessageBoxesAndRecordsWhatWasAsked) {
    ScriptedDialogs dialogs;
    QWidget owner;
    // Message answers are used first in, first out: No goes to the first box and Cancel to the
    // second.
    dialogs.answerMessage(MessageResult::No);
    dialogs.answerMessage(MessageResult::Cancel);
    EXPECT_EQ(ShowMessageBox(&owner, QStringLiteral("Are you sure you want to leave?"),
                             QStringLiteral("Vivadezi"), MessageButtons::YesNo,
                             MessageIcon::Question),
              MessageResult::No);
    EXPECT_EQ(ShowMessageBox(&owner, QStringLiteral("Overwrite?"), QStringLiteral("Vivadezi"),
                             MessageButtons::YesNoCancel, MessageIcon::Question),
              MessageResult::Cancel);
    // Nothing queued: the cancelling answer, counted as unanswered.
    EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("Done"), QStringLiteral("Vivadezi")),
              MessageResult::Ok);

    // The third box is recorded even though nothing was queued for it, so messages() holds three
    // entries while unanswered() counts only that one.
    ASSERT_EQ(dialogs.messages().size(), 3u);
    const auto first = dialogs.messages()[0];
    EXPECT_EQ(first.text, QStringLiteral("Are you sure you want to leave?"));
    EXPECT_EQ(first.title, QStringLiteral("Vivadezi"));
    EXPECT_EQ(first.buttons, MessageButtons::YesNo);
    EXPECT_EQ(first.icon, MessageIcon::Question);
    // The owner pointer is recorded as passed, so a test can tell which window asked; the third
    // box's null owner is recorded the same way.
    EXPECT_EQ(first.owner, &owner);
    EXPECT_EQ(dialogs.unanswered(), 1);
}

TEST(ScriptedDialogs, AnswersFileFontDirectoryAndPrinterDialogs) {
    ScriptedDialogs dialogs;
    dialogs.answerFile(QStringLiteral("/tmp/mail.txt"));
    // A queued std::nullopt is an answer, a cancelled file dialog, so the second ChooseFile
    // returns an empty optional without adding to unanswered().
    dialogs.answerFile(std::nullopt);
    dialogs.answerFont(QFont(QStringLiteral("monospace"), 11));
    dialogs.answerDirectory(QStringLiteral("/home/"));
    PrinterSetup chosen;
    chosen.printerName = "office";
    chosen.landscape = true;
    dialogs.answerPage(chosen);

    EXPECT_EQ(ChooseFile({nullptr, {}, QStringLiteral("/tmp/*.msg;*.txt"), false}),
              QStringLiteral("/tmp/mail.txt"));
    EXPECT_FALSE(ChooseFile({nullptr, {}, QStringLiteral("/tmp/"), true}).has_value());
    EXPECT_EQ(ChooseFont({nullptr, QStringLiteral("Tree Pane Font"), QFont()})->pointSize(), 11);
    EXPECT_EQ(ChooseDirectory({nullptr, {}, QStringLiteral("/")}), QStringLiteral("/home/"));
    // The page answer serves only ChoosePageSetup; ChoosePrinter finds nothing queued for its own
    // kind and returns nullopt.
    EXPECT_EQ(ChoosePageSetup({nullptr, PrinterSetup{}}), chosen);
    EXPECT_FALSE(ChoosePrinter({nullptr, PrinterSetup{}}).has_value());

    // asked() keeps non-message requests in call order across kinds: index 0 and 1 are the two
    // file dialogs and index 2 is the font dialog, whose title is kept.
    EXPECT_EQ(dialogs.asked()[0].text, QStringLiteral("/tmp/*.msg;*.txt"));
    EXPECT_EQ(dialogs.asked()[2].title, QStringLiteral("Tree Pane Font"));
    EXPECT_EQ(dialogs.unanswered(), 1); // the printer dialog
}

TEST(ScriptedDialogs, AMessageBoxAskedByAJobIsShownOnTheGuiThread) {
    ScriptedDialogs dialogs;
    dialogs.answerMessage(MessageResult::Yes);
    // run() executes on the job's own thread, so ShowMessageBox must hand the box to the GUI
    // thread and block until it is answered; -1 is the value the wait below treats as no answer
    // yet.
    struct Asking : Job {
        std::atomic<int> answer{-1};
        void run() override {
            answer =
                static_cast<int>(ShowMessageBox(nullptr, QStringLiteral("Send now?"),
                                                QStringLiteral("Vivadezi"), MessageButtons::YesNo));
        }
    };
    auto job = std::make_shared<Asking>();
    auto thread = JobThread::start(job);
    // The GUI thread's event loop runs the box; the job waits for the answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->answer.load() != -1; }, 5000));
    thread->join();
    EXPECT_EQ(job->answer.load(), static_cast<int>(MessageResult::Yes));
    EXPECT_EQ(dialogs.messages().at(0).text, QStringLiteral("Send now?"));
}

// The toolkit's box, answered with Enter: the first button unless the caller named another.
TEST(ToolkitDialogs, EnterPressesTheDefaultButton) {
    struct Row {
        const char* name;
        MessageButtons buttons;
        std::optional<MessageResult> defaultButton;
        MessageResult answer;
    };
    // With no default named, Enter presses the first button, Yes; naming No or Cancel moves the
    // default to that button.
    const Row rows[] = {
        {"YesNo", MessageButtons::YesNo, std::nullopt, MessageResult::Yes},
        {"YesNoWithNoAsDefault", MessageButtons::YesNo, MessageResult::No, MessageResult::No},
        {"YesNoCancelWithCancelAsDefault", MessageButtons::YesNoCancel, MessageResult::Cancel,
         MessageResult::Cancel},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh single-shot timer is queued for each row, since each fires once, after
        // ShowMessageBox has opened the box as the active modal widget.
        QTimer::singleShot(0, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, Qt::Key_Return);
        });
        EXPECT_EQ(ShowMessageBox(nullptr,
                                 QStringLiteral("Are you sure you want to delete the "
                                                "selected files?"),
                                 QStringLiteral("Vivadezi"), row.buttons, MessageIcon::Question,
                                 row.defaultButton),
                  row.answer);
    }
}

// A box shows its text as it is: a sender or file name that looks like markup is not rendered.
TEST(ToolkitDialogs, TheTextIsPlainText) {
    // The label is found by exact text, which QLabel::text returns as set in any format, so the
    // textFormat check is what shows that the tags and entities are not rendered.
    const QString text = QStringLiteral("<b>Garden</b> list <garden@x.org>\n&lt;tag&gt;");
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text() == text) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                // If no label carries the text unchanged, shown stays empty and the check after
                // the box closes fails.
                shown = label->text();
            }
        }
        QTest::keyClick(box, Qt::Key_Return);
    });
    ShowMessageBox(nullptr, text, QStringLiteral("Vivadezi"), MessageButtons::Ok);
    EXPECT_EQ(shown, text);
}

// The file dialog lists what the program reads with its patterns, which keep their Windows
// meaning: "*." is a name without a dot, letters match without regard to case. The toolkit's
// own wildcards would show no file without an extension.
TEST(FileDialog, ListsExactlyTheFilesThePatternsMatch) {
    // Expected under "*.msg;*.": digest.msg and OLD.MSG, whose extension matches regardless of
    // case, and README and notes, which have no dot; list.txt, a.msg.bak and "trailing." are
    // expected not to appear.
    testing_support::TempDir dir;
    for (const char* name :
         {"digest.msg", "OLD.MSG", "README", "notes", "list.txt", "a.msg.bak", "trailing."}) {
        std::ofstream(dir / name) << "x";
    }
    // The directory is expected in both listings, making eight entries with every file shown:
    // seven files and archive.d.
    std::filesystem::create_directories(dir / "archive.d");

    std::set<QString> listed;
    std::set<QString> listedWithEveryFile;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(view, nullptr);
        auto names = [view] {
            std::set<QString> shown;
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < view->model()->rowCount(root); ++row) {
                shown.insert(view->model()->index(row, 0, root).data().toString());
            }
            return shown;
        };
        // The directory is read in the background: wait until every entry is there.
        EXPECT_TRUE(QTest::qWaitFor([&] { return names().size() >= 4; }, 5000));
        QTest::qWait(100);
        listed = names();
        // The user picks "All files" in the dialog's list of filters.
        auto* filters = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(filters, nullptr);
        // The first filter is built from the initial name: the ";"-separated patterns appear
        // separated by spaces.
        EXPECT_EQ(filters->itemText(0), QStringLiteral("Mail files: *.msg *."));
        // Down moves the combo to its second filter, index 1, which lists every file.
        QTest::keyClick(filters, Qt::Key_Down);
        EXPECT_EQ(filters->currentIndex(), 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return names().size() >= 8; }, 5000));
        listedWithEveryFile = names();
        dialog->reject();
    });
    FileDialogRequest request;
    request.title = QStringLiteral("Open");
    // The patterns follow the directory in the initial name, and the first filter is built from
    // them.
    request.initialName = QString::fromStdString(dir.path().string()) + "/*.msg;*.";
    // The timer rejects the dialog after taking both listings, so ChooseFile returns nullopt.
    EXPECT_EQ(ChooseFile(request), std::nullopt);
    EXPECT_EQ(listed, (std::set<QString>{"archive.d", "digest.msg", "OLD.MSG", "README", "notes"}));
    EXPECT_EQ(listedWithEveryFile.size(), 8u);
}

namespace {

// A QtMessageHandler is a plain function pointer and cannot capture, so the messages are collected
// in this global.
std::vector<QString> g_logged;

void Record(QtMsgType, const QMessageLogContext&, const QString& text) {
    g_logged.push_back(text);
}

} // namespace

// Setting up a PDF page: the toolkit's line about non-native printers does not reach the log,
// and a message written meanwhile still does.
TEST(ToolkitDialogs, ThePageDialogOfAPdfPrinterLeavesOnlyRealMessagesInTheLog) {
    testing_support::TempDir dir;
    g_logged.clear();
    // The previous handler is kept so it can be restored as soon as the dialog is closed.
    const QtMessageHandler previous = qInstallMessageHandler(&Record);
    QTimer::singleShot(0, [] {
        // This warning is written while the page dialog is open, to show that messages written
        // during ChoosePageSetup still reach the handler.
        qWarning("Printer on fire");
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialog->reject();
        }
    });
    PrinterSetup pdf;
    // An output file makes this a PDF printer, the non-native case the toolkit's line is about.
    pdf.outputFile = (dir / "printed.pdf").string();
    const std::optional<PrinterSetup> chosen = ChoosePageSetup({nullptr, pdf});
    qInstallMessageHandler(previous);
    EXPECT_EQ(chosen, std::nullopt);
    const auto logged = [](const char* text) {
        return std::find(g_logged.begin(), g_logged.end(), QLatin1String(text)) != g_logged.end();
    };
    EXPECT_TRUE(logged("Printer on fire"));
    // Only the toolkit's own line about non-native printers is expected to be missing from the
    // log.
    EXPECT_FALSE(logged("QPageSetupDialog: Cannot be used on non-native printers"));
}
