// The outgoing message: settings checks, addresses, the body as it goes out, the header block,
// and queueing into the outbox.

#include "compose_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const std::tm kFebruaryFirst1999 = LocalTime(1999, 2, 1, 1, 0, 0); // a Monday

// One table row: a name for SCOPED_TRACE, a function that changes one thing in a complete set of
// settings, and the problem text expected back, where an empty text means the settings are
// accepted. Captureless lambdas in the table convert to the plain function pointer.
struct SettingsCase {
    const char* name;
    void (*change)(SendSettings&);
    std::string problem;
};

// Each row starts from CompleteSettings and changes only one thing, so the expected text is the
// one problem that change causes. The table shows that the port is read with its blanks trimmed,
// that choosing neither transport is no problem, and that a line break inside a quoted address
// comes back as two blanks.
TEST(SendSettingsChecks, EachMissingOrBadSettingIsNamed) {
    // An empty server and an empty port give the same message, so both rows share this text.
    const std::string noServer = "You haven't specified an SMTP server yet.";
    const std::vector<SettingsCase> cases = {
        {"Complete", [](SendSettings&) {}, ""},
        {"NoServer", [](SendSettings& s) { s.server.clear(); }, noServer},
        {"NoPort", [](SendSettings& s) { s.port.clear(); }, noServer},
        {"PortZero", [](SendSettings& s) { s.port = "0"; },
         "The SMTP port must be a number from 1 to 65535."},
        {"PortTooLarge", [](SendSettings& s) { s.port = "65536"; },
         "The SMTP port must be a number from 1 to 65535."},
        {"PortNotANumber", [](SendSettings& s) { s.port = "25x"; },
         "The SMTP port must be a number from 1 to 65535."},
        {"PortWithBlanks", [](SendSettings& s) { s.port = " 587 "; }, ""},
        {"ExternalWithoutProgram",
         [](SendSettings& s) {
             // Turning SMTP off and the external program on without naming a program must name the
             // missing program.
             s.smtpSelected = false;
             s.externalProgramSelected = true;
         },
         "You haven't specified an external e-mail program yet."},
        {"ExternalNeedsNoServer",
         [](SendSettings& s) {
             // Here the server is cleared too, yet the row expects no problem: the server is not
             // checked once the external program is the transport.
             s.smtpSelected = false;
             s.server.clear();
             s.externalProgramSelected = true;
             s.externalProgram = "mail %e";
         },
         ""},
        {"NeitherTransport", [](SendSettings& s) { s.smtpSelected = false; }, ""},
        {"NoName", [](SendSettings& s) { s.fromName.clear(); },
         "You haven't specified your identity yet."},
        {"NoAddress", [](SendSettings& s) { s.fromEmail.clear(); },
         "You haven't specified your identity yet."},
        {"FromAddressInjects", [](SendSettings& s) { s.fromEmail = "a@b>\r\nRCPT TO:<c@d"; },
         "Your e-mail address \"a@b>  RCPT TO:<c@d\" cannot be used: it holds \"<\" or \">\"."},
        {"ReplyToWithBlank", [](SendSettings& s) { s.replyToEmail = "x y@z"; },
         "The Reply-To e-mail address \"x y@z\" cannot be used: it holds a blank."},
    };
    for (const SettingsCase& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh copy per row keeps one row's change from leaking into the next row's check.
        SendSettings settings = CompleteSettings();
        row.change(settings);
        EXPECT_EQ(SendSettingsProblem(settings), row.problem);
    }
}

