// Start-up: the command line, the program directory, the read it starts, the help file, the
// message database and the second copy.

#include "app_fixture.h"
#include "common/permissions_apply.h"

#include "app/command_line.h"
#include "app/paths.h"
#include "platform/help.h"
#include "platform/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>

#include <dirent.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct CommandLineCase {
    const char* name;
    std::vector<std::string> words; // after the program's name
    bool optionsGiven;
    std::string directoryAndPattern;
    bool patternGiven;
};

// Test logs name each case instead of dumping its bytes.
void PrintTo(const CommandLineCase& row, std::ostream* out) {
    *out << row.name;
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, GivesTheReadTheDirectoryAndPattern) {
    const CommandLineCase& c = GetParam();
    std::vector<std::string> words = c.words;
    words.insert(words.begin(), "vivadezi");
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const CommandLine line = ParseCommandLine(static_cast<int>(words.size()), argv.data());
    EXPECT_EQ(line.optionsGiven, c.optionsGiven);
    EXPECT_EQ(line.patternGiven, c.patternGiven);
    if (c.optionsGiven) {
        EXPECT_EQ(line.directoryAndPattern(), c.directoryAndPattern);
    } else {
        EXPECT_EQ(line.arguments, words);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"NoArguments", {}, false, "", false},
        CommandLineCase{"NamesAndPatterns", {"a.msg", "mail/*.dig"}, false, "", false},
        CommandLineCase{"AbsolutePathIsANameNotAnOption", {"/home/me/a.msg"}, false, "", false},
        CommandLineCase{"DirectoryAndPattern",
                        {"-d", "C:\\mail\\", "-f", "*.dig"},
                        true,
                        "C:\\mail/*.dig",
                        true},
        CommandLineCase{
            "DirectoryJoinedToItsLetter", {"-dC:\\mail\\"}, true, "C:\\mail/*.*", false},
        CommandLineCase{"DirectoryWithoutFinalSeparatorIsThatDirectory",
                        {"-d", "/x/mail"},
                        true,
                        "/x/mail/*.*",
                        false},
        CommandLineCase{
            "DirectoryWithFinalSeparator", {"-d", "/x/mail/"}, true, "/x/mail/*.*", false},
        CommandLineCase{
            "DirectoryJoinedWithoutSeparator", {"-d/x/mail"}, true, "/x/mail/*.*", false},
        CommandLineCase{"DirectoryWithoutSeparatorAndPattern",
                        {"-d", "/x/mail", "-f", "*.dig"},
                        true,
                        "/x/mail/*.dig",
                        true},
        CommandLineCase{
            "BackslashDirectoryWithoutSeparator", {"-d", "C:\\mail"}, true, "C:\\mail/*.*", false},
        CommandLineCase{"RootDirectory", {"-d", "/"}, true, "/*.*", false},
        CommandLineCase{"RelativeDirectory", {"-d", "mail"}, true, "mail/*.*", false},
        CommandLineCase{"EmptyDirectoryIsTheCurrentOne", {"-d", ""}, true, "*.*", false},
        CommandLineCase{
            "PlusStartsAnOptionToo", {"+D", "/home/me/mail/"}, true, "/home/me/mail/*.*", false},
        CommandLineCase{"PatternKeepsOnlyItsName", {"-F", "/x/y/*.txt"}, true, "*.txt", true},
        CommandLineCase{"UnknownOptionStillCountsAsOptions", {"-x"}, true, "*.*", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ProgramDirectory, IsThePathUpToItsLastSeparator) {
    struct Case {
        const char* path;
        const char* current;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\app\\prog.exe", "/ignored", "C:\\app\\"},
        {"C:prog.exe", "/ignored", "C:/"},
        {"/usr/bin/vivadezi", "/ignored", "/usr/bin/"},
        {"./build\\vivadezi", "/ignored", "./build\\"},
        {"vivadezi", "/home/me", "/home/me/"},
        {"vivadezi", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgramDirectoryFromPath(c.path, c.current), c.expected) << c.path;
    }
    EXPECT_EQ(FindProgramDirectory("anything").back(), '/');
}

// ---------------------------------------------------------------- the read that start-up starts

class StartupReadTest : public AppTest {
protected:
    // The sender texts of the mailing lists in the tree, in tree order.
    std::vector<QString> lists() {
        std::vector<QString> senders;
        for (const QString& label : labels()) {
            senders.push_back(label.mid(label.indexOf(QLatin1Char(' ')) + 1));
        }
        std::sort(senders.begin(), senders.end());
        return senders;
    }

    void copyMailToCurrentDirectory() {
        for (const char* name : {"garden.dig", "chess", "note.msg"}) {
            std::filesystem::copy_file(kMailDirectory + name, name);
        }
    }
};

const QString kGarden = QStringLiteral("garden-bounces@lists.example.org");
const QString kChess = QStringLiteral("chess-owner@example.org");
const QString kMessages = QStringLiteral("Messages");

TEST_F(StartupReadTest, NamesAreReadOneByOneAndPatternsAsPatterns) {
    startAndRead({kMailDirectory + "note.msg", kMailDirectory + "chess"});
    EXPECT_EQ(lists(), (std::vector<QString>{kMessages, kChess}));

    program.reset();
    startAndRead({kMailDirectory + "*.dig"});
    EXPECT_EQ(lists(), (std::vector<QString>{kGarden}));
}

TEST_F(StartupReadTest, ADirectoryIsReadWithTheConfiguredFilters) {
    // With or without the final separator, the directory named is the one read.
    const std::string withoutSeparator = kMailDirectory.substr(0, kMailDirectory.size() - 1);
    for (const std::string& directory : {kMailDirectory, withoutSeparator}) {
        SCOPED_TRACE(directory);
        program.reset();
        startAndRead({"-d", directory});
        EXPECT_EQ(lists(), (std::vector<QString>{kMessages, kChess, kGarden}));
    }
}

TEST_F(StartupReadTest, ADirectoryAndPatternReadOnlyThatPattern) {
    startAndRead({"-d", kMailDirectory, "-f", "*.msg"});
    EXPECT_EQ(lists(), (std::vector<QString>{kMessages}));
}

TEST_F(StartupReadTest, WithoutArgumentsTheSavedFiltersAreReadInTheCurrentDirectory) {
    copyMailToCurrentDirectory();
    writeProfile({{"filterCount", 1}}, {{"filter-1", "*.dig"}});
    startAndRead({});
    EXPECT_EQ(lists(), (std::vector<QString>{kGarden}));

    // Without saved filters the default patterns are read.
    program.reset();
    std::filesystem::remove(platform::Profile::defaultPath());
    startAndRead({});
    EXPECT_EQ(lists(), (std::vector<QString>{kMessages, kChess, kGarden}));
}

TEST_F(StartupReadTest, AnUnknownOptionReadsTheCurrentDirectoryWithTheFilters) {
    copyMailToCurrentDirectory();
    startAndRead({"-x"});
    EXPECT_EQ(lists(), (std::vector<QString>{kMessages, kChess, kGarden}));
}

TEST_F(StartupReadTest, FilesThatAreNotMailAreReportedOnceAndListed) {
    startAndRead({"-d", std::string(VIVADEZI_TEST_DATA) + "/app/junk/"});
    EXPECT_EQ(lists(), (std::vector<QString>{kMessages}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !dialogs.messages().empty(); }, 5000));
    EXPECT_EQ(messageTexts(),
              (std::vector<QString>{QString::fromLatin1(kUnprocessedFilesWarning)}));
    EXPECT_EQ(dialogs.messages().front().title, QStringLiteral("Warning"));
    EXPECT_NE(ReadFile("process.txt").find("list.txt"), std::string::npos);
    EXPECT_NE(errorLog().find("1 : 11/12/26    14:03:07 : "), std::string::npos);
    EXPECT_EQ(main().statusLamp(), 10081);
}

