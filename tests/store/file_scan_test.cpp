// Scanning names and patterns and reading files into mail texts.
#include "store/file_scan.h"

#include "store_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

const char* const SingleMail = "Date: Mon, 3 May 1999 10:00:00 +0000\n"
                               "From: someone@example.org\n"
                               "Sender: list-owner@example.org\n"
                               "Subject: Hello\n"
                               "\n"
                               "Text of the mail.\n";

class FileScanTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        char* working = getcwd(nullptr, 0);
        previousDirectory_ = working;
        std::free(working);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previousDirectory_.c_str()), 0);
        StoreTest::TearDown();
    }

    // The files read, in the order read, as the error stream names them.
    std::vector<std::string> scannedNames() {
        std::vector<std::string> names;
        std::istringstream lines(diagnostics());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Scanning ", 0) == 0) {
                names.push_back(std::filesystem::path(line.substr(9)).filename().string());
            }
        }
        return names;
    }

private:
    std::string previousDirectory_;
};

TEST_F(FileScanTest, ExclusionsLookAtTheFileNameOnly) {
    struct Case {
        const char* name;
        int result;
    };
    // The directory's own name holds ".com": its files are read all the same.
    const Case cases[] = {
        {"lists.example.com/digest.txt", 0},      {"lists.example.com/readme.txt", -1},
        {"lists.example.com/ToDo.msg", -1},       {"lists.example.com/setup.ini.dig", -1},
        {"lists.example.com/notes.SYS", -1},      {"lists.example.com/INSTALL.TXT", -1},
        {"lists.example.com/install.txt.bak", 0}, {"lists.example.com/vivadezi.db", -1},
        {"lists.example.com/process.txt", -1},    {"lists.example.com/program.exe", -1},
        {"lists.example.com/a.com.dig", -1},
    };
    for (const Case& c : cases) {
        const std::string file = writeFile(c.name, SingleMail);
        EXPECT_EQ(ScanFile(file), c.result) << c.name;
    }
    EXPECT_EQ(AllMessages().size(), 2u);
    EXPECT_EQ(ScanFile(directory + "/lists.example.com/"), -1) << "a directory found by a pattern";
}

TEST_F(FileScanTest, DefaultPatternsReadTheCurrentDirectoryInOrder) {
    for (const char* name :
         {"e", "d.dig", "c.txt", "b.pop", "a.msg", "f.other", "readme.txt", "todo.msg", "g.ini"}) {
        writeFile(name, SingleMail);
    }
    ASSERT_EQ(chdir(directory.c_str()), 0);
    const char* arguments[] = {"vivadezi", nullptr};
    ReadFileList(1, arguments, false);
    EXPECT_EQ(scannedNames(), (std::vector<std::string>{"a.msg", "b.pop", "c.txt", "d.dig", "e"}));
    // Paths are filed absolute, whatever named them.
    for (MessageRecord* message : AllMessages()) {
        EXPECT_EQ(message->filePath.rfind(directory + "/", 0), 0u) << message->filePath;
    }
}

TEST_F(FileScanTest, PatternWithDirectoryReadsEveryMatchingName) {
    writeFile("mail/one.dig", SingleMail);
    writeFile("mail/TWO.DIG", SingleMail);
    writeFile("mail/three.txt", SingleMail);
    std::filesystem::create_directories(path("mail/sub.dig"));
    const std::string pattern = directory + "/mail/*.dig";
    EXPECT_EQ(ScanPathPattern(pattern), 3) << "the directory sub.dig/ is handed over and skipped";
    EXPECT_EQ(scannedNames(), (std::vector<std::string>{"one.dig", "TWO.DIG"}));

    // The form of the Open file command: one pattern, here naming one file.
    const std::string single = directory + "/mail/three.txt";
    const char* arguments[] = {single.c_str(), nullptr};
    ReadFileList(0, arguments, true);
    EXPECT_EQ(scannedNames().back(), "three.txt");
    EXPECT_EQ(AllMessages().size(), 3u);
}

