// The external mail program: placeholders become references to the environment, so no text of
// a message can run a command, whatever quotes the template puts around it.

#include "compose/external_program.h"
#include "compose/send_loop.h"
#include "compose/spool.h"
#include "compose/transfer.h"

#include "compose_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

namespace {

// Each placeholder becomes a double-quoted reference to an environment variable; inside single
// quotes the template's quote is closed, the reference is placed, and the quote reopened ('%s'
// gives ''"${VIVADEZI_SUBJECT}"''), so the shell expands the reference as one word and never reads
// the message text as code. Inside double quotes nothing is added. Only the first of each
// placeholder is replaced, the upper-case form only when the lower-case one is absent, and unknown
// ones like %q stay as typed.
TEST(ExternalCommandLines, PlaceholdersBecomeOneWordWhereverTheyStand) {
    const std::string file = "${VIVADEZI_MESSAGE_FILE}";
    const std::string address = "${VIVADEZI_ADDRESS}";
    const std::string subject = "${VIVADEZI_SUBJECT}";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"mail %s", "mail \"" + subject + "\""},
        {"mail \"%s\"", "mail \"" + subject + "\""},
        {"mail '%s'", "mail ''\"" + subject + "\"''"},
        {"mail -s=%s", "mail -s=\"" + subject + "\""},
        {"mail -s \"Re: %s!\" %e < %f",
         "mail -s \"Re: " + subject + "!\" \"" + address + "\" < \"" + file + "\""},
        // The first of each only; the lower-case form first; what is not there is not used.
        {"x %F %e %s %s", "x \"" + file + "\" \"" + address + "\" \"" + subject + "\" %s"},
        {"x %F %f", "x %F \"" + file + "\""},
        {"x %E", "x \"" + address + "\""},
        {"x 100% %q", "x 100% %q"},
        {"say \\'%s", "say \\'\"" + subject + "\""},
        {"say \"it's %s\"", "say \"it's " + subject + "\""},
    };
    for (const auto& [commandTemplate, command] : cases) {
        SCOPED_TRACE(commandTemplate);
        EXPECT_EQ(ExternalCommandLine(commandTemplate), command);
    }
}

class ExternalProgramTest : public TemporaryDirectoryTest {
protected:
    // Writes a shell script that appends each argument with a NUL after it to the "arguments"
    // file; mode 0700 makes it runnable by the test.
    ExternalProgramTest() {
        // A program that records each of its arguments, NUL-terminated.
        std::ofstream(recorder) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '"
                                << directory << "/arguments'\n";
        chmod(recorder.c_str(), 0700);
    }
    // Splits the recorded arguments at their NULs and removes the file, so each call sees only the
    // runs made since the last one; with no file the result is empty.
    std::vector<std::string> arguments() {
        std::vector<std::string> recorded;
        const std::string text = ReadWholeFile(directory + "/arguments");
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\0', start);
            recorded.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        std::filesystem::remove(directory + "/arguments");
        return recorded;
    }

    // Set after `directory`, which the base fixture sets before this class's members.
    std::string recorder = directory + "/record";
};

TEST_F(ExternalProgramTest, ASubjectArrivesAsOneExactArgumentAndRunsNothing) {
    const std::string touched = directory + "/touched";
    // Command substitution, backticks and quotes that try to close the template's quoting must all
    // arrive as plain text; "two  blanks" catches word splitting, "*" globbing, "$HOME ${PATH} \"
    // expansion, and "" shows an empty subject is still one argument.
    const std::vector<std::string> subjects = {
        "$(touch " + touched + ")",
        "`touch " + touched + "`",
        "'; touch " + touched + "; '",
        "\"; touch " + touched + "; \"",
        "two  blanks",
        "*",
        "$HOME ${PATH} \\",
        "",
    };
    // Each template paired with what the recorded argument must start with: "-s=%s" shows that
    // text touching the placeholder joins it in one word.
    const std::vector<std::pair<std::string, std::string>> templates = {
        {"%s", ""}, {"\"%s\"", ""}, {"'%s'", ""}, {"-s=%s", "-s="}};
    for (const auto& [placeholder, prefix] : templates) {
        for (const std::string& subject : subjects) {
            SCOPED_TRACE(placeholder + " with " + subject);
            // The third value is what %s stands for, as the recorded argument shows.
            const int status =
                RunExternalProgram(recorder + " " + placeholder, {"/tmp/f", "a@b", subject}, {});
            EXPECT_EQ(status, 0);
            EXPECT_EQ(arguments(), std::vector<std::string>{prefix + subject});
            // The file would exist only if some subject had been run as a command.
            EXPECT_FALSE(std::filesystem::exists(touched));
        }
    }
}