TEST_F(StartupReadTest, ADirectoryThatCannotBeReadIsNamedWithTheReason) {
    const std::string missing = std::string(VIVADEZI_TEST_DATA) + "/app/no-such-folder/";
    const std::string file = std::string(VIVADEZI_TEST_DATA) + "/app/junk/list.txt";
    // The directory is named as read, with its final separator.
    const struct {
        std::string directory;
        std::string shown;
        const char* reason;
    } rows[] = {{missing, missing, "No such file or directory"},
                {file, file + "/", "Not a directory"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.directory);
        program.reset();
        dialogs.clear();
        startAndRead({"-d", row.directory});
        EXPECT_EQ(lists(), std::vector<QString>{});
        ASSERT_TRUE(QTest::qWaitFor([this] { return !dialogs.messages().empty(); }, 5000));
        EXPECT_EQ(messageTexts(),
                  (std::vector<QString>{QString::fromStdString("The directory " + row.shown +
                                                               " cannot be read: " + row.reason)}));
        EXPECT_EQ(main().statusLamp(), 10081);
    }
}

TEST_F(StartupReadTest, AFolderTheUserMayNotReadIsNamedWithTheReason) {
    const std::filesystem::path folder = dir / "locked";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kMailDirectory + "note.msg", folder / "note.msg");
    std::filesystem::permissions(folder, std::filesystem::perms::none);
    struct Unlock {
        std::filesystem::path folder;
        ~Unlock() { std::filesystem::permissions(folder, std::filesystem::perms::owner_all); }
    } unlock{folder};
    PermissionsApply permissionsApply;
    if (DIR* listing = opendir(folder.c_str())) {
        closedir(listing);
        GTEST_SKIP() << "this user reads a folder without read permission";
    }

    const std::string shown = folder.string() + "/";
    const std::string reason = "The directory " + shown + " cannot be read: Permission denied";
    const std::vector<std::string> commandLines[] = {{"-d", shown}, {"-d", shown, "-f", "*.msg"}};
    for (const std::vector<std::string>& words : commandLines) {
        SCOPED_TRACE(words.size());
        program.reset();
        dialogs.clear();
        startAndRead(words);
        EXPECT_EQ(lists(), std::vector<QString>{});
        ASSERT_TRUE(QTest::qWaitFor([this] { return !dialogs.messages().empty(); }, 5000));
        EXPECT_EQ(messageTexts(), std::vector<QString>{QString::fromStdString(reason)});
        EXPECT_NE(errorLog().find("1 : 11/12/26    14:03:07 : " + reason + "\n"), std::string::npos)
            << errorLog();
        EXPECT_EQ(main().statusLamp(), 10081);
    }
}

