// The Exit command: its questions, the order of leaving, the title bar's close, and a read that
// is stopped by leaving.

#include "app_fixture.h"

#include "platform/thread.h"
#include "store/expiry.h"
#include "windows/child_windows.h"

#include <fstream>

namespace {

using platform::MessageResult;

// The box texts are compared word for word, including the two spaces after each sentence.
const QString kSending = QStringLiteral(
    "A send is in progress.  Exiting at this time will abort the send.  Do you wish to continue?");
const QString kQueued =
    QStringLiteral("There are files queued for sending.  Do you wish to send them at this time?");
const QString kLeave = QStringLiteral("Are you sure you want to leave?");

// One row of the exit table. It holds the two confirmation settings written to the profile,
// whether a send is running and whether a file is queued, the answers fed to the boxes in order,
// the texts expected, and whether the program leaves.
struct ExitCase {
    const char* name;
    int confirmCloseSend;
    int confirmClose;
    bool sending;
    bool queued;
    // Each box shown takes the next answer. The test also requires that none are left over, so
    // answers and asked must have the same length.
    std::vector<MessageResult> answers;
    std::vector<QString> asked;
    bool leaves;
};

// Test logs name each case instead of dumping its bytes.
void PrintTo(const ExitCase& row, std::ostream* out) {
    *out << row.name;
}

class ExitTest : public AppTest, public ::testing::WithParamInterface<ExitCase> {
protected:
    // g_sendInProgress is a global that each row sets. Clearing it here keeps a mid-send row from
    // changing the tests that run after it.
    ~ExitTest() override { g_sendInProgress = false; }
};

TEST_P(ExitTest, AsksWhatItMustAndLeavesOnlyWhenAllowed) {
    const ExitCase& c = GetParam();
    // The user's server and identity are set: a Yes to sending starts the send.
    writeProfile(
        {{"confirmCloseSend", c.confirmCloseSend}, {"confirmClose", c.confirmClose}},
        {{"serverStr", "127.0.0.1"}, {"fromName", "Dee Reader"}, {"fromEmail", "dee@example.org"}});
    MainWindow& window = startAndRead({"-d", kMailDirectory});
    if (c.queued) {
        // One spool file in the outbox folder under the profile's data directory gives the queued
        // rows their queued file.
        std::filesystem::create_directories(dir / "data" / "vivadezi" / "loutbox.fld");
        std::ofstream(dir / "data" / "vivadezi" / "loutbox.fld" / "1.spl") << "x";
    }
    g_sendInProgress = c.sending;
    for (MessageResult answer : c.answers) {
        dialogs.answerMessage(answer);
    }
    // Runs the exit command. The boxes it raises are matched against asked, and the leave state
    // against leaves.
    window.dispatchCommand(10093);
    EXPECT_EQ(messageTexts(), c.asked);
    EXPECT_EQ(dialogs.unanswered(), 0);
    EXPECT_EQ(window.isLeaving(), c.leaves);
    // Leaving closes the message database and drops the settings object, so both must track leaves
    // exactly.
    EXPECT_EQ(g_messageDb.isOpen(), !c.leaves);
    EXPECT_EQ(g_settings == nullptr, c.leaves);
}

// The rows fix the order of questions. The send question comes first, and No to it ends there
// without asking about queued files. Yes to it still asks to leave. Yes to the queued question
// sends and stays. With confirmCloseSend at 0 only the leave question remains. With both settings
// at 0 nothing is asked, even mid-send.
INSTANTIATE_TEST_SUITE_P(
    Questions, ExitTest,
    ::testing::Values(
        ExitCase{
            "EveryConfirmationOffLeavesAtOnceEvenWhileSending", 0, 0, true, false, {}, {}, true},
        ExitCase{"ASendInProgressAnsweredNoStays",
                 1,
                 1,
                 true,
                 true,
                 {MessageResult::No},
                 {kSending},
                 false},
        ExitCase{"ASendInProgressAnsweredYesStillAsksToLeave",
                 1,
                 1,
                 true,
                 false,
                 {MessageResult::Yes, MessageResult::Yes},
                 {kSending, kLeave},
                 true},
        ExitCase{"QueuedFilesAnsweredYesAreSentAndTheProgramStays",
                 1,
                 1,
                 false,
                 true,
                 {MessageResult::Yes},
                 {kQueued},
                 false},
        ExitCase{"QueuedFilesAnsweredNoThenLeaveAnsweredNo",
                 1,
                 1,
                 false,
                 true,
                 {MessageResult::No, MessageResult::No},
                 {kQueued, kLeave},
                 false},
        ExitCase{"QueuedFilesWithoutTheSendConfirmationAskOnlyToLeave",
                 0,
                 1,
                 false,
                 true,
                 {MessageResult::Yes},
                 {kLeave},
                 true},
        ExitCase{"NothingQueuedAsksOnlyToLeave",
                 1,
                 1,
                 false,
                 false,
                 {MessageResult::Yes},
                 {kLeave},
                 true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AppTest, LeavingSavesTheSettingsStopsTheThreadsAndClosesEverything) {
    writeProfile({{"confirmClose", 0}});
    MainWindow& window = startAndRead({"-d", kMailDirectory});
    window.show();
    // A registered child window must be hidden by leaving.
    QWidget child;
    child.show();
    RegisterChildWindow(&child);
    // A window unregistered before leaving must not be touched, and the registry must end empty.
    QWidget closedEarlier;
    RegisterChildWindow(&closedEarlier);
    UnregisterChildWindow(&closedEarlier);
    bool left = false;
    // The left signal is recorded to show that leaving ran to its end, not just that the window
    // was hidden.
    QObject::connect(&window, &MainWindow::left, [&left] { left = true; });

    window.dispatchCommand(10093);
    EXPECT_TRUE(left);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(child.isVisible());
    EXPECT_TRUE(ChildWindows().empty());
    EXPECT_EQ(g_settings, nullptr);
    EXPECT_FALSE(g_messageDb.isOpen());
    // No worker thread may outlive the exit, and expiry must be stopped too.
    EXPECT_EQ(platform::RunningThreadCount(), 0);
    EXPECT_FALSE(ExpiryActive());
    // The settings were saved: the profile holds the preference keys.
    EXPECT_TRUE(platform::Profile().contains("confirmCloseSend"));
    // The window layout was not.
    EXPECT_FALSE(platform::Profile().contains("DigSumx"));
}

TEST_F(AppTest, TheTitleBarCloseRunsExitAndNoKeepsEverythingRunning) {
    // No profile is written here, so the default confirmation applies and closing asks to leave.
    MainWindow& window = startAndRead({"-d", kMailDirectory});
    window.show();
    dialogs.answerMessage(MessageResult::No);
    // A No makes close() return false. The window stays shown, and the database and settings stay
    // alive.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(messageTexts(), (std::vector<QString>{kLeave}));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(g_messageDb.isOpen());
    EXPECT_NE(g_settings, nullptr);

    // The second close gets Yes, so it returns true and the same teardown as Exit follows.
    dialogs.answerMessage(MessageResult::Yes);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(g_messageDb.isOpen());
}

TEST_F(AppTest, LeavingDuringAReadStopsItAndLeavesTheDatabaseWhole) {
    // A mailbox large enough that the read is still going when the user leaves.
    constexpr int kMessages = 100000;
    std::filesystem::create_directories(dir / "many");
    {
        std::ofstream mailbox(dir / "many" / "big.mbx");
        // Each message is an mbox From line, headers, a blank line and a body. The numbered
        // subject and body keep all messages distinct.
        for (int i = 0; i < kMessages; ++i) {
            mailbox << "From a@example.org Mon Nov  2 09:00:00 2026\n"
                       "Date: Mon, 02 Nov 2026 09:00:00 +0000\nFrom: a@example.org\n"
                       "Sender: big@example.org\nSubject: Number "
                    << i << "\n\nBody " << i << "\n\n";
        }
    }
    writeProfile({{"confirmClose", 0}});
    // start returns nullopt when startup succeeds. The read of the big mailbox then runs as a
    // background job.
    ASSERT_EQ(start({"-d", (dir / "many").string() + "/", "-f", "*.mbx"}), std::nullopt);
    MainWindow& window = main();
    // The short wait lets the read begin. The assertion makes sure it is still running, because
    // otherwise the test would not exercise stopping a read.
    QTest::qWait(100);
    ASSERT_TRUE(window.jobRunning());
    window.dispatchCommand(10093);
    EXPECT_TRUE(window.isLeaving());
    // Leaving mid-read must join the reading thread, close the database and clear the busy flag,
    // in that combination.
    EXPECT_EQ(platform::RunningThreadCount(), 0);
    EXPECT_FALSE(g_messageDb.isOpen());
    EXPECT_FALSE(g_databaseBusy.load());

    // The file opens again as a valid database holding what was read.
    const std::string path = program->paths().databaseFile();
    // Reopening the file left behind, with no open failure reported, shows the interrupted read
    // did not leave it damaged.
    ASSERT_TRUE(g_messageDb.open(path, 10, false));
    EXPECT_EQ(g_messageDb.lastOpenFailure(), MessageDatabase::OpenFailure::None);
    MessageDatabase::Walk walk;
    std::string key;
    std::int32_t value = 0;
    int stored = 0;
    // walkNext returns 0 while entries remain; every stored entry is counted once.
    while (g_messageDb.walkNext(walk, key, value) == 0) {
        ++stored;
    }
    // Some entries but fewer than the messages written: the read was stopped partway, and what it
    // had stored survived.
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, kMessages);
    g_messageDb.close();
    // No box may appear anywhere in the exit or in the stop of the read.
    EXPECT_EQ(messageTexts(), std::vector<QString>{});
}

} // namespace