TEST_F(ExternalProgramTest, StatusAndStopping) {
    // The shell's exit status is returned as it is; a shell that kills itself with SIGTERM gives
    // 128 + 15 = 143.
    EXPECT_EQ(RunExternalProgram("exit 3", {}, {}), 3);
    EXPECT_EQ(RunExternalProgram("kill -TERM $$", {}, {}), 128 + SIGTERM);
    // The program reads nothing from us: its input is empty.
    EXPECT_EQ(RunExternalProgram("read line", {}, {}), 1);

    const auto start = std::chrono::steady_clock::now();
    std::string error;
    // The stop callback turns true after 200 ms; the run then returns -1 and an error text, and
    // ending within one second shows the 30-second sleep was cut short rather than waited for.
    EXPECT_EQ(RunExternalProgram(
                  "sleep 30; exit 0", {},
                  [start] {
                      return std::chrono::steady_clock::now() - start >
                             std::chrono::milliseconds(200);
                  },
                  &error),
              -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(error, "the send was stopped");
}

TEST_F(ExternalProgramTest, TheLoopCallsOncePerRecipientAndRemovesTheFileOnlyWhenAllWent) {
    // With a copy address set, one message with two recipients makes three program calls: one per
    // recipient, then the copy address.
    SendSettings settings = CompleteSettings();
    settings.smtpSelected = false;
    settings.externalProgramSelected = true;
    settings.sendCopy = true;
    settings.sendCopyAddress = "copy@example.org";
    // The message file's mode and text, then the address and the subject.
    settings.externalProgram = "f=%f; stat -c %a \"$f\" >> '" + directory +
                               "/files'; cat \"$f\" >> '" + directory + "/files'; " + recorder +
                               " %e \"%s\"";
    const std::string outbox = directory + "/loutbox.fld/";
    ComposedMessage message;
    message.recipients = {"a@example.org", "b@example.org"};
    message.subject = "$(touch " + directory + "/touched)";
    message.body = "text";
    // The fixed queueing time makes the spool file's name known, the one read back below.
    ASSERT_EQ(QueueMessage(message, settings, outbox, LocalTime(2026, 1, 2, 3, 4, 5)).status,
              QueueStatus::Queued);
    SpoolRecord record;
    ASSERT_TRUE(ReadSpoolFile(outbox, "]AB11045.spl", record));

    RecordingReporter reporter;
    SendLoopOptions options;
    SendLoopResult result = RunSendLoop(outbox, settings, options);
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_TRUE(result.outcomes[0].sent);
    // Recipients in order, then the copy address, each with the subject as one untouched argument.
    EXPECT_EQ(arguments(),
              (std::vector<std::string>{"a@example.org", message.subject, "b@example.org",
                                        message.subject, "copy@example.org", message.subject}));
    // Each call saw a message file of mode 600 holding the queued message text.
    EXPECT_EQ(ReadWholeFile(directory + "/files"),
              "600\n" + record.message + "600\n" + record.message + "600\n" + record.message);
    // Level 0 gets one "Sending file" line per call, numbered across the three calls, then the
    // summary.
    EXPECT_EQ(reporter.texts(0),
              (std::vector<std::string>{"Sending file #1", "Sending file #2", "Sending file #3",
                                        "Send done: 1 of 1 message sent"}));
    EXPECT_EQ(CountQueuedFiles(outbox), 0);
    EXPECT_FALSE(std::filesystem::exists(directory + "/touched"));
    // The message file is gone too.
    EXPECT_EQ(HiddenNames(outbox), std::vector<std::string>{});

    // A call that fails keeps the spool file; the other recipients are still tried, and the
    // spool file keeps only the recipient who did not get the message, so that the next run
    // sends nobody the message twice.
    ASSERT_EQ(QueueMessage(message, settings, outbox, LocalTime(2026, 1, 2, 3, 4, 5)).status,
              QueueStatus::Queued);
    // The test fails for b only, so "&&" skips the recorder and the call ends with status 1, which
    // becomes the outcome's reason.
    settings.externalProgram = "a=%e; test \"$a\" != b@example.org && " + recorder + " \"$a\"";
    result = RunSendLoop(outbox, settings, options);
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_FALSE(result.outcomes[0].sent);
    EXPECT_EQ(result.outcomes[0].reason, "the external program ended with 1");
    // After b fails, the copy address is still tried.
    EXPECT_EQ(arguments(), (std::vector<std::string>{"a@example.org", "copy@example.org"}));
    // The failure is logged at level 2 with the address and subject; level 1 says the message
    // reached a and stays queued.
    EXPECT_EQ(reporter.texts(2), std::vector<std::string>{"Error calling external program, err # "
                                                          "1 (to b@example.org, message \"" +
                                                          message.subject + "\")"});
    EXPECT_EQ(reporter.texts(1), std::vector<std::string>{
                                     "The message \"" + message.subject +
                                     "\" went to a@example.org; it stays queued for the others."});
    ASSERT_TRUE(ReadSpoolFile(outbox, "]AB11045.spl", record));
    // Only b stays in the spool file; a and the copy address are left out.
    EXPECT_EQ(record.recipients, std::vector<std::string>{"b@example.org"});
    EXPECT_EQ(reporter.texts(0).back(),
              "Send done: 0 of 1 message sent, 1 still queued (see the error log)");

    // The next run calls for b and for the copy address, then the file is gone.
    settings.externalProgram = recorder + " %e";
    result = RunSendLoop(outbox, settings, options);
    EXPECT_TRUE(result.allSent());
    EXPECT_EQ(arguments(), (std::vector<std::string>{"b@example.org", "copy@example.org"}));
    EXPECT_EQ(CountQueuedFiles(outbox), 0);

    // A failure for the copy address alone sends nobody the message twice: it has gone.
    ASSERT_EQ(QueueMessage(message, settings, outbox, LocalTime(2026, 1, 2, 3, 4, 5)).status,
              QueueStatus::Queued);
    // A failure for the copy address alone still counts as sent, and the spool file is removed.
    settings.externalProgram = "test %e != copy@example.org";
    result = RunSendLoop(outbox, settings, options);
    EXPECT_TRUE(result.allSent());
    EXPECT_EQ(CountQueuedFiles(outbox), 0);

    // A failure for every recipient keeps the file as it was.
    ASSERT_EQ(QueueMessage(message, settings, outbox, LocalTime(2026, 1, 2, 3, 4, 5)).status,
              QueueStatus::Queued);
    // When every call fails, the spool file keeps all its recipients.
    settings.externalProgram = "exit 2";
    result = RunSendLoop(outbox, settings, options);
    EXPECT_FALSE(result.allSent());
    ASSERT_TRUE(ReadSpoolFile(outbox, "]AB11045.spl", record));
    EXPECT_EQ(record.recipients, message.recipients);

    // No message file can be made: this file and the rest stay, the loop ends.
    options.temporaryDirectory = directory + "/no such folder";
    // The spool file left by the previous run is still queued; with the temporary directory
    // missing no message file can be made, so it is not sent.
    result = RunSendLoop(outbox, settings, options);
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_FALSE(result.outcomes[0].sent);
    EXPECT_TRUE(reporter.logged(1, "Unable to create temp file.  Error # 2"));
}

TEST_F(ExternalProgramTest, TheProgramGetsTheMessageInTheFormAServerGets) {
    SendSettings settings = CompleteSettings();
    settings.smtpSelected = false;
    settings.externalProgramSelected = true;
    // A sender name with quotes and non-ASCII letters, so the headers have to be encoded.
    settings.fromName = "Zo\xC3\xAB \"Z\" \xC3\xA5ngstr\xC3\xB6m";
    settings.externalProgram = "cat %f > '" + directory + "/sent'";
    const std::string outbox = directory + "/loutbox.fld/";
    ComposedMessage message;
    message.recipients = {"a@example.org"};
    message.subject = "Caf\xC3\xA9";
    message.body = "na\xC3\xAFve caf\xC3\xA9 \xE2\x80\x93 12 \xE2\x82\xAC\n";
    const QueueResult queued =
        QueueMessage(message, settings, outbox, LocalTime(2026, 12, 12, 21, 32, 5));
    ASSERT_EQ(queued.status, QueueStatus::Queued);
    SpoolRecord record;
    ASSERT_TRUE(ReadSpoolFile(outbox, queued.spoolName + ".spl", record));
    SendLoopOptions options;
    ASSERT_TRUE(RunSendLoop(outbox, settings, options).allSent());

    const std::string sent = ReadWholeFile(directory + "/sent");
    // The program gets the queued message in transfer form, not the spool text itself.
    EXPECT_EQ(sent, MessageForTransfer(record.message));
    // 7-bit text whose headers say what it is.
    for (char c : sent) {
        ASSERT_LT(static_cast<unsigned char>(c), 0x80u);
    }
    EXPECT_NE(sent.find("Content-Type: text/plain; charset=UTF-8\r\n"
                        "Content-Transfer-Encoding: quoted-printable\r\n"),
              std::string::npos);
    // The non-ASCII subject becomes a UTF-8 Q encoded word, and the body is quoted-printable.
    EXPECT_NE(sent.find("Subject: =?UTF-8?Q?Caf=C3=A9?=\r\n"), std::string::npos);
    EXPECT_NE(sent.find("\r\n\r\nna=C3=AFve caf=C3=A9 =E2=80=93 12 =E2=82=AC\r\n"),
              std::string::npos);
}

// The program's message file lives in the outbox beside the spool files, not in a shared
// folder, and goes when the program is done.
TEST_F(ExternalProgramTest, TheMessageFileIsInTheOutboxWhileTheProgramRuns) {
    SendSettings settings = CompleteSettings();
    settings.smtpSelected = false;
    settings.externalProgramSelected = true;
    settings.externalProgram = "echo %f > '" + directory + "/path'";
    const std::string outbox = directory + "/loutbox.fld/";
    ComposedMessage message;
    message.recipients = {"a@example.org"};
    ASSERT_EQ(QueueMessage(message, settings, outbox, LocalTime(2026, 1, 2, 3, 4, 5)).status,
              QueueStatus::Queued);
    ASSERT_TRUE(RunSendLoop(outbox, settings, {}).allSent());
    std::string echoed = ReadWholeFile(directory + "/path");
    ASSERT_FALSE(echoed.empty());
    // Drops the line end echo adds, leaving only the path.
    echoed.pop_back(); // echo's line end
    const std::filesystem::path path = echoed;
    // The message file sits in the outbox, its name starts with ".message.tmp-", and it is gone
    // after the run.
    EXPECT_EQ(path.parent_path().string() + "/", outbox);
    EXPECT_EQ(path.filename().string().rfind(".message.tmp-", 0), 0u) << path;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(HiddenNames(outbox), std::vector<std::string>{});
}

// A command of blanks runs nothing and exits 0: it is no command, and nothing counts as sent.
TEST_F(ExternalProgramTest, ABlankCommandSendsNothingAndRemovesNothing) {
    const std::string outbox = directory + "/loutbox.fld/";
    SendSettings settings = CompleteSettings();
    settings.smtpSelected = false;
    settings.externalProgramSelected = true;
    settings.externalProgram = recorder + " %e";
    ComposedMessage message;
    message.recipients = {"a@example.org"};
    ASSERT_EQ(QueueMessage(message, settings, outbox, LocalTime(2026, 1, 2, 3, 4, 5)).status,
              QueueStatus::Queued);
    // Queued one second apart, so there are two spool files.
    ASSERT_EQ(QueueMessage(message, settings, outbox, LocalTime(2026, 1, 2, 3, 4, 6)).status,
              QueueStatus::Queued);
    // For each blank command, the settings check and the queueing refuse with the same text, and
    // the send loop leaves both files queued with one level-1 message.
    for (const char* blank : {"", " ", "   ", "\t \t", " \n "}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(blank)));
        settings.externalProgram = blank;
        EXPECT_EQ(SendSettingsProblem(settings), kNoExternalProgramText);
        EXPECT_EQ(QueueMessage(message, settings, outbox, LocalTime(2026, 1, 2, 3, 4, 7)).message,
                  kNoExternalProgramText);
        RecordingReporter reporter;
        const SendLoopResult result = RunSendLoop(outbox, settings, {});
        ASSERT_EQ(result.outcomes.size(), 2u);
        for (const SpoolOutcome& outcome : result.outcomes) {
            EXPECT_FALSE(outcome.sent);
            EXPECT_EQ(outcome.reason, kNoExternalProgramText);
        }
        EXPECT_EQ(CountQueuedFiles(outbox), 2);
        EXPECT_EQ(reporter.texts(1), std::vector<std::string>{std::string(kNoExternalProgramText) +
                                                              "  The messages stay queued."});
    }
    // The recorder never ran, for any of the blank commands.
    EXPECT_TRUE(arguments().empty());
}