TEST_F(StartupReadTest, TheTreePaneHasTheKeyboardFocusSoTheKeysWalkTheTreeAtOnce) {
    MainWindow& window = startAndRead({"-d", kMailDirectory});
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), window.treePane());

    // The user reads with the keys alone: Down takes the first list, Right opens it, Down
    // takes its first thread, F8 marks that thread read.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key_Down);
    TreeNode* first = window.currentNode();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isListGroup());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_TRUE(window.treePane()->isExpanded(first));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    TreeNode* thread = window.currentNode();
    ASSERT_NE(thread, nullptr);
    ASSERT_FALSE(thread->isListGroup() || thread->isMessage());
    ASSERT_GT(thread->unreadCount(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
    EXPECT_EQ(thread->unreadCount(), 0);
}

TEST_F(StartupReadTest, TheTreePaneGivenTheFocusBackSelectsTheNodeItsCursorGoesTo) {
    MainWindow& window = startAndRead({"-d", kMailDirectory});
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The tree was filled while it had the focus: no node has the cursor yet. Tabbing away and
    // back puts the cursor on the first list, which is then also the selected node.
    window.detailList()->setFocus(Qt::TabFocusReason);
    window.treePane()->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    TreeNode* first = static_cast<TreeNode*>(window.treePane()->firstObject());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(window.treePane()->cursoredObject(), first);
    EXPECT_EQ(window.currentNode(), first);
    QTest::keyClick(window.treePane(), Qt::Key_Right);
    EXPECT_TRUE(window.treePane()->isExpanded(first));
}

// ---------------------------------------------------------------- data files and help

TEST_F(AppTest, FirstStartCreatesTheDataDirectoryAndTheDatabaseInIt) {
    ASSERT_EQ(start({"-d", kMailDirectory}), std::nullopt);
    waitForJobs();
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "data" / "vivadezi" / "vivadezi.db"));
    EXPECT_TRUE(g_messageDb.isOpen());
    EXPECT_EQ(dialogs.unanswered(), 0);
}