TEST(Addresses, UnsafeAddressesAreRefusedByName) {
    struct Case {
        const char* name;
        std::string address;
        std::string problem;
    };
    // The limit string plus "@b.c" (4 bytes) is exactly kMaxAddressBytes long, and one extra "x"
    // goes one byte over. The expected text "255 bytes; at most 254" pins that limit at 254, so
    // 250 'a' plus "@b.c" is the longest address that fits.
    const std::string limit(kMaxAddressBytes - 4, 'a');
    // In the refusal texts a CR, LF or NUL shows as a blank, while a tab is kept. Non-ASCII text
    // is named by its code point, and a byte that is not valid UTF-8 is named in hex.
    const std::vector<Case> cases = {
        {"Plain", "bob@example.net", ""},
        // No server takes them without SMTPUTF8, which the client does not ask for.
        {"NonAscii", "j\xC3\xB6rg@example.de",
         "The address \"j\xC3\xB6rg@example.de\" cannot be used: it holds U+00F6, which mail "
         "servers do not take in an address."},
        {"LineSeparator", "bob@exa\xE2\x80\xA8mple.net",
         "The address \"bob@exa\xE2\x80\xA8mple.net\" cannot be used: it holds U+2028, which "
         "mail servers do not take in an address."},
        {"NotUtf8", "j\xF6rg@example.de",
         "The address \"j\xF6rg@example.de\" cannot be used: it holds the byte 0xF6, which mail "
         "servers do not take in an address."},
        {"LongestThatFits", limit + "@b.c", ""},
        {"OneByteTooLong", limit + "x@b.c",
         "The address \"" + limit + "x@b.c\" is too long (255 bytes; at most 254)."},
        {"Blank", "bob @example.net",
         "The address \"bob @example.net\" cannot be used: it holds a blank."},
        {"LineBreak", "a@b\r\nDATA",
         "The address \"a@b  DATA\" cannot be used: it holds a line break."},
        {"Tab", "a\t@b", "The address \"a\t@b\" cannot be used: it holds a control character."},
        {"Nul", std::string("a@b\0c", 5),
         "The address \"a@b c\" cannot be used: it holds a control character."},
        {"AngleBracket", "<a@b>", "The address \"<a@b>\" cannot be used: it holds \"<\" or \">\"."},
        // Two addresses in one item of the recipient list (typed before lists were split).
        {"Comma", "a@example.net,b@example.net",
         "The address \"a@example.net,b@example.net\" cannot be used: it holds a comma."},
        {"Semicolon", "a@example.net;b@example.net",
         "The address \"a@example.net;b@example.net\" cannot be used: it holds a semicolon."},
        {"LocalUserWithoutDomain", "postmaster", ""},
        {"DashInside", "mary-ann@example.org", ""},
    };
    // For every row both checks must give the same answer; they differ only on a leading dash,
    // below.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AddressProblem(row.address), row.problem);
        EXPECT_EQ(RecipientProblem(row.address), row.problem);
    }
    // A mail program given a recipient as an argument would take a leading "-" for an option.
    EXPECT_EQ(AddressProblem("-X/tmp/log"), "");
    // Only RecipientProblem refuses a leading "-", even a lone one; AddressProblem accepts
    // "-X/tmp/log" as it is.
    EXPECT_EQ(RecipientProblem("-X/tmp/log"),
              "The address \"-X/tmp/log\" cannot be used: it begins with \"-\".");
    EXPECT_EQ(RecipientProblem("-"), "The address \"-\" cannot be used: it begins with \"-\".");
}

