// The File menu's files and the Article menu's saving: the file chooser and the directory it
// remembers, Open/Merge file, Close and Close and open, the refusals while printing, Save
// Digest as, Save to file and Append to file (each format against a golden file, and read back
// through the store), and writes that fail.

#include "app_fixture.h"

#include "app/saved_mail.h"
#include "platform/print_device.h"
#include "settings/pages.h"
#include "windows/file_writing.h"

#include <QListWidget>
#include <QPlainTextEdit>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/resource.h>

namespace {

const std::string kSavedDirectory = std::string(VIVADEZI_TEST_DATA) + "/app/saved/";
const QString kGarden = QStringLiteral("(2) garden-bounces@lists.example.org");
const QString kChess = QStringLiteral("(2) chess-owner@example.org");
const QString kMessages = QStringLiteral("(1) Messages");
const QString kTomatoes = QStringLiteral("(2) Tomatoes splitting");
const QString kAnn = QStringLiteral("Ann Berg <ann@example.org>");
const QString kBob = QStringLiteral("Bob Costa <bob@example.net>");

using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;
using Kind = platform::ScriptedDialogs::Kind;

// What the store keeps of a message that a saved file carries.
struct SavedFields {
    std::string date, time, zone, from, subject, body;
    bool operator==(const SavedFields&) const = default;
};

void PrintTo(const SavedFields& fields, std::ostream* out) {
    *out << fields.date << " | " << fields.time << " | " << fields.zone << " | " << fields.from
         << " | " << fields.subject << " | " << testing::PrintToString(fields.body);
}

SavedFields FieldsOf(const MessageRecord& message) {
    return {message.dateText,
            message.timeText,
            message.zoneText,
            message.from.value_or(""),
            message.subject.value_or(""),
            message.body};
}

// The messages of a mailing list in list order.
std::vector<SavedFields> MessagesOf(const ListGroup& group) {
    std::vector<SavedFields> messages;
    for (const ThreadGroup* thread : group.threads) {
        for (const MessageRecord* message : thread->messages) {
            messages.push_back(FieldsOf(*message));
        }
    }
    return messages;
}

// Files may not grow beyond `bytes` while it lives: writes past it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

class FilesTest : public AppTest {
protected:
    MainWindow& readMail() {
        writeProfile({{"primarySubjectSort", 1}, {"secondaryDateSort", 1}, {"confirmClose", 0}});
        return startAndRead({"-d", kMailDirectory});
    }

    std::string path(const std::string& name) const { return (dir / "cwd" / name).string(); }

    // Runs a command with the file chooser answering `name` in the current directory.
    void runChoosing(int command, const std::string& name) {
        dialogs.answerFile(QString::fromStdString(path(name)));
        main().dispatchCommand(command);
    }

    static std::string golden(const std::string& name) { return ReadFile(kSavedDirectory + name); }

    int filesAsked() const {
        return static_cast<int>(std::count_if(dialogs.asked().begin(), dialogs.asked().end(),
                                              [](const auto& a) { return a.kind == Kind::File; }));
    }

    // The names in the current directory.
    std::vector<std::string> directoryNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "cwd")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// ---------------------------------------------------------------- choosers

TEST_F(FilesTest, TheFileChooserStartsInTheLastDirectoryWithTheFiltersAndRemembersTheChoice) {
    MainWindow& window = makeWindow();
    // Nothing chosen yet: the current directory, with the configured filters.
    dialogs.answerFile(std::nullopt);
    EXPECT_FALSE(window.chooseFile(true));
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].text.toStdString(),
              (dir / "cwd").string() + "/*.msg;*.pop;*.txt;*.dig;*.");
    EXPECT_THROW(platform::Profile().readString("LastDirOpened"), platform::ProfileError);

    dialogs.answerFile(QString::fromStdString(kMailDirectory + "note.msg"));
    ASSERT_TRUE(window.chooseFile(false));
    EXPECT_EQ(window.chosenFile, kMailDirectory + "note.msg");
    EXPECT_EQ(window.lastDirectory, kMailDirectory);
    EXPECT_EQ(platform::Profile().readString("LastDriveOpened"), "");
    EXPECT_EQ(platform::Profile().readString("LastDirOpened"), kMailDirectory);

    // Filters that would take the text past 259 characters are left out, from the first that
    // does not fit on.
    g_settings->filtersPage->filters->clear();
    for (const std::string& filter :
         {std::string(200 - kMailDirectory.size(), 'a'), std::string("*.b"), std::string(60, 'c'),
          std::string("*.d")}) {
        g_settings->addFileFilter(filter, true);
    }
    dialogs.answerFile(std::nullopt);
    window.chooseFile(true);
    EXPECT_EQ(dialogs.asked().back().text.toStdString(),
              kMailDirectory + std::string(200 - kMailDirectory.size(), 'a') + ";*.b;");
    EXPECT_FALSE(dialogs.asked().back().text.contains(QStringLiteral("*.d")));
}