TEST_F(AppTest, AMissingHelpFileIsToldAndStartUpGoesOn) {
    ASSERT_EQ(start({"-d", kMailDirectory}, dir.path().string() + "/"), std::nullopt);
    waitForJobs();
    EXPECT_EQ(messageTexts(), (std::vector<QString>{QStringLiteral(
                                  "The help file is missing.  Help is not available!")}));
    EXPECT_EQ(platform::ApplicationHelpWindow(), nullptr);
    EXPECT_EQ(main().treePane()->childCount(nullptr), 3);
    // Without help the Help menu's commands do nothing.
    main().platform::Frame::dispatchCommand(32786);
}

TEST_F(AppTest, TheHelpMenuAndF1ShowTheirPanels) {
    ASSERT_EQ(start({}), std::nullopt);
    platform::HelpWindow* help = platform::ApplicationHelpWindow();
    ASSERT_NE(help, nullptr);
    for (int command : {32786, 32787, 32788, 10336}) {
        main().platform::Frame::dispatchCommand(command, platform::CommandSource::Menu);
        EXPECT_EQ(help->shownPanel(), command);
    }
    main().show();
    for (platform::Container* pane : {main().treePane(), main().detailList()}) {
        help->window()->hide();
        ASSERT_TRUE(QTest::qWaitFor([this] {
            QApplication::setActiveWindow(&main());
            return QApplication::activeWindow() == &main();
        }));
        pane->setFocus();
        QTest::keyClick(pane, Qt::Key_F1);
        EXPECT_EQ(help->shownPanel(), platform::ControlId(pane));
    }
}

TEST_F(AppTest, ADatabaseThatCannotBeOpenedEndsTheProgramWithCodeOne) {
    // A directory where the database file should be: the system refuses to open it.
    std::filesystem::create_directories(dir / "data" / "vivadezi" / "vivadezi.db");
    EXPECT_EQ(start({"-d", kMailDirectory}), 1);
    EXPECT_NE(program->failure().find("vivadezi.db"), std::string::npos);
    EXPECT_EQ(messageTexts(),
              (std::vector<QString>{QStringLiteral("Error opening message database!")}));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "data" / "vivadezi" / "vivadezi.db"));
}

TEST_F(AppTest, ADataDirectoryThatCannotBeMadeEndsTheProgramWithItsReason) {
    // A file where the data directory's parent should be.
    std::ofstream(dir / "data") << "not a directory";
    EXPECT_EQ(start({"-d", kMailDirectory}), 1);
    EXPECT_EQ(program->mainWindow(), nullptr);
    const std::string reason = std::make_error_code(std::errc::not_a_directory).message();
    EXPECT_EQ(program->failure(),
              "the data directory " + paths().dataDirectory + " cannot be created: " + reason);

    // The real program says so on its terminal and ends with a code that is not 0.
    program.reset();
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    copy.setProcessEnvironment(environment);
    copy.setWorkingDirectory(QString::fromStdString((dir / "cwd").string()));
    copy.start(QString::fromStdString(kBinaryDirectory + "vivadezi"),
               {QStringLiteral("-d"), QString::fromStdString(kMailDirectory)});
    ASSERT_TRUE(copy.waitForFinished(20000));
    EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy.exitCode(), 1);
    EXPECT_NE(copy.readAllStandardError().toStdString().find("cannot be created: " + reason),
              std::string::npos);
}

TEST_F(AppTest, ADamagedDatabaseIsSetAsideLoggedAndReplaced) {
    std::filesystem::create_directories(dir / "data" / "vivadezi");
    {
        std::ofstream damaged(dir / "data" / "vivadezi" / "vivadezi.db");
        damaged << std::string(40000, 'x');
    }
    ASSERT_EQ(start({"-d", kMailDirectory}), std::nullopt);
    waitForJobs();
    EXPECT_TRUE(g_messageDb.isOpen());
    EXPECT_NE(errorLog().find("2 : 11/12/26    14:03:07 : Corrupted message database, "
                              "recreated!\n"),
              std::string::npos);
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "data" / "vivadezi")) {
        aside += entry.path().filename().string().rfind("vivadezi.db", 0) == 0 &&
                 entry.path().filename() != "vivadezi.db";
    }
    EXPECT_EQ(aside, 1);
    EXPECT_EQ(main().statusLamp(), 10082);
}