// The To entry is trimmed and split at commas, and it comes first. A display name is dropped in
// favour of the address in angle brackets, and empty items of the recipient list are skipped.
TEST(Addresses, ToEntryFirstAndTheQuestionCountsOnlyTheList) {
    ComposedMessage message;
    message.toEntry = "  typed@example.org ";
    message.recipients = {"a@example.org", "", "b@example.org"};
    EXPECT_EQ(AddressList(message),
              (std::vector<std::string>{"typed@example.org", "a@example.org", "b@example.org"}));
    // A To entry holding only blanks adds no recipient at all.
    message.toEntry = "   ";
    EXPECT_EQ(AddressList(message), (std::vector<std::string>{"a@example.org", "b@example.org"}));
    // A list typed into the To entry gives a recipient each, before the recipient list.
    message.toEntry = "x@example.net, Yu Li <y@example.net>,z@example.net";
    EXPECT_EQ(AddressList(message),
              (std::vector<std::string>{"x@example.net", "y@example.net", "z@example.net",
                                        "a@example.org", "b@example.org"}));
    // A local name beside an address is a recipient too.
    message.toEntry = "ann@example.org, root";
    EXPECT_EQ(AddressList(message), (std::vector<std::string>{"ann@example.org", "root",
                                                              "a@example.org", "b@example.org"}));

    struct Case {
        const char* name;
        std::vector<std::size_t> lengths;
        bool ask;
    };
    // Both the first and the second row total 250 characters, yet only the three-item row asks. So
    // the count depends on how many items there are as well as on their length. An empty list
    // never asks.
    const std::vector<Case> cases = {
        {"Sum259", {100, 100, 50}, true},
        {"Sum256", {100, 150}, false},
        {"Nothing", {}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ComposedMessage many;
        // A 300-character To entry is ignored by HasTooManyAddresses, so any question comes from
        // the recipient list alone.
        many.toEntry = std::string(300, 't'); // not counted
        for (std::size_t length : row.lengths) {
            many.recipients.push_back(std::string(length, 'r'));
        }
        EXPECT_EQ(HasTooManyAddresses(many), row.ask);
    }
}

// PrepareBody turns LF into CRLF and leaves an existing CRLF alone. It adds no final line end.
// With serverBugFix a line that is a lone dot gets a leading blank, and with reflow the text is
// broken at the column: 45 characters at column 40 become 40, a CRLF, and then 5.
TEST(PreparedBody, LineEndsLoneDotsAndReflow) {
    struct Case {
        const char* name;
        bool bugFix;
        bool reflow;
        std::string body;
        std::string prepared;
    };
    const std::vector<Case> cases = {
        {"LfBecomesCrLf", false, false, "a\nb\n", "a\r\nb\r\n"},
        {"CrLfStaysCrLf", false, false, "a\r\nb\r\n", "a\r\nb\r\n"},
        {"WithoutLf", false, false, "one line", "one line"},
        {"LfFirst", false, false, "\nx", "\r\nx"},
        // The wire doubles leading dots itself, so without the fix the text stays as typed.
        {"LoneDotWithoutFix", false, false, "a\r\n.\r\nb", "a\r\n.\r\nb"},
        {"LoneDotWithFix", true, false, "a\r\n.\r\nb", "a\r\n .\r\nb"},
        {"LoneDotsInARowWithFix", true, false, "a\n.\n.\nb", "a\r\n .\r\n .\r\nb"},
        {"DotWithTextStays", true, false, "a\r\n.x\r\n", "a\r\n.x\r\n"},
        {"ReflowAtSend", false, true, std::string(45, 'w'),
         std::string(40, 'w') + "\r\n" + std::string(5, 'w')},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SendSettings settings = CompleteSettings();
        settings.serverBugFix = row.bugFix;
        settings.reflowAtSend = row.reflow;
        // The column is set for every row but matters only to the row with reflow turned on.
        settings.reflowColumn = 40;
        EXPECT_EQ(PrepareBody(row.body, settings), row.prepared);
    }
}

// The header order is From, To, Date, then the fixed lines and Subject, ending in an empty line.
// No Reply-To line appears unless one is set, as the injection test below shows. Several addresses
// are folded onto continuation lines as ",CRLF tab".
TEST(HeaderBlocks, BytesForNoneOneAndTwoRecipients) {
    const std::string before = "From: \"Ann Berg\" <ann@example.org>\r\n";
    // The "+0000" here shows that kFebruaryFirst1999 carries a zero zone offset.
    const std::string after = "Date: Mon, 1 Feb 1999 01:00:00 +0000\r\n"
                              "Priority: Normal\r\n"
                              "MIME-Version: 1.0\r\n"
                              "Content-Type: TEXT/PLAIN; charset=US-ASCII\r\n"
                              "X-Mailer: Vivadezi 1.05\r\n"
                              "Subject: Hello\r\n"
                              "\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> addresses;
        std::string toLine;
    };
    const std::vector<Case> cases = {
        // Only the copy address receives such a message: the header names no empty address.
        {"None", {}, "To: undisclosed-recipients:;\r\n"},
        {"One", {"bob@example.net"}, "To: <bob@example.net>\r\n"},
        {"Two",
         {"bob@example.net", "cy@example.com"},
         "To: <bob@example.net>,\r\n\t<cy@example.com>\r\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HeaderBlock(CompleteSettings(), row.addresses, "Hello", kFebruaryFirst1999),
                  before + row.toLine + after);
    }
}