TEST_F(FileScanTest, OneFileNamedSeveralWaysIsReadOnce) {
    const std::string file = writeFile("mail/list.dig", SingleMail);
    ASSERT_EQ(chdir(directory.c_str()), 0);
    readFiles({"mail/list.dig", file, "./mail/../mail/list.dig"});
    ASSERT_EQ(AllMessages().size(), 1u);
    EXPECT_EQ(AllMessages()[0]->filePath, file);
    EXPECT_EQ(BuildMessageKey(*AllMessages()[0]), file + ":1:19990503");
}

// A mail whose subject says which file it came from.
std::string MailNamed(const std::string& subject) {
    return "Date: Mon, 3 May 1999 10:00:00 +0000\nFrom: someone@example.org\nSender: "
           "list-owner@example.org\nSubject: " +
           subject + "\n\nText.\n";
}

std::vector<std::string> FiledSubjectsAndPaths() {
    std::vector<std::string> filed;
    for (MessageRecord* message : AllMessages()) {
        filed.push_back(*message->subject + " " + message->filePath);
    }
    return filed;
}

// A name is opened as the system resolves it: "mail/../archive" through the link "mail" is the
// archive beside the link's target, not the one beside the link. Messages are filed and keyed
// under the file's real path, so one file reached through a link or by two spellings is read
// once and keeps one read state. The file's entry keeps the first name it was read by, the one
// that deleting it removes.
TEST_F(FileScanTest, NamesThroughALinkReadTheFileTheSystemNames) {
    std::filesystem::create_directories(path("real/mail"));
    const std::string real = writeFile("real/archive/x.dig", MailNamed("The real one"));
    writeFile("archive/x.dig", MailNamed("The one beside the link"));
    std::filesystem::create_directory_symlink(path("real/mail"), path("mail"));
    std::filesystem::create_symlink(real, path("link.dig"));
    ASSERT_EQ(chdir(directory.c_str()), 0);

    struct Case {
        const char* name;
        std::vector<std::string> names;
        std::string nameRead;
    };
    const Case cases[] = {
        {"NameWithDotDot", {"mail/../archive/x.dig"}, directory + "/mail/../archive/x.dig"},
        {"PatternWithDotDot", {"mail/../archive/*.dig"}, directory + "/mail/../archive/x.dig"},
        {"AbsoluteNameWithDotDot",
         {directory + "/mail/../archive/x.dig"},
         directory + "/mail/../archive/x.dig"},
        {"TwoSpellingsAndALink", {"real/archive/x.dig", "mail/../archive/x.dig", "link.dig"}, real},
        {"ALink", {"link.dig"}, directory + "/link.dig"},
    };
    for (const Case& c : cases) {
        ClearListGroups();
        ForgetScannedFiles();
        readFiles(c.names);
        EXPECT_EQ(FiledSubjectsAndPaths(), std::vector<std::string>{"The real one " + real})
            << c.name;
        ASSERT_EQ(g_listGroups.count(), 1) << c.name;
        ASSERT_EQ(g_listGroups.first()->files.count(), 1) << c.name;
        const FileEntry& entry = *g_listGroups.first()->files.first();
        EXPECT_EQ(entry.path, real) << c.name;
        EXPECT_EQ(entry.nameRead(), c.nameRead) << c.name;
    }
}

// The Open file command reads the one file chosen, whatever its name holds.
TEST_F(FileScanTest, ANamedFileIsNoPattern) {
    const std::string chosen = writeFile("a?b*.txt", MailNamed("Chosen"));
    writeFile("axbyz.txt", MailNamed("Not chosen"));
    ReadNamedFile(chosen, true);
    EXPECT_EQ(FiledSubjectsAndPaths(), std::vector<std::string>{"Chosen " + chosen});
}

// Bytes this process has read through read calls so far.
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") {
            return value;
        }
    }
    return -1;
}