// ---------------------------------------------------------------- one copy at a time

// The real program on the test mail, offscreen, started in the test's current directory with a
// runtime folder of its own; the rest of its environment is the test's (its data folder).
class RealCopy {
public:
    // `runtime` empty: no runtime folder at all.
    RealCopy(const std::filesystem::path& workingDirectory, const std::filesystem::path& runtime,
             const std::map<QString, QString>& moreEnvironment = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (!runtime.empty()) {
            std::filesystem::create_directories(runtime);
            std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                               QString::fromStdString(runtime.string()));
        }
        for (const auto& [name, value] : moreEnvironment) {
            environment.insert(name, value);
        }
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(workingDirectory.string()));
        process.start(QString::fromStdString(kBinaryDirectory + "vivadezi"),
                      {QStringLiteral("-d"), QString::fromStdString(kMailDirectory)});
    }
    ~RealCopy() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    bool ended(int milliseconds = 20000) {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; },
                               milliseconds);
    }
    // What it has written on its terminal so far.
    const std::string& terminal() {
        errors += process.readAllStandardError().toStdString();
        return errors;
    }

    QProcess process;
    std::string errors;
};

class OneCopyTest : public AppTest {
protected:
    OneCopyTest() { std::filesystem::create_directories(paths().dataDirectory); }

    QString dataFolder() const { return QString::fromStdString(paths().dataDirectory); }

    // The socket path the copy holding the data folder has recorded ("" when none has).
    std::string recordedSocket() const {
        const std::string text = ReadFile(dir / "data" / "vivadezi" / "vivadezi.lock");
        return text.substr(0, text.find('\n'));
    }
};

TEST_F(OneCopyTest, ASecondCopyAsksTheFirstToRaiseItsWindowAndEndsWithCodeZero) {
    platform::SingleInstance first(dataFolder());
    int raised = 0;
    first.onRaiseRequested([&raised] { ++raised; });
    ASSERT_EQ(first.claim(), platform::SingleInstance::Claim::OnlyCopy);

    // In this process: start-up stops before it builds anything.
    EXPECT_EQ(start({"-d", kMailDirectory}), 0);
    EXPECT_EQ(program->mainWindow(), nullptr);
    EXPECT_EQ(raised, 1);

    // The real program, started in the directory where the first copy writes its error file,
    // from another session: its runtime folder is not the first copy's.
    const std::string firstCopysErrors = "library:/opt/vivadezi/vivadezi.hlp\nread 3 files\n";
    std::ofstream(dir / "cwd" / "vivadezi.err") << firstCopysErrors;
    RealCopy second(dir / "cwd", dir / "other-runtime");
    ASSERT_TRUE(second.ended());
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(second.terminal(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "vivadezi" / "vivadezi.db"));
    // The second copy touched none of the first copy's files.
    EXPECT_EQ(ReadFile(dir / "cwd" / "vivadezi.err"), firstCopysErrors);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "other-runtime"));
}

TEST_F(OneCopyTest, TwoRealCopiesWithTwoRuntimeFoldersNeverShareTheDataFolder) {
    std::filesystem::create_directories(dir / "cwd2");
    RealCopy first(dir / "cwd", dir / "runtime1");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return recordedSocket().rfind((dir / "runtime1").string(), 0) == 0 &&
                   std::filesystem::exists(dir / "data" / "vivadezi" / "vivadezi.db");
        },
        20000));

    RealCopy second(dir / "cwd2", dir / "runtime2");
    ASSERT_TRUE(second.ended());
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "cwd2" / "vivadezi.err"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "runtime2"));
    EXPECT_EQ(first.process.state(), QProcess::Running);
}