// ---------------------------------------------------------------- opening and closing

TEST_F(FilesTest, OpenMergeFileReadsTheChosenFileIntoTheTree) {
    writeProfile({{"primarySubjectSort", 1}, {"confirmClose", 0}});
    MainWindow& window = startAndRead({kMailDirectory + "note.msg"});
    ASSERT_EQ(labels(), (std::vector<QString>{kMessages}));
    dialogs.answerFile(QString::fromStdString(kMailDirectory + "chess"));
    window.dispatchCommand(10084);
    EXPECT_FALSE(window.jobRunning()); // read on the spot
    EXPECT_EQ(labels(), (std::vector<QString>{kMessages, kChess}));
    EXPECT_EQ(g_currentListGroupIndex, 1);
    EXPECT_EQ(g_detailListNode, nullptr);
    EXPECT_EQ(window.lastDirectory, kMailDirectory);

    // Cancelled, nothing changes.
    window.dispatchCommand(10084);
    EXPECT_EQ(labels(), (std::vector<QString>{kMessages, kChess}));
}

// The name chosen is that one file, never a pattern: "ch?ss" does not also read "chxss".
TEST_F(FilesTest, OpenMergeFileReadsTheOneFileNamed) {
    writeProfile({{"primarySubjectSort", 1}, {"confirmClose", 0}});
    MainWindow& window = startAndRead({kMailDirectory + "note.msg"});
    std::filesystem::copy_file(kMailDirectory + "chess", path("ch?ss"));
    std::filesystem::copy_file(kMailDirectory + "garden.dig", path("chxss"));
    dialogs.answerFile(QString::fromStdString(path("ch?ss")));
    window.dispatchCommand(10084);
    EXPECT_EQ(labels(), (std::vector<QString>{kMessages, kChess}));
}

// How the user reads the folder "letters", which holds a note and a text that is not mail.
enum class ReadBy { CommandLineNames, OpenFile, DirectoryOption, OpenDirectory };

struct NoMailCase {
    const char* name;
    ReadBy readBy;
    bool logged; // the text that is not mail is named in the error log
};

// Test logs name each case instead of dumping its bytes.
void PrintTo(const NoMailCase& row, std::ostream* out) {
    *out << row.name;
}

class NoMailTest : public FilesTest, public ::testing::WithParamInterface<NoMailCase> {
protected:
    void read(const std::string& letters) {
        switch (GetParam().readBy) {
        case ReadBy::CommandLineNames:
            startAndRead({letters + "notes.txt", letters + "note.msg"});
            break;
        case ReadBy::OpenFile:
            startAndRead({letters + "note.msg"});
            dialogs.answerFile(QString::fromStdString(letters + "notes.txt"));
            main().dispatchCommand(10084);
            break;
        case ReadBy::DirectoryOption:
            startAndRead({"-d", letters});
            break;
        case ReadBy::OpenDirectory:
            startAndRead({letters + "note.msg"});
            main().setDirectoryChooser([letters](QWidget*, const std::string&) { return letters; });
            main().dispatchCommand(10085);
            waitForJobs();
            break;
        }
    }
};