// Whether a file is mail is told from its first 25 lines, each counted in pieces of at most 254
// characters: a file that is not mail is refused after a few kilobytes, whatever its size.
TEST_F(FileScanTest, TheMailCheckReadsAFewKilobytes) {
    const std::string line(60, 'n');
    std::string lines;
    for (int number = 0; number < 24; ++number) {
        lines += line + "\n";
    }
    struct Case {
        const char* name;
        std::string content;
        bool mail;
    };
    const Case cases[] = {
        {"NoNewlineAtAll", std::string(4 << 20, 'x'), false},
        {"MarkOnTheTwentyFifthLine", lines + "From: someone@example.org\n\n" + lines, true},
        {"MarkOnTheTwentySixthLine", lines + "\nFrom: someone@example.org\n\n" + lines, false},
        {"LongFirstLineCountsAsManyLines",
         std::string(25 * 254, 'y') + "\nFrom: someone@example.org\n\nText\n", false},
        {"TwentyFiveLinesWithoutMarkAreRead", lines + "Subject: Short\n", true},
    };
    for (const Case& c : cases) {
        ClearListGroups();
        ForgetScannedFiles();
        const std::string file = writeFile(std::string(c.name) + ".txt", c.content);
        const long long before = BytesRead();
        const int result = ScanFile(file);
        const long long read = BytesRead() - before;
        EXPECT_EQ(result == 0, c.mail) << c.name;
        if (!c.mail) {
            EXPECT_LT(read, 64 << 10) << c.name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(path("process.txt")))
        << "refused files are not listed; short ones with a message are read";
}

TEST_F(FileScanTest, FilesWithoutMessagesAreListedAndReported) {
    const std::string empty = writeFile("empty.msg", "");
    const std::string shortText = writeFile("short.txt", "Just a note.\nNothing else.\n");
    const std::string longText = copyFixture("not-mail.txt");
    readFiles({empty, shortText, longText}, false);

    // A long text without a mail header is not mail: it is not listed, and not unprocessed.
    EXPECT_EQ(readFile(path("process.txt")), empty + "\n" + shortText + "\n");
    const auto errors = reporter.errorLog();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].level, 1);
    EXPECT_EQ(errors[0].text, "Unable to process file: " + empty);
    EXPECT_EQ(errors[1].text, "Unable to process file: " + shortText);
    EXPECT_EQ(errors[2].text,
              "Not a mail file: " + longText + " (no mail header in its first lines)");
    EXPECT_TRUE(g_unprocessedFiles);
    EXPECT_EQ(reporter.warnings(),
              std::vector<std::string>{
                  "There were some files which I was unable to fully process.  Please look in "
                  "the file 'process.txt' for a list of these files and forward them to the "
                  "author for evaluation."});
}