// A copy that is leaving holds the data folder to its end and answers no more (here the test
// is that copy, in each of its two states); a copy started meanwhile waits for it and runs.
TEST_F(OneCopyTest, ACopyStartedWhileTheLastOneIsLeavingWaitsAndRuns) {
    for (const bool socketOpen : {false, true}) {
        SCOPED_TRACE(socketOpen ? "its socket open but never read" : "its socket closed");
        std::filesystem::remove_all(dir / "data" / "vivadezi");
        std::filesystem::create_directories(dir / "data" / "vivadezi");
        auto leaving = std::make_unique<platform::SingleInstance>(dataFolder());
        ASSERT_EQ(leaving->claim(), platform::SingleInstance::Claim::OnlyCopy);
        const std::string leavingSocket = leaving->socketPath().toStdString();
        leaving->stopListening();
        QLocalServer silent;
        if (socketOpen) {
            ASSERT_TRUE(silent.listen(QString::fromStdString(leavingSocket)));
        }

        RealCopy next(dir / "cwd", dir / "other-runtime");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return next.terminal().find("waiting for the copy") != std::string::npos; },
            20000))
            << next.terminal();
        EXPECT_EQ(next.process.state(), QProcess::Running);
        EXPECT_FALSE(std::filesystem::exists(dir / "data" / "vivadezi" / "vivadezi.db"));

        silent.close();
        leaving.reset();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return recordedSocket().rfind((dir / "other-runtime").string(), 0) == 0 &&
                       std::filesystem::exists(dir / "data" / "vivadezi" / "vivadezi.db");
            },
            20000));
        EXPECT_EQ(next.process.state(), QProcess::Running);
        EXPECT_EQ(next.terminal(), "vivadezi: waiting for the copy that holds " +
                                       paths().dataDirectory + "vivadezi.lock to end\n");
    }
}

// A copy that could not make its socket (its temporary folder's path leaves no room for one, and
// it has no runtime folder) runs on and says so in its error log; a later start cannot reach it,
// names it and ends, leaving it as it was.
TEST_F(OneCopyTest, ASecondStartBesideACopyWithoutASocketNamesItAndEndsWithCodeOne) {
    const std::filesystem::path longTemporary = dir / std::string(100, 't');
    std::filesystem::create_directories(longTemporary);
    RealCopy first(dir / "cwd", "",
                   {{QStringLiteral("TMPDIR"), QString::fromStdString(longTemporary.string())}});
    const std::string firstPid = std::to_string(first.process.processId());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return errorLog().find("cannot reach this copy") != std::string::npos &&
                   ReadFile(dir / "data" / "vivadezi" / "vivadezi.lock") == "\n" + firstPid + "\n";
        },
        20000))
        << first.terminal();
    EXPECT_NE(errorLog().find("1 : "), std::string::npos) << errorLog();
    EXPECT_NE(errorLog().find("Later starts of the program cannot reach this copy to bring its "
                              "window to the front: " +
                              longTemporary.string()),
              std::string::npos)
        << errorLog();

    std::filesystem::create_directories(dir / "cwd2");
    RealCopy second(dir / "cwd2", dir / "runtime2");
    ASSERT_TRUE(second.ended()) << second.terminal();
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 1);
    EXPECT_EQ(second.terminal(), "vivadezi: the data folder " + paths().dataDirectory +
                                     " is held by another copy of the program (process " +
                                     firstPid +
                                     "), which later starts cannot reach: it could not make its "
                                     "socket\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "cwd2" / "vivadezi.err"));
    EXPECT_EQ(first.process.state(), QProcess::Running);
    EXPECT_EQ(ReadFile(dir / "data" / "vivadezi" / "vivadezi.lock"), "\n" + firstPid + "\n");
}