// An address beginning with "-" would be an option to a mail program ("-X/path"): an old spool
// file that holds one never gives it to the program, and keeps it queued.
TEST_F(ExternalProgramTest, AnAddressBeginningWithADashIsNeverTheProgramsArgument) {
    const std::string outbox = directory + "/loutbox.fld/";
    SendSettings settings = CompleteSettings();
    settings.smtpSelected = false;
    settings.externalProgramSelected = true;
    settings.externalProgram = recorder + " %e";
    SpoolRecord record;
    record.recipients = {"-X/tmp/log", "b@example.org", "-"};
    record.sender = "ann@example.org";
    record.subject = "old";
    record.message = "Subject: old\r\n\r\ntext\r\n";
    std::string error;
    // Written with WriteSpoolFile directly, to put the dash addresses into a spool file as an old
    // one would hold them.
    ASSERT_EQ(WriteSpoolFile(outbox, "]AB1", record, error), "]AB1");

    RecordingReporter reporter;
    SendLoopResult result = RunSendLoop(outbox, settings, {});
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_FALSE(result.outcomes[0].sent);
    // Only the address without a leading dash reaches the program; "-" alone is held back as well.
    EXPECT_EQ(arguments(), std::vector<std::string>{"b@example.org"});
    ASSERT_TRUE(ReadSpoolFile(outbox, "]AB1.spl", record));
    // b went and is removed; both dash addresses stay, so the file stays queued.
    EXPECT_EQ(record.recipients, (std::vector<std::string>{"-X/tmp/log", "-"}));
    const std::vector<std::string> errors = reporter.texts(2);
    // One error for each held-back address.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "The address \"-X/tmp/log\" begins with \"-\" and is not given to the "
                         "external program, which would take it for an option (to -X/tmp/log, "
                         "message \"old\").  The message stays queued for it.");

    // The next run gives it to nobody again.
    result = RunSendLoop(outbox, settings, {});
    // The file stays queued and nothing reaches the program.
    EXPECT_TRUE(arguments().empty());
    EXPECT_EQ(CountQueuedFiles(outbox), 1);
}

} // namespace