// A file that is not mail is passed over without a word where a pattern found it; one the user
// named (on the command line, or with Open file) is named in the error log with the reason.
TEST_F(FileScanTest, AFileThatIsNotMailIsLoggedWhenTheUserNamedIt) {
    std::string binary(4096, '\0');
    for (std::size_t at = 0; at < binary.size(); ++at) {
        binary[at] = static_cast<char>(at * 7 % 256);
    }
    const std::string notes = copyFixture("not-mail.txt", "mail/notes.txt");
    const std::string image = writeFile("mail/photo.txt", binary);
    writeFile("mail/good.txt", SingleMail);
    auto logged = [](const std::string& file) {
        return "Not a mail file: " + file + " (no mail header in its first lines)";
    };
    struct Case {
        const char* name;
        std::function<void()> read;
        std::vector<std::string> errorLog;
        std::size_t messages = 1; // from good.txt
    };
    const Case cases[] = {
        {"CommandLineNames",
         [&] {
             readFiles({notes, path("mail/good.txt"), image}, false);
         },
         {logged(notes), logged(image)}},
        {"OpenFile", [&] { ReadNamedFile(image, true); }, {logged(image)}, 0},
        {"CommandLinePattern", [&] { readFiles({path("mail/*.txt")}, false); }, {}},
        {"DirectoryRead",
         [&] {
             const std::string pattern = path("mail/") + "*.*";
             const char* patterns[] = {pattern.c_str(), nullptr};
             ReadFileList(0, patterns, false);
         },
         {}},
        {"DefaultPatterns",
         [&] {
             ASSERT_EQ(chdir(path("mail").c_str()), 0);
             ReadFileList(1, nullptr, false);
         },
         {}},
    };
    for (const Case& c : cases) {
        ResetStoreState();
        const std::size_t before = reporter.errorLog().size();
        c.read();
        std::vector<std::string> errors;
        for (const auto& line : reporter.errorLog()) {
            EXPECT_EQ(line.level, 1) << c.name;
            errors.push_back(line.text);
        }
        errors.erase(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(errors, c.errorLog) << c.name;
        EXPECT_EQ(AllMessages().size(), c.messages) << c.name;
        // Nothing to forward for evaluation: such files are not listed or warned about.
        EXPECT_TRUE(reporter.warnings().empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(path("process.txt"))) << c.name;
    }
}

TEST_F(FileScanTest, FilesThatCannotBeOpenedAreLoggedAndDirectoriesPassedOver) {
    writeFile("mail/good.txt", SingleMail);
    const std::string dangling = path("mail/dangling.txt");
    std::filesystem::create_symlink(path("mail/gone"), dangling);
    const std::string pipe = path("mail/pipe.txt");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory(path("mail/folder.txt"));

    const std::string pattern = path("mail/*.txt");
    const char* patterns[] = {pattern.c_str(), nullptr};
    ReadFileList(0, patterns, true);

    EXPECT_EQ(g_listGroups.count(), 1);
    std::vector<std::string> logged;
    for (const auto& line : reporter.errorLog()) {
        EXPECT_EQ(line.level, 1) << line.text;
        logged.push_back(line.text);
    }
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "Unable to open file: " + dangling + " (No such file or directory)",
                          "Unable to open file: " + pipe + " (not a regular file)"}));
    EXPECT_NE(diagnostics().find("Error opening file, file: " + pipe + "   not a regular file"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("process.txt")));
}

TEST_F(FileScanTest, QuietReadLeavesTheWarningToItsCaller) {
    readFiles({writeFile("empty.msg", "")}, true);
    EXPECT_TRUE(g_unprocessedFiles);
    EXPECT_TRUE(reporter.warnings().empty());
}

TEST_F(FileScanTest, UnreadableNamesAreSkippedWithADiagnostic) {
    const std::string missing = path("missing.msg");
    EXPECT_EQ(ScanFile(missing), -1);
    EXPECT_NE(diagnostics().find("Error getting file status, file: " + missing + "   errno: 2\n"),
              std::string::npos);
    std::filesystem::create_directories(path("folder.msg"));
    EXPECT_EQ(ScanFile(path("folder.msg")), -1);
    EXPECT_NE(diagnostics().find("Error opening file, file: " + path("folder.msg")),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("process.txt")));
}

TEST_F(FileScanTest, StatusLineShowsAShortPath) {
    const std::string file = writeFile("deep/er/list.dig", SingleMail);
    ScanFile(file);
    const auto lines = reporter.statusLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].level, 0);
    EXPECT_EQ(lines[0].text, "Scanning # 1 [/.../list.dig]");
}

TEST_F(FileScanTest, LinesAreReadWholeAndTheLastLineOnce) {
    const std::string longLine(10000, 'x');
    // The file ends in a "From " line after an empty line: there is no line to look ahead at.
    const std::string file =
        writeFile("long.msg", std::string(SingleMail) + longLine + "\n\nFrom the end, no newline");
    ASSERT_EQ(ScanFile(file), 0);
    ASSERT_EQ(AllMessages().size(), 1u);
    EXPECT_EQ(AllMessages()[0]->body,
              "Text of the mail.\r\n" + longLine + "\r\n\r\nFrom the end, no newline\r\n");
}