// The copy holding the data folder, as a test plays it: the lock taken, and a record written.
class HeldDataFolder {
public:
    HeldDataFolder(const std::filesystem::path& lock, const std::string& record) {
        file_ = open(lock.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(flock(file_, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(write(file_, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    }
    ~HeldDataFolder() { close(file_); }
    HeldDataFolder(const HeldDataFolder&) = delete;
    HeldDataFolder& operator=(const HeldDataFolder&) = delete;

private:
    int file_ = -1;
};

// Whatever listens on a socket that the lock file names but the program does not make, it is not
// asked: a server there that answers "raised" to anyone does not end the start with code 0.
TEST_F(OneCopyTest, ALockFileNamingAForeignSocketEndsTheStartWithCodeOne) {
    const QString foreignPath = QString::fromStdString((dir / "foreign.sock").string());
    QLocalServer foreign;
    ASSERT_TRUE(foreign.listen(foreignPath));
    int asked = 0;
    QObject::connect(&foreign, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = foreign.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, [&asked, socket] {
            asked += socket->readAll().contains("raise");
            socket->write("raised\n");
        });
    });
    const std::string pid = std::to_string(getpid());
    HeldDataFolder held(dir / "data" / "vivadezi" / "vivadezi.lock",
                        foreignPath.toStdString() + "\n" + pid + "\n");

    RealCopy later(dir / "cwd", dir / "runtime2");
    ASSERT_TRUE(later.ended()) << later.terminal();
    EXPECT_EQ(later.process.exitCode(), 1);
    EXPECT_EQ(later.terminal(), "vivadezi: the data folder " + paths().dataDirectory +
                                    " is held by another copy of the program (process " + pid +
                                    "), which later starts cannot reach: " + paths().dataDirectory +
                                    "vivadezi.lock names " + foreignPath.toStdString() +
                                    ", which is not a socket of this program's\n");
    EXPECT_EQ(asked, 0);
}

// A copy in the middle of a long Exit, as a test plays it: a child process that holds the data
// folder's lock under the record a leaving copy writes, until the test ends it.
class LeavingCopy {
public:
    explicit LeavingCopy(const std::filesystem::path& lock) {
        const int file = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(flock(file, LOCK_EX | LOCK_NB), 0);
        pid_ = fork();
        if (pid_ == 0) {
            pause(); // holds the lock through the descriptor it shares, until it is killed
            _exit(0);
        }
        const std::string record = "\n" + std::to_string(pid_) + "\nleaving\n";
        EXPECT_EQ(pwrite(file, record.data(), record.size(), 0),
                  static_cast<ssize_t>(record.size()));
        close(file); // the child's descriptor keeps the lock
    }
    ~LeavingCopy() { end(); }
    LeavingCopy(const LeavingCopy&) = delete;
    LeavingCopy& operator=(const LeavingCopy&) = delete;

    // The Exit is over: the process ends, and its record stays in the lock file.
    void end() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

private:
    pid_t pid_ = 0;
};

// The running copy's Exit takes longer than a copy is given to answer (a big database closing on
// a slow disk). The starts made meanwhile wait for it; when it has ended, one of them runs and
// each other one has the running one raise its window and ends with code 0, however long it
// waited before that one took the folder. (The allowance is shortened for the test.)
TEST_F(OneCopyTest, StartsMadeDuringAnExitLongerThanTheAnswerAllowanceEndWithOneCopyRunning) {
    constexpr int kAllowance = 8000;
    LeavingCopy leaving(dir / "data" / "vivadezi" / "vivadezi.lock");
    std::vector<std::unique_ptr<RealCopy>> starts;
    for (int start = 1; start <= 4; ++start) {
        const std::string number = std::to_string(start);
        std::filesystem::create_directories(dir / ("cwd" + number));
        starts.push_back(std::make_unique<RealCopy>(
            dir / ("cwd" + number), dir / ("runtime" + number),
            std::map<QString, QString>{{QStringLiteral("VIVADEZI_TEST_ANSWER_ALLOWANCE_MS"),
                                        QString::number(kAllowance)}}));
    }
    const std::string waitingLine = "vivadezi: waiting for the copy that holds " +
                                    paths().dataDirectory + "vivadezi.lock to end\n";
    for (const auto& copy : starts) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return copy->terminal() == waitingLine; }, 20000))
            << copy->terminal();
    }
    QTest::qWait(kAllowance + 1000);
    leaving.end();

    auto running = [&] {
        return std::count_if(starts.begin(), starts.end(), [](const auto& copy) {
            return copy->process.state() != QProcess::NotRunning;
        });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return running() <= 1; }, 30000));
    QTest::qWait(500);
    EXPECT_EQ(running(), 1);
    for (const auto& copy : starts) {
        if (copy->process.state() == QProcess::NotRunning) {
            EXPECT_EQ(copy->process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(copy->process.exitCode(), 0) << copy->terminal();
            EXPECT_EQ(copy->terminal(), waitingLine);
        } else {
            // The copy that runs holds the folder and answers in its turn.
            const std::string runtime =
                (dir / ("runtime" + std::to_string(&copy - &starts[0] + 1))).string();
            EXPECT_EQ(recordedSocket().rfind(runtime, 0), 0u) << recordedSocket();
        }
    }
}