// DateHeaderValue takes the zone from tm_gmtoff and prints the day without a leading zero. For
// example, -(3*3600+1800) = -12600 seconds prints as "-0330", and 14*3600 prints as "+1400".
TEST(HeaderBlocks, TheDateIsInInternetFormWithTheLocalZone) {
    struct Case {
        const char* name;
        std::tm time;
        long offsetSeconds;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"EastOfUtc", LocalTime(2026, 12, 12, 21, 32, 5), 3600, "Sat, 12 Dec 2026 21:32:05 +0100"},
        {"WestWithHalfHour", LocalTime(2027, 1, 3, 0, 0, 0), -(3 * 3600 + 1800),
         "Sun, 3 Jan 2027 00:00:00 -0330"},
        {"Utc", LocalTime(1999, 2, 1, 9, 5, 59), 0, "Mon, 1 Feb 1999 09:05:59 +0000"},
        {"FarEast", LocalTime(2026, 7, 31, 23, 59, 59), 14 * 3600,
         "Fri, 31 Jul 2026 23:59:59 +1400"},
    };
    // Each row is taken by value so that tm_gmtoff can be set on the copy; the table itself is
    // const.
    for (Case row : cases) {
        SCOPED_TRACE(row.name);
        row.time.tm_gmtoff = row.offsetSeconds;
        EXPECT_EQ(DateHeaderValue(row.time), row.value);
    }
}

// In the From name a quote becomes \" and a backslash becomes \\, and CRLF turns into two blanks
// in both the name and the subject. So neither can start a new header line such as Bcc. A set
// Reply-To comes right after Date.
TEST(HeaderBlocks, NamesAndSubjectCannotAddHeaderLines) {
    SendSettings settings = CompleteSettings();
    settings.fromName = "Ann \"the\" B\\erg\r\nBcc: x@y";
    settings.replyToName = "List";
    settings.replyToEmail = "list@example.org";
    const std::string block =
        HeaderBlock(settings, {"bob@example.net"}, "Hi\r\nBcc: evil@example.com",
                    LocalTime(2026, 11, 12, 14, 3, 7));
    EXPECT_EQ(block, "From: \"Ann \\\"the\\\" B\\\\erg  Bcc: x@y\" <ann@example.org>\r\n"
                     "To: <bob@example.net>\r\n"
                     "Date: Thu, 12 Nov 2026 14:03:07 +0000\r\n"
                     "Reply-To: \"List\" <list@example.org>\r\n"
                     "Priority: Normal\r\n"
                     "MIME-Version: 1.0\r\n"
                     "Content-Type: TEXT/PLAIN; charset=US-ASCII\r\n"
                     "X-Mailer: Vivadezi 1.05\r\n"
                     "Subject: Hi  Bcc: evil@example.com\r\n"
                     "\r\n");
}

// The body starts after the first CRLF CRLF, so later empty lines stay in the body. Text with no
// empty line at all is returned whole.
TEST(HeaderBlocks, TheBodyOfAQueuedMessageFollowsTheFirstEmptyLine) {
    EXPECT_EQ(QueuedMessageBody("From: a\r\nSubject: s\r\n\r\nbody\r\n\r\nmore"),
              "body\r\n\r\nmore");
    EXPECT_EQ(QueuedMessageBody("no header block"), "no header block");
}

// Every queue call uses these settings and the fixed time unless told otherwise, so the spool
// names come out the same on every run. read() adds the ".spl" extension to a bare spool name.
class QueueTest : public OutboxTest {
protected:
    QueueResult queue(const ComposedMessage& message, const std::tm& when = kFebruaryFirst1999) {
        return QueueMessage(message, settings, outbox(), when);
    }
    SpoolRecord read(const std::string& name) {
        SpoolRecord record;
        std::string error;
        // EXPECT rather than ASSERT: a read that fails is reported, and the test goes on with an
        // empty record.
        EXPECT_TRUE(ReadSpoolFile(outbox(), name + ".spl", record, &error)) << error;
        return record;
    }

    SendSettings settings = CompleteSettings();
};