TEST_F(FileScanTest, LargeMailboxAcrossReadBlocks) {
    // Over 8 MiB in mails of different lengths, and one mail larger than a read block.
    std::string mailbox;
    const int mails = 12000;
    for (int number = 1; number <= mails; ++number) {
        mailbox += "From sender" + std::to_string(number) +
                   "@example.org Mon May  3 10:00:00 1999\n"
                   "Date: Mon, 3 May 1999 10:00:00 +0000\n"
                   "From: sender" +
                   std::to_string(number) +
                   "@example.org\n"
                   "Sender: big-owner@example.org\n"
                   "Subject: Mail " +
                   std::to_string(number % 50) + "\n\n";
        mailbox += std::string(number % 700 + 1, static_cast<char>('a' + number % 26)) + "\n";
        if (number == 7000) {
            mailbox += std::string(5 << 20, 'z') + "\n";
        }
        mailbox += "\n";
    }
    ASSERT_EQ(ScanFile(writeFile("big.mbox", mailbox)), 0);
    ListGroup* group = FindGroup("big-owner@example.org");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->messageCount, mails);
    EXPECT_EQ(group->threads.count(), 50);
    for (MessageRecord* message : MessagesOf(*group)) {
        const int number = std::stoi(message->from->substr(6));
        ASSERT_EQ(message->sequence, number);
        std::string expected =
            std::string(number % 700 + 1, static_cast<char>('a' + number % 26)) + "\r\n";
        if (number == 7000) {
            expected += std::string(5 << 20, 'z') + "\r\n";
        }
        ASSERT_EQ(message->body, expected + "\r\n") << number;
    }
}

TEST_F(FileScanTest, BusyFlagIsRaisedForTheReadOnly) {
    const std::string file = writeFile("a.msg", SingleMail);
    readFiles({file});
    EXPECT_FALSE(g_databaseBusy);
    SetDatabaseBusy();
    ForgetScannedFiles();
    readFiles({file});
    EXPECT_TRUE(g_databaseBusy) << "a caller that raised the flag keeps it raised";
}

TEST_F(FileScanTest, StoppedReadReadsNoMore) {
    const std::string first = writeFile("a.msg", SingleMail);
    const std::string second = writeFile("b.msg", SingleMail);
    RequestReadStop();
    readFiles({first, second});
    EXPECT_TRUE(AllMessages().empty());
    ClearReadStop();
    readFiles({first, second});
    EXPECT_EQ(AllMessages().size(), 2u);
}

// A mailbox of the kinds of mail a list archive holds, large enough for many pieces when pieces
// are small: header-only mails, "From " lines inside bodies, MIME and plain digests, multipart
// mails, long bodies.
std::string VariedMailbox(int mails) {
    std::string box;
    for (int n = 1; n <= mails; ++n) {
        const std::string number = std::to_string(n);
        box += "From sender" + number + "@example.org Mon May  3 10:00:00 1999\n";
        box += "Date: Mon, 3 May 1999 10:" + std::to_string(10 + n % 50) + ":00 +0000\n";
        box += "From: Sender " + number + " <sender" + number + "@example.org>\n";
        box += "Sender: archive-owner@example.org\n";
        box += "Subject: Topic " + std::to_string(n % 17) + "\n";
        switch (n % 6) {
        case 0: // header only
            break;
        case 1: // a "From " line in the body, followed by a line that looks like a header
            box += "\nText " + number + ".\n\nFrom the notes, two lines:\nNote: keep this.\n";
            break;
        case 2:
            box += "Content-Type: multipart/digest; boundary=\"d" + number + "\"\n\n--d" + number +
                   "\n\nDate: 2 May 1999\nFrom: a@example.org\nSubject: Part one\n\none\n--d" +
                   number + "\n\nDate: 2 May 1999\nFrom: b@example.org\nSubject: Part two\n\ntwo\n";
            break;
        case 3:
            box += "\nDigest " + number +
                   "\n\nDate: 1 May 1999\nFrom: c@example.org\nSubject: "
                   "Plain one\n\nthree\n\nDate: 1 May 1999\nFrom: d@example.org\nSubject: Plain "
                   "two\n\nfour\n";
            break;
        case 4:
            box += "Content-Type: multipart/alternative; boundary=\"a" + number + "\"\n\n--a" +
                   number + "\nContent-Type: text/plain\n\nplain " + number + "\n--a" + number +
                   "--\n";
            break;
        default:
            box += "\n";
            for (int line = 0; line < n % 40; ++line) {
                box += std::string(static_cast<std::size_t>(line * 3 % 70), 'x') + "\n";
            }
            break;
        }
        box += "\n";
    }
    return box;
}