// Without its lock the program does not run, as it does not without its data folder: a second
// copy could run beside it and write the same database.
TEST_F(OneCopyTest, ALockFileThatCannotBeMadeEndsTheProgramWithItsPathAndReason) {
    const std::filesystem::path lock = dir / "data" / "vivadezi" / "vivadezi.lock";
    const struct {
        const char* name;
        bool directory; // else a link to nothing
        std::string reason;
    } cases[] = {
        {"a directory", true, "Is a directory"},
        {"a link to nothing", false, "Too many levels of symbolic links (it is a symbolic link)"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(lock);
        if (row.directory) {
            std::filesystem::create_directory(lock);
        } else {
            std::filesystem::create_symlink(dir / "nowhere", lock);
        }
        const std::string failure =
            "the lock file " + lock.string() + " cannot be opened: " + row.reason;
        program.reset();
        EXPECT_EQ(start({"-d", kMailDirectory}), 1);
        EXPECT_EQ(program->mainWindow(), nullptr);
        EXPECT_EQ(program->failure(), failure);

        program.reset();
        RealCopy copy(dir / "cwd", dir / "runtime2");
        ASSERT_TRUE(copy.ended()) << copy.terminal();
        EXPECT_EQ(copy.process.exitCode(), 1);
        EXPECT_EQ(copy.terminal(), "vivadezi: " + failure + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "data" / "vivadezi" / "vivadezi.db"));
        EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
    }
}

// ---------------------------------------------------------------- the benchmark's timing trace

// The start-up benchmark (bench/app/startup_bench.py) reads these lines from the real program;
// a trace that lost an event would leave it waiting. Only the order is checked, never a time.
TEST_F(AppTest, TheTimingTraceListsStartUpsEventsInTheOrderTheyHappen) {
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VIVADEZI_TIMING_TRACE"), QStringLiteral("1"));
    copy.setProcessEnvironment(environment);
    copy.setWorkingDirectory(QString::fromStdString((dir / "cwd").string()));
    copy.start(QString::fromStdString(kBinaryDirectory + "vivadezi"),
               {QStringLiteral("-d"), QString::fromStdString(kMailDirectory)});
    ASSERT_TRUE(copy.waitForStarted(10000));

    // The first time of each event, and the number of the job's end.
    std::map<std::string, long long> at;
    long long nodes = -1;
    auto readTrace = [&] {
        std::istringstream lines(ReadFile(dir / "cwd" / "vivadezi.err"));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string prefix;
            std::string event;
            long long time = 0;
            if (words >> prefix >> event >> time && prefix == "timing:" && !at.count(event)) {
                at[event] = time;
                if (event == "job-ended") {
                    words >> nodes;
                }
            }
        }
        return at.count("tree-painted") && at.count("about-shown");
    };
    // The start-up box stays for six seconds: the program is ended while it shows.
    const bool seen = QTest::qWaitFor(readTrace, 20000);
    copy.kill();
    copy.waitForFinished(10000);
    ASSERT_TRUE(seen) << ReadFile(dir / "cwd" / "vivadezi.err");

    const std::vector<std::string> startUp = {"main", "window-made", "read-started", "window-shown",
                                              "about-shown"};
    for (std::size_t step = 1; step < startUp.size(); ++step) {
        ASSERT_TRUE(at.count(startUp[step])) << startUp[step];
        EXPECT_LE(at[startUp[step - 1]], at[startUp[step]]) << startUp[step];
    }
    for (const char* event : {"first-turn", "window-painted", "job-ended"}) {
        ASSERT_TRUE(at.count(event)) << event;
        EXPECT_LE(at["window-shown"], at[event]) << event;
    }
    EXPECT_LE(at["job-ended"], at["tree-painted"]);

    // The job's end names the nodes of the whole tree, as the program in this process fills it.
    MainWindow& window = startAndRead({"-d", kMailDirectory});
    EXPECT_EQ(nodes, window.treePane()->objectCount());
}

} // namespace