// A file the user named that holds no mail gets a line in the error log (and the lamp turns
// yellow); the same file found by a directory read is passed over without a word.
TEST_P(NoMailTest, IsLoggedOnlyWhenTheUserNamedIt) {
    writeProfile({{"confirmClose", 0}});
    const std::filesystem::path letters = std::filesystem::canonical(dir / "cwd") / "letters";
    std::filesystem::create_directories(letters);
    std::filesystem::copy_file(kMailDirectory + "note.msg", letters / "note.msg");
    std::filesystem::copy_file(std::string(VIVADEZI_TEST_DATA) + "/store/not-mail.txt",
                               letters / "notes.txt");
    read(letters.string() + "/");
    EXPECT_EQ(labels(), std::vector<QString>{kMessages});
    const std::string line =
        "1 : 11/12/26    14:03:07 : Not a mail file: " + (letters / "notes.txt").string() +
        " (no mail header in its first lines)\n";
    EXPECT_EQ(errorLog(), GetParam().logged ? line : std::string());
    EXPECT_EQ(main().statusLamp(), GetParam().logged ? 10081 : 10080);
    // Such a file is nothing to forward for evaluation.
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_FALSE(std::filesystem::exists(path("process.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    ReadBy, NoMailTest,
    ::testing::Values(NoMailCase{"CommandLineNames", ReadBy::CommandLineNames, true},
                      NoMailCase{"OpenFile", ReadBy::OpenFile, true},
                      NoMailCase{"DirectoryOption", ReadBy::DirectoryOption, false},
                      NoMailCase{"OpenDirectory", ReadBy::OpenDirectory, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FilesTest, CloseEmptiesTheTreeAndCloseAndOpenChoosesAfterwards) {
    MainWindow& window = readMail();
    click(node({kGarden, kTomatoes, kAnn}));
    window.dispatchCommand(10089);
    waitForJobs();
    EXPECT_EQ(window.treePane()->objectCount(), 0);
    EXPECT_TRUE(g_listGroups.empty());
    EXPECT_TRUE(window.messagePane()->toPlainText().isEmpty());

    dialogs.answerFile(QString::fromStdString(kMailDirectory + "chess"));
    window.dispatchCommand(10090);
    // The chooser waits for the clearing job.
    EXPECT_EQ(filesAsked(), 0);
    waitForJobs();
    ASSERT_TRUE(QTest::qWaitFor([this] { return filesAsked() == 1; }, 5000));
    EXPECT_EQ(labels(), (std::vector<QString>{kChess}));
}

struct Refusal {
    const char* name;
    int command;
    const char* text;
};

// Test logs name each case instead of dumping its bytes.
void PrintTo(const Refusal& row, std::ostream* out) {
    *out << row.name;
}

class RefusalTest : public FilesTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, WhilePrintingTheListsStayAsTheyAre) {
    MainWindow& window = readMail();
    window.setDirectoryChooser([](QWidget*, const std::string&) { return kMailDirectory; });
    const std::vector<QString> before = labels();
    g_printing = true;
    window.dispatchCommand(GetParam().command);
    g_printing = false;
    EXPECT_FALSE(window.jobRunning());
    EXPECT_EQ(labels(), before);
    ASSERT_EQ(dialogs.asked().size(), 1u);
    const auto& box = dialogs.asked()[0];
    EXPECT_EQ(box.kind, Kind::Message);
    EXPECT_EQ(box.text, QString::fromLatin1(GetParam().text));
    EXPECT_EQ(box.title, QStringLiteral("Vivadezi"));
    EXPECT_EQ(box.buttons, MessageButtons::Ok);
    EXPECT_EQ(box.icon, MessageIcon::Warning);
    EXPECT_EQ(box.owner, &window);
}

const char* const kNoOpening = "You cannot open another file until the print is completed!";
INSTANTIATE_TEST_SUITE_P(
    Printing, RefusalTest,
    ::testing::Values(Refusal{"OpenMergeFile", 10084, kNoOpening},
                      Refusal{"OpenDirectory", 10085, kNoOpening},
                      Refusal{"MergeDirectory", 10087, kNoOpening},
                      Refusal{"Close", 10089, "You cannot close until the print is completed!"},
                      Refusal{"CloseAndOpen", 10090, kNoOpening}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------- Save Digest as

TEST_F(FilesTest, ASavedDigestIsTheGoldenFileAndReadsBackAsTheSameMessages) {
    MainWindow& window = readMail();
    std::vector<SavedFields> original;
    {
        std::lock_guard lock(g_listGroupsMutex);
        original = MessagesOf(*node({kGarden})->listGroup());
    }
    ASSERT_EQ(original.size(), 3u);
    // Any node of the list names it.
    click(node({kGarden, kTomatoes, kBob}));
    runChoosing(10091, "garden.dig");
    EXPECT_EQ(ReadFile(path("garden.dig")), golden("garden.dig"));
    EXPECT_EQ(dialogs.messages().size(), 0u);

    // Read back alone, the file gives one list with the same messages, and saved again it is
    // the same file: no line gains anything by a save and a read.
    window.dispatchCommand(10089);
    waitForJobs();
    dialogs.answerFile(QString::fromStdString(path("garden.dig")));
    window.dispatchCommand(10084);
    ASSERT_EQ(labels(), (std::vector<QString>{kGarden}));
    {
        std::lock_guard lock(g_listGroupsMutex);
        EXPECT_EQ(MessagesOf(*g_listGroups.first()), original);
    }
    click(node({kGarden}));
    dialogs.answerMessage(MessageResult::Yes);
    runChoosing(10091, "garden.dig");
    EXPECT_EQ(messageTexts(), std::vector<QString>{QStringLiteral(
                                  "The file already exists.  Do you want to overwrite it?")});
    EXPECT_EQ(ReadFile(path("garden.dig")), golden("garden.dig"));
}

// A list of one message saved as a digest reads back as that message, with its Date, From and
// Subject, not as one message made of the whole file.
TEST_F(FilesTest, ASavedDigestOfOneMessageReadsBackAsThatMessage) {
    MainWindow& window = readMail();
    std::vector<SavedFields> original;
    {
        std::lock_guard lock(g_listGroupsMutex);
        original = MessagesOf(*node({kMessages})->listGroup());
    }
    ASSERT_EQ(original.size(), 1u);
    ASSERT_FALSE(original[0].date.empty());
    click(node({kMessages}));
    runChoosing(10091, "one.dig");

    window.dispatchCommand(10089);
    waitForJobs();
    dialogs.answerFile(QString::fromStdString(path("one.dig")));
    window.dispatchCommand(10084);
    ASSERT_EQ(labels(), std::vector<QString>{kMessages});
    std::lock_guard lock(g_listGroupsMutex);
    EXPECT_EQ(MessagesOf(*g_listGroups.first()), original);
}

struct BodyShape {
    const char* name;
    std::string body; // as the store keeps it
};

// Test logs name each case instead of dumping its bytes.
void PrintTo(const BodyShape& row, std::ostream* out) {
    *out << row.name;
}

class BodyShapeTest : public FilesTest, public ::testing::WithParamInterface<BodyShape> {};

// Whatever its last lines, a body comes back from a saved digest as it was, in the middle of the
// file and at its end.
TEST_P(BodyShapeTest, ComesBackFromASavedDigestUnchanged) {
    MainWindow& window = readMail();
    {
        std::lock_guard lock(g_listGroupsMutex);
        for (ThreadGroup* thread : node({kGarden})->listGroup()->threads) {
            for (MessageRecord* message : thread->messages) {
                message->body = GetParam().body;
            }
        }
    }
    click(node({kGarden}));
    runChoosing(10091, "garden.dig");
    window.dispatchCommand(10089);
    waitForJobs();
    dialogs.answerFile(QString::fromStdString(path("garden.dig")));
    window.dispatchCommand(10084);
    std::lock_guard lock(g_listGroupsMutex);
    ASSERT_EQ(g_listGroups.count(), 1);
    const std::vector<SavedFields> messages = MessagesOf(*g_listGroups.first());
    ASSERT_EQ(messages.size(), 3u);
    for (const SavedFields& message : messages) {
        EXPECT_EQ(testing::PrintToString(message.body), testing::PrintToString(GetParam().body));
    }
}

INSTANTIATE_TEST_SUITE_P(
    SavedDigest, BodyShapeTest,
    ::testing::Values(BodyShape{"OneLine", "One line.\r\n"},
                      BodyShape{"EmptyLines", "First.\r\n\r\nSecond.\r\n\r\n"},
                      BodyShape{"LinesOfABlankAndACr", "First.\r\n \r\r\nSecond.\r\n \r\r\n"},
                      BodyShape{"ALineEndingInItsOwnCr", "Carriage\r\r\nreturn\r\n"},
                      BodyShape{"TrailingBlanksAndTabs", "Indented\r\n\tand  \r\n"},
                      BodyShape{"SeveralEmptyLinesAtTheEnd", "End.\r\n\r\n\r\n"},
                      BodyShape{"SeveralBlankAndCrLinesAtTheEnd", "End.\r\n \r\r\n \r\r\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FilesTest, SavingADigestOverAFileAsksFirst) {
    MainWindow& window = readMail();
    click(node({kChess}));
    std::filesystem::create_directories(path("sub"));
    { std::ofstream(path("old.dig")) << "old\n"; }
    // No chooses again, Cancel stops; Yes replaces the file, keeping its permissions.
    dialogs.answerMessage(MessageResult::No);
    dialogs.answerFile(QString::fromStdString(path("old.dig")));
    dialogs.answerMessage(MessageResult::Cancel);
    runChoosing(10091, "old.dig");
    EXPECT_EQ(filesAsked(), 2);
    EXPECT_EQ(ReadFile(path("old.dig")), "old\n");
    EXPECT_EQ(dialogs.messages().at(0).buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(dialogs.messages().at(0).icon, MessageIcon::Question);

    std::filesystem::permissions(path("old.dig"), std::filesystem::perms(0640));
    dialogs.answerMessage(MessageResult::Yes);
    runChoosing(10091, "old.dig");
    EXPECT_EQ(ReadFile(path("old.dig")), golden("chess.dig"));
    EXPECT_EQ(std::filesystem::status(path("old.dig")).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(directoryNames(), (std::vector<std::string>{"old.dig", "sub"}));
    (void)window;
}

// ---------------------------------------------------------------- Save and Append to file

struct BlockCase {
    const char* name;
    std::string date, time, zone;
    std::optional<std::string> from;
    std::string expected;
};

TEST(SavedMessageText, WritesTheHeaderLinesTheMessageHas) {
    const BlockCase cases[] = {
        {"Everything", "Mon, 02 Nov 2026", "11:40:00", "+0100", "Bob <bob@example.net>",
         "Date: Mon, 02 Nov 2026  11:40:00 +0100\nFrom: Bob <bob@example.net>\n"
         "Subject: Beans\n\nText.\n"},
        {"NoZoneLeavesNoTrailingBlank", "Mon, 02 Nov 2026", "11:40", "", std::nullopt,
         "Date: Mon, 02 Nov 2026  11:40\nSubject: Beans\n\nText.\n"},
        {"NoDateNoDateLine", "", "", "", "bob@example.net",
         "From: bob@example.net\nSubject: Beans\n\nText.\n"},
    };
    for (const BlockCase& row : cases) {
        SCOPED_TRACE(row.name);
        MessageRecord message;
        message.dateText = row.date;
        message.timeText = row.time;
        message.zoneText = row.zone;
        message.from = row.from;
        message.subject = "Beans";
        message.body = "Text.\r\n";
        EXPECT_EQ(SavedMessageText(message), row.expected);
    }
}

TEST_F(FilesTest, SaveAndAppendWriteTheGoldenFormats) {
    MainWindow& window = readMail();
    click(node({kGarden, kTomatoes, kBob}));
    runChoosing(10100, "saved.txt");
    EXPECT_EQ(ReadFile(path("saved.txt")), golden("bob.txt"));

    // Appending adds a separator and the message.
    click(node({kGarden, kTomatoes, kAnn}));
    runChoosing(10101, "saved.txt");
    EXPECT_EQ(ReadFile(path("saved.txt")), golden("bob-then-ann.txt"));

    // Save never replaces a file, and offers no second choice.
    dialogs.clear();
    runChoosing(10100, "saved.txt");
    EXPECT_EQ(messageTexts(),
              std::vector<QString>{QStringLiteral("Sorry, the file already exists.")});
    EXPECT_EQ(filesAsked(), 1);
    EXPECT_EQ(ReadFile(path("saved.txt")), golden("bob-then-ann.txt"));

    // Appending to a missing file asks: No chooses again, Yes creates it without a separator.
    dialogs.clear();
    dialogs.answerFile(QString::fromStdString(path("nowhere.txt")));
    dialogs.answerMessage(MessageResult::No);
    dialogs.answerFile(QString::fromStdString(path("ann.txt")));
    dialogs.answerMessage(MessageResult::Yes);
    window.dispatchCommand(10101);
    EXPECT_EQ(messageTexts(),
              std::vector<QString>(2, QStringLiteral("The file doesn't exist.  Do you want to "
                                                     "continue?")));
    EXPECT_EQ(ReadFile(path("ann.txt")), golden("ann.txt"));
    EXPECT_FALSE(std::filesystem::exists(path("nowhere.txt")));

    // The tool bar's Save button is Save to file.
    click(node({kGarden, kTomatoes, kBob}));
    runChoosing(10031, "button.txt");
    EXPECT_EQ(ReadFile(path("button.txt")), golden("bob.txt"));
    (void)window;
}

TEST_F(FilesTest, ASavedMessageReadsBackAsTheSameMessage) {
    MainWindow& window = readMail();
    TreeNode* bob = node({kGarden, kTomatoes, kBob});
    const SavedFields original = FieldsOf(*bob->message());
    click(bob);
    runChoosing(10100, "bob.txt");
    window.dispatchCommand(10089);
    waitForJobs();
    dialogs.answerFile(QString::fromStdString(path("bob.txt")));
    window.dispatchCommand(10084);
    std::lock_guard lock(g_listGroupsMutex);
    ASSERT_EQ(g_listGroups.count(), 1);
    EXPECT_EQ(MessagesOf(*g_listGroups.first()), std::vector<SavedFields>{original});
}

TEST_F(FilesTest, OnlyAMessageSelectedInTheDetailListIsSaved) {
    MainWindow& window = readMail();
    // On a thread, Save does nothing at all; Append says what it needs.
    click(node({kGarden, kTomatoes}));
    window.dispatchCommand(10100);
    EXPECT_TRUE(dialogs.asked().empty());
    window.dispatchCommand(10101);
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].text, QStringLiteral("You need to select a message to save."));
    EXPECT_EQ(dialogs.asked()[0].icon, MessageIcon::Information);
}

// ---------------------------------------------------------------- failures

TEST(FileWriting, ReplacingThroughALinkReplacesTheFileItNamesAndKeepsTheLink) {
    testing_support::TempDir temp;
    std::ofstream(temp / "target.txt") << "old\n";
    std::filesystem::create_symlink("target.txt", temp / "link.txt");
    ASSERT_TRUE(ReplaceFileContents((temp / "link.txt").string(), "new\n").ok());
    EXPECT_TRUE(std::filesystem::is_symlink(temp / "link.txt"));
    std::string text;
    std::getline(std::ifstream(temp / "target.txt"), text);
    EXPECT_EQ(text, "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()),
                            std::filesystem::directory_iterator()),
              2);
}

TEST_F(FilesTest, AFailedWriteIsReportedAndLeavesTheOldFile) {
    // A message far longer than the file size allowed below, which the profile stays within.
    {
        std::ofstream big(path("big.msg"));
        big << "Date: Tue, 10 Nov 2026 08:00:00 +0000\nFrom: Big <big@example.org>\n"
               "Subject: Big\n\n";
        for (int line = 0; line < 4000; ++line) {
            big << "A long line of a long message, line " << line << ".\n";
        }
    }
    MainWindow& window = startAndRead({path("big.msg")});
    TreeNode* list = static_cast<TreeNode*>(window.treePane()->firstObject());
    ASSERT_NE(list, nullptr);
    TreeNode* message = static_cast<TreeNode*>(
        window.treePane()->childrenOf(window.treePane()->childrenOf(list).at(0)).at(0));
    constexpr rlim_t kLimit = 64 * 1024;

    click(list);
    { std::ofstream(path("old.dig")) << "the old digest\n"; }
    dialogs.answerMessage(MessageResult::Yes);
    {
        const FileSizeLimit limit(kLimit);
        runChoosing(10091, "old.dig");
    }
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[1].text,
              QStringLiteral("I am unable to write the file (File too large).  It has been left "
                             "as it was."));
    EXPECT_EQ(dialogs.messages()[1].icon, MessageIcon::Warning);
    EXPECT_EQ(ReadFile(path("old.dig")), "the old digest\n");
    // No temporary file is left behind.
    EXPECT_EQ(directoryNames(), (std::vector<std::string>{"big.msg", "old.dig"}));

    // An append that fails takes back what it wrote.
    dialogs.clear();
    click(message);
    {
        const FileSizeLimit limit(kLimit);
        runChoosing(10101, "old.dig");
    }
    EXPECT_EQ(messageTexts(), std::vector<QString>{QStringLiteral(
                                  "I am unable to write the file (File too large).  It has been "
                                  "left as it was.")});
    EXPECT_EQ(ReadFile(path("old.dig")), "the old digest\n");

    // A device that is full, and a directory that does not exist.
    dialogs.clear();
    dialogs.answerFile(QStringLiteral("/dev/full"));
    window.dispatchCommand(10101);
    EXPECT_EQ(messageTexts(), std::vector<QString>{QStringLiteral(
                                  "I am unable to write the file (No space left on device).  It "
                                  "has been left as it was.")});
    dialogs.clear();
    runChoosing(10100, "missing/big.txt");
    EXPECT_EQ(messageTexts(),
              std::vector<QString>{QStringLiteral("I am unable to open the file.")});
    EXPECT_EQ(dialogs.messages().at(0).icon, MessageIcon::Warning);
}

} // namespace