// What a read filed: every message with its list, thread, key, From, date and body.
std::string FiledMessages() {
    std::string text;
    for (const ListGroup* group : g_listGroups) {
        for (const ThreadGroup* thread : group->threads) {
            for (const MessageRecord* message : thread->messages) {
                text += group->sender + "|" + thread->subject + "|" + BuildMessageKey(*message) +
                        "|" + message->from.value_or("-") + "|" + message->dateText + "|" +
                        message->body + "\n";
            }
        }
    }
    return text;
}

struct PieceCase {
    const char* name;
    std::uint64_t pieceSize;
    int threads;
    bool crlf = false;
};

std::string WithCrLf(const std::string& text) {
    std::string crlf;
    for (char c : text) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    return crlf;
}

void PrintTo(const PieceCase& row, std::ostream* out) {
    *out << row.name;
}

class PiecesTest : public FileScanTest, public testing::WithParamInterface<PieceCase> {
protected:
    void TearDown() override {
        SetReadPieceSize(0);
        SetReadThreads(0);
        FileScanTest::TearDown();
    }
};

// A large file read in pieces, on one thread or several, files what one read in one go files,
// in the same order, with the same sequence numbers, keys and error-stream lines. The second
// file begins with a text that is no message: its first piece files nothing, so the pieces after
// it, read as if messages came before them, are read again in one stretch (its first mail, a
// digest of one message, is then read as one message, as in one go).
TEST_P(PiecesTest, FileWhatOneGoFiles) {
    auto lineEnds = [](const std::string& text) { return GetParam().crlf ? WithCrLf(text) : text; };
    const std::string archive = writeFile("archive.mbox", lineEnds(VariedMailbox(300)));
    const std::string preamble = writeFile(
        "preamble.mbox",
        lineEnds("This mailbox was kept by hand.\n" + std::string(5000, '.') +
                 "\n\nFrom list@example.org Mon May  3 09:00:00 1999\nFrom: list@example.org\n"
                 "Sender: archive-owner@example.org\nSubject: Digest of one\nContent-Type: "
                 "multipart/digest; boundary=\"one\"\n\n--one\n\nFrom: e@example.org\n"
                 "Subject: Only part\n\nfive\n\n" +
                 VariedMailbox(60)));
    SetReadPieceSize(std::uint64_t(1) << 40);
    SetReadThreads(1);
    readFiles({archive, preamble});
    const std::string inOneGo = FiledMessages();
    const std::string inOneGoDiagnostics = diagnostics();
    ASSERT_EQ(AllMessages().size(), 300u + 50 + 50 + 60 + 10 + 10 + 1);
    EXPECT_NE(inOneGo.find("|Digest of one|" + preamble + ":1:0|list@example.org|"),
              std::string::npos);

    ClearListGroups();
    ForgetScannedFiles();
    SetReadPieceSize(GetParam().pieceSize);
    SetReadThreads(GetParam().threads);
    readFiles({archive, preamble});
    EXPECT_EQ(FiledMessages(), inOneGo);
    EXPECT_EQ(diagnostics().substr(inOneGoDiagnostics.size()), inOneGoDiagnostics);
}

INSTANTIATE_TEST_SUITE_P(Reads, PiecesTest,
                         testing::Values(PieceCase{"OneThreadPiecesOfAFewMails", 2048, 1},
                                         PieceCase{"FourThreadsPiecesOfAFewMails", 2048, 4},
                                         PieceCase{"ThreeThreadsPiecesShorterThanAMail", 64, 3},
                                         PieceCase{"TwoThreadsLargePieces", 16384, 2},
                                         PieceCase{"FourThreadsCrLfFile", 2048, 4, true}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