// The server name is stored trimmed, and the To entry comes before the list. The stored message is
// exactly the header block followed by the prepared body, and it is private: the folder is 0700
// and the file 0600.
TEST_F(QueueTest, AMessageBecomesASpoolFileWithItsFields) {
    settings.server = " smtp.example.org ";
    ComposedMessage message;
    message.toEntry = "typed@example.org";
    message.recipients = {"bob@example.net"};
    message.subject = "Tomatoes";
    message.body = "Line one\nLine two";
    const QueueResult result = queue(message);
    ASSERT_EQ(result.status, QueueStatus::Queued) << result.message;
    // The spool name comes from the queue time, and the extension is not part of it.
    EXPECT_EQ(result.spoolName, "BBF3600");

    const SpoolRecord record = read("BBF3600");
    EXPECT_EQ(record.server, "smtp.example.org");
    EXPECT_EQ(record.recipients,
              (std::vector<std::string>{"typed@example.org", "bob@example.net"}));
    EXPECT_EQ(record.sender, "ann@example.org");
    EXPECT_EQ(record.subject, "Tomatoes");
    EXPECT_EQ(record.message,
              HeaderBlock(settings, record.recipients, "Tomatoes", kFebruaryFirst1999) +
                  "Line one\r\nLine two");
    EXPECT_EQ(QueuedMessageBody(record.message), "Line one\r\nLine two");

    // The folder is the user's alone, and so is the file.
    struct stat status;
    ASSERT_EQ(stat(outbox().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(spoolPath("BBF3600").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(CountQueuedFiles(outbox()), 1);
}

// Queued mail is for the user's eyes only, but a folder the user set up keeps its mode: one
// shared with a group, or reached through a link, is not changed.
TEST_F(QueueTest, TheOutboxModeIsSetOnlyOnAFolderMadeHere) {
    // In this table, existing 0 means no folder is made beforehand; after is the full mode
    // expected once a message is queued.
    struct Case {
        const char* name;
        mode_t existing; // 0: no folder yet
        bool link;       // the outbox is a link to the folder
        mode_t after;
    };
    const std::vector<Case> cases = {
        {"MadeHere", 0, false, 0700},
        {"SharedWithAGroup", 02770, false, 02770},
        {"OpenToAll", 0755, false, 0755},
        {"ALinkToASharedFolder", 0750, true, 0750},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Both the outbox and the shared folder are removed so that each row starts with neither.
        std::filesystem::remove_all(outbox());
        const std::string folder = row.link ? directory + "/shared" : outbox();
        std::filesystem::remove_all(folder);
        if (row.existing != 0) {
            std::filesystem::create_directories(folder);
            chmod(folder.c_str(), row.existing);
        }
        if (row.link) {
            // The link takes the outbox's own path, the same path the failed-write test blocks
            // with a regular file.
            std::filesystem::create_directory_symlink(folder, directory + "/loutbox.fld");
        }
        ComposedMessage message;
        message.recipients = {"a@example.org"};
        ASSERT_EQ(queue(message).status, QueueStatus::Queued);
        struct stat status;
        ASSERT_EQ(stat(folder.c_str(), &status), 0);
        // Masking with 07777 keeps the setgid bit, so a shared folder's 02770 is checked whole,
        // not just its permission bits.
        EXPECT_EQ(status.st_mode & 07777, row.after);
        EXPECT_EQ(std::filesystem::is_symlink(directory + "/loutbox.fld"), row.link);
        if (row.link) {
            std::filesystem::remove(directory + "/loutbox.fld");
        }
    }
}

// A message goes to someone: its recipients, or the copy address that the send adds when no
// recipient is named.
TEST_F(QueueTest, AMessageWithoutRecipientsIsQueuedOnlyForTheCopyAddress) {
    // A refusal is kNoRecipient. When the copy is on but its address cannot be used, the address
    // problem is appended after two blanks.
    struct Case {
        const char* name;
        std::string toEntry;
        bool sendCopy;
        std::string copyAddress;
        std::string refusal; // "" when queued
    };
    const std::vector<Case> cases = {
        {"NoRecipientNoCopy", "", false, "", kNoRecipient},
        {"OnlyBlanksTyped", "  ,  ", false, "", kNoRecipient},
        {"CopyAddressWithoutTheCopy", "", false, "me@example.org", kNoRecipient},
        {"CopyWithoutAnAddress", "", true, "", kNoRecipient},
        {"CopyAddressThatCannotBeUsed", "", true, "me at example.org",
         std::string(kNoRecipient) +
             "  The copy address \"me at example.org\" cannot be used: it holds a blank."},
        {"CopyAddressAlone", "", true, "me@example.org", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Removing the outbox per row means the zero count checked below is this row's own doing.
        std::filesystem::remove_all(outbox());
        settings.sendCopy = row.sendCopy;
        settings.sendCopyAddress = row.copyAddress;
        ComposedMessage message;
        message.toEntry = row.toEntry;
        message.subject = "draft";
        const QueueResult result = queue(message);
        if (!row.refusal.empty()) {
            EXPECT_EQ(result.status, QueueStatus::Refused);
            EXPECT_EQ(result.message, row.refusal);
            EXPECT_EQ(CountQueuedFiles(outbox()), 0);
            continue;
        }
        ASSERT_EQ(result.status, QueueStatus::Queued) << result.message;
        const SpoolRecord record = read(result.spoolName);
        // Queued for the copy address alone, the record keeps no recipient and its header names
        // undisclosed-recipients, never an empty "<>".
        EXPECT_TRUE(record.recipients.empty());
        EXPECT_NE(record.message.find("\r\nTo: undisclosed-recipients:;\r\n"), std::string::npos);
        EXPECT_EQ(record.message.find("To: <"), std::string::npos);
    }
}

// A second message in the same second gets "_2", and a third gets "_3". An edit names its file in
// spoolName and rewrites that file even an hour later, so three files remain in the end.
TEST_F(QueueTest, TwoInOneSecondGetTwoNamesAndAnEditReplacesItsOwn) {
    ComposedMessage first;
    first.recipients = {"a@example.org"};
    first.subject = "first";
    ComposedMessage second = first;
    second.subject = "second";
    EXPECT_EQ(queue(first).spoolName, "BBF3600");
    EXPECT_EQ(queue(second).spoolName, "BBF3600_2");
    EXPECT_EQ(queue(second).spoolName, "BBF3600_3");
    EXPECT_EQ(read("BBF3600").subject, "first");
    EXPECT_EQ(read("BBF3600_2").subject, "second");

    // Opened for editing and sent again an hour later: the same file, no new one.
    ComposedMessage edited = first;
    edited.subject = "first, edited";
    // The edit names its file with the extension, and the result gives the name back without it.
    edited.spoolName = "BBF3600.spl";
    const QueueResult result = queue(edited, LocalTime(1999, 2, 1, 2, 0, 0));
    ASSERT_EQ(result.status, QueueStatus::Queued) << result.message;
    EXPECT_EQ(result.spoolName, "BBF3600");
    EXPECT_EQ(read("BBF3600").subject, "first, edited");
    EXPECT_EQ(CountQueuedFiles(outbox()), 3);
}

// A spool file another tool named with a capital extension is replaced by its edit too, not
// joined by a second file that would go as well.
TEST_F(QueueTest, AnEditReplacesItsFileWhateverTheCaseOfItsExtension) {
    ComposedMessage message;
    message.recipients = {"a@example.org"};
    message.subject = "first";
    ASSERT_EQ(queue(message).status, QueueStatus::Queued);
    // The file is renamed so that only the upper-case extension exists before the edit.
    std::filesystem::rename(spoolPath("BBF3600"), outbox() + "BBF3600.SPL");

    message.subject = "first, edited";
    message.spoolName = "BBF3600.SPL";
    ASSERT_EQ(queue(message).status, QueueStatus::Queued);
    // Only the upper-case name may remain; a lower-case twin would be sent as a second message.
    EXPECT_EQ(QueuedFileNames(outbox()), std::vector<std::string>{"BBF3600.SPL"});
    SpoolRecord record;
    ASSERT_TRUE(ReadSpoolFile(outbox(), "BBF3600.SPL", record));
    EXPECT_EQ(record.subject, "first, edited");
}

// Every refusal or failure must leave the outbox empty. A path in spoolName that leaves the outbox
// counts as a failure, not a refusal, and must write nothing beside the outbox either.
TEST_F(QueueTest, RefusalsWriteNothing) {
    struct Case {
        const char* name;
        ComposedMessage message;
        QueueStatus status;
        std::string text;
    };
    ComposedMessage badAddress;
    badAddress.recipients = {"ok@example.org", "bad address@example.org"};
    ComposedMessage many;
    many.recipients = {std::string(100, 'a') + "@x", std::string(100, 'b') + "@x",
                       std::string(50, 'c') + "@x"};
    ComposedMessage tooLong;
    tooLong.recipients = {"a@example.org"};
    // The body alone already fills kMaxSpoolText, so with its header the message is over the
    // limit. It is refused rather than cut short.
    tooLong.body = std::string(kMaxSpoolText, 'x');
    ComposedMessage badName;
    badName.recipients = {"a@example.org"};
    badName.spoolName = "../escape.spl";
    ComposedMessage option;
    option.toEntry = "ok@example.org, -X/tmp/log";
    ComposedMessage unicode;
    unicode.recipients = {"bob@exa\xE2\x80\xA8mple.net"};
    const std::vector<Case> cases = {
        {"UnsafeAddress", badAddress, QueueStatus::Refused,
         "The address \"bad address@example.org\" cannot be used: it holds a blank."},
        {"RecipientLikeAnOption", option, QueueStatus::Refused,
         "The address \"-X/tmp/log\" cannot be used: it begins with \"-\"."},
        {"RecipientNoServerTakes", unicode, QueueStatus::Refused,
         "The address \"bob@exa\xE2\x80\xA8mple.net\" cannot be used: it holds U+2028, which "
         "mail servers do not take in an address."},
        {"NoRecipient", ComposedMessage{}, QueueStatus::Refused, kNoRecipient},
        {"ManyAddressesAsk", many, QueueStatus::NeedsConfirmation, kTooManyAddressesQuestion},
        {"TooLongIsNotCut", tooLong, QueueStatus::Refused, ""},
        {"EditedNameOutsideTheOutbox", badName, QueueStatus::Failed, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QueueResult result = queue(row.message);
        EXPECT_EQ(result.status, row.status);
        // Where the table gives no exact text, any non-empty message will do.
        if (!row.text.empty()) {
            EXPECT_EQ(result.message, row.text);
        } else {
            EXPECT_FALSE(result.message.empty());
        }
        EXPECT_EQ(CountQueuedFiles(outbox()), 0);
        EXPECT_FALSE(std::filesystem::exists(directory + "/escape.spl"));
    }
    settings.fromName.clear();
    // This message has no recipient either, yet the identity text wins: the settings are checked
    // before the recipients.
    const QueueResult noIdentity = queue(ComposedMessage{});
    EXPECT_EQ(noIdentity.status, QueueStatus::Refused);
    EXPECT_EQ(noIdentity.message, "You haven't specified your identity yet.");

    // Once the user says Yes, the long list is queued.
    settings = CompleteSettings();
    // Once confirmed, the long list passes the question and is queued.
    many.manyAddressesConfirmed = true;
    EXPECT_EQ(queue(many).status, QueueStatus::Queued);
}

TEST_F(QueueTest, TheLongestBodyThatFitsIsQueuedWhole) {
    ComposedMessage message;
    message.recipients = {"a@example.org"};
    // The header is built with the same settings, recipients, empty subject and time that queue
    // uses, so its size is exactly the size queue adds.
    const std::size_t header =
        HeaderBlock(settings, message.recipients, "", kFebruaryFirst1999).size();
    // Header plus body then total exactly kMaxSpoolText, which still fits. One more byte is
    // refused, and the count stays at one file.
    message.body = std::string(kMaxSpoolText - header, 'x');
    ASSERT_EQ(queue(message).status, QueueStatus::Queued);
    EXPECT_EQ(read("BBF3600").message.size(), kMaxSpoolText);
    message.body.push_back('y');
    EXPECT_EQ(queue(message).status, QueueStatus::Refused);
    EXPECT_EQ(CountQueuedFiles(outbox()), 1);
}

TEST_F(QueueTest, AFailedWriteLeavesNoSpoolFile) {
    ComposedMessage message;
    message.recipients = {"a@example.org"};
    message.body = std::string(20000, 'x');

    // A file where the outbox folder should be.
    std::ofstream(directory + "/loutbox.fld") << "in the way";
    QueueResult result = queue(message);
    EXPECT_EQ(result.status, QueueStatus::Failed);
    EXPECT_NE(result.message.find("is not a directory"), std::string::npos) << result.message;
    std::filesystem::remove(directory + "/loutbox.fld");

    // A disk that takes only part of the file.
    std::filesystem::create_directories(outbox());
    // A 4096-byte file size limit against a body of 20000 bytes makes the write stop partway.
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    small.rlim_cur = 4096;
    // SIGXFSZ is ignored so that going over the limit makes the write fail with an error instead
    // of killing the test process.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    result = queue(message);
    // The limit and the handler are put back before any check, so a failing check cannot leave
    // them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result.status, QueueStatus::Failed);
    EXPECT_NE(result.message.find("cannot write the spool file"), std::string::npos)
        << result.message;
    // An empty folder proves the partial write was removed, together with any temporary file used
    // on the way.
    EXPECT_TRUE(std::filesystem::is_empty(outbox())); // no spool file, no temporary file
}

} // namespace
