// Spool names, spool files written and read back, damaged spool files, and the queued count.

#include "compose_test_support.h"

#include "support/spool_fields.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The expected names fit one scheme: a year letter counted from A at 1998, two letters for the day
// of the year in base 26 from AA, then the seconds since local midnight. February 1, 1999 at 01:00
// gives B, day index 31 = 1·26+5 as BF, and 3600. Past Z the year letter runs on through the
// character codes, so 2026, 28 years after 1998, gives ].
TEST(SpoolNames, YearLettersDayLettersAndSeconds) {
    struct Case {
        const char* name;
        std::tm time;
        std::string spoolName;
    };
    const std::vector<Case> cases = {
        {"FebruaryFirst1999", LocalTime(1999, 2, 1, 1, 0, 0), "BBF3600"},
        {"NewYear1998FiveSecondsPastMidnight", LocalTime(1998, 1, 1, 0, 0, 5), "AAA5"},
        {"Midnight", LocalTime(2001, 3, 4, 0, 0, 0), "DCK0"},
        {"LastSecondOf1999", LocalTime(1999, 12, 31, 23, 59, 59), "BOA86399"},
        {"TheYearRollsOver", LocalTime(2000, 1, 1, 0, 0, 0), "CAA0"},
        {"LastDayOfALeapYear", LocalTime(2000, 12, 31, 12, 0, 0), "COB43200"},
        {"PastZ", LocalTime(2026, 1, 27, 0, 1, 1), "]BA61"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SpoolName(row.time), row.spoolName);
    }
}

class SpoolFileTest : public OutboxTest {
protected:
    SpoolRecord sample() const {
        SpoolRecord record;
        record.server = "smtp.example.org";
        record.recipients = {"a@example.org", "b@example.org"};
        record.sender = "ann@example.org";
        record.subject = "S";
        record.message = "From: x\r\n\r\nbody";
        return record;
    }
    // Goes through WriteSpoolFile and returns the name it used, which can differ from the one
    // asked for; any error text fails the check, but the test goes on.
    std::string write(const SpoolRecord& record, const std::string& name = "AAA1") {
        std::string error;
        const std::string used = WriteSpoolFile(outbox(), name, record, error);
        EXPECT_EQ(error, "");
        return used;
    }
    // Puts raw bytes under an exact file name, extension included, without the writer's checks, so
    // damaged or foreign files can be planted in the outbox.
    void writeBytes(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(outbox());
        std::ofstream(outbox() + name, std::ios::binary) << bytes;
    }
};

// The bytes of an integer field and of a string field.
std::string Int(std::int32_t value) {
    // Little-endian: byte i holds bits 8i to 8i+7, so Int(2) is 02 00 00 00 and Int(-5), through
    // its unsigned cast, is FB FF FF FF.
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] =
            static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    }
    return bytes;
}
std::string Str(const std::string& text) {
    // A length-prefixed string: Str("S") is 01 00 00 00 followed by S.
    return Int(static_cast<std::int32_t>(text.size())) + text;
}

TEST_F(SpoolFileTest, TheFileHoldsTheFieldsInOrder) {
    // The writer is given AAA1 and returns that name, while the file on disk and every reader
    // below use AAA1.spl.
    ASSERT_EQ(write(sample()), "AAA1");
    // The file is the bare fields with nothing around them: server, recipient count, each
    // recipient, sender, subject and message, each string after its length.
    EXPECT_EQ(ReadWholeFile(spoolPath("AAA1")),
              Str("smtp.example.org") + Int(2) + Str("a@example.org") + Str("b@example.org") +
                  Str("ann@example.org") + Str("S") + Str("From: x\r\n\r\nbody"));
    SpoolRecord record;
    ASSERT_TRUE(ReadSpoolFile(outbox(), "AAA1.spl", record));
    EXPECT_EQ(record.recipients, sample().recipients);
    EXPECT_EQ(record.message, sample().message);
    EXPECT_TRUE(IsQueued(outbox(), "AAA1.spl"));
    EXPECT_FALSE(IsQueued(outbox(), "AAA2.spl"));
}

TEST_F(SpoolFileTest, DamagedFilesAreRefusedAndLeftAlone) {
    // A complete file with one recipient, in the field order checked above; several cases below
    // are cut or altered copies of its fields.
    const std::string good = Str("s") + Int(1) + Str("a@b") + Str("me@x") + Str("subj") + Str("m");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"Empty", ""},
        {"NegativeLength", Int(-5) + "xxxxxxxx"},
        {"HugeCount", Str("s") + Int(0x7FFFFFFF) + Str("a@b")},
        {"NegativeCount", Str("s") + Int(-1) + Str("me@x") + Str("subj") + Str("m")},
        {"OneRecipientTooMany", Str("s") + Int(kMaxSpoolRecipients + 1)},
        {"ServerBeyondTheLimit", Str(std::string(kMaxSpoolText + 1, 's'))},
        {"RecipientBeyondTheLimit",
         Str("s") + Int(1) + Str(std::string(kMaxSpoolRecipient + 1, 'r'))},
        {"MessageLengthBeyondTheFile",
         Str("s") + Int(0) + Str("me") + Str("x") + Int(1000) + "abc"},
        {"CutInTheMiddle", good.substr(0, good.size() - 3)},
        {"MessageMissing", Str("s") + Int(0) + Str("me") + Str("x")},
    };
    // Every case overwrites the same BAD.spl, so each pass reads only its own bytes.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        writeBytes("BAD.spl", row.bytes);
        SpoolRecord record;
        // A marker value: a refused read must leave the record as it was, not half filled.
        record.subject = "untouched";
        std::string error;
        EXPECT_FALSE(ReadSpoolFile(outbox(), "BAD.spl", record, &error));
        EXPECT_EQ(record.subject, "untouched");
        EXPECT_FALSE(error.empty());
        // A refused file stays on disk; reading never removes it.
        EXPECT_TRUE(std::filesystem::exists(outbox() + "BAD.spl"));
    }
    // What a reader takes is exactly what a writer may write.
    writeBytes("GOOD.spl", good + "trailing bytes nobody reads");
    SpoolRecord record;
    // Bytes after the message are ignored, so the reader stops after the last field instead of
    // demanding the end of the file.
    EXPECT_TRUE(ReadSpoolFile(outbox(), "GOOD.spl", record));
    EXPECT_EQ(record.message, "m");
}

TEST_F(SpoolFileTest, APipeOrAFolderNamedLikeASpoolFileIsNoSpoolFile) {
    std::filesystem::create_directories(outbox() + "folder.spl");
    // A named pipe opened for reading can block until a writer appears, which is why each read
    // below runs on its own thread.
    ASSERT_EQ(mkfifo((outbox() + "pipe.spl").c_str(), 0600), 0);
    for (const char* name : {"folder.spl", "pipe.spl", "missing.spl", "../x.spl"}) {
        SCOPED_TRACE(name);
        // Nobody writes to the pipe: reading must not wait for it.
        auto reading = std::async(std::launch::async, [&] {
            SpoolRecord record;
            std::string error;
            return ReadSpoolFile(outbox(), name, record, &error) ? std::string() : error;
        });
        // If the read hangs, the status after five seconds is timeout and the assertion fails.
        ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        // An empty result means the read succeeded, so all four names, the one leading out of the
        // outbox included, must fail with some error text.
        EXPECT_NE(reading.get(), "");
    }
    // Neither counts as queued.
    EXPECT_EQ(CountQueuedFiles(outbox()), 1); // the pipe is a file name the loop will refuse
}

TEST_F(SpoolFileTest, WhatCountsAsQueued) {
    EXPECT_EQ(CountQueuedFiles(outbox()), 0); // no outbox folder yet
    write(sample(), "B1");
    write(sample(), "A2");
    writeBytes("C3.SPL", "x");
    writeBytes("error.lst", "x");
    writeBytes(".A4.tmp-123456", "x");
    writeBytes(".notes.spl", "x"); // the user's own
    writeBytes("D5.spl.bak", "x");
    std::filesystem::create_directories(outbox() + "E6.spl");
    // Counted are B1.spl, A2.spl and C3.SPL, so the extension matches in any case; other
    // extensions, the temporary file, a name starting with a dot, a trailing .bak and a folder are
    // left out.
    EXPECT_EQ(CountQueuedFiles(outbox()), 3);
    // Names come back sorted, A2 before B1, whatever order they were written in.
    EXPECT_EQ(QueuedFileNames(outbox()), (std::vector<std::string>{"A2.spl", "B1.spl", "C3.SPL"}));
}

// A spool name is the moment it was queued, its seconds without leading zeros: the queue's order
// is not the names' order. Names the program did not make come last.
TEST_F(SpoolFileTest, QueuedFilesComeInTheOrderTheyWereQueued) {
    // 999 comes before 1000 and _2 before _10, so seconds and the suffix compare as numbers; ^ is
    // a later year letter than ], and A2 and notes, which fit no spool name, follow in plain
    // order.
    for (const char* name : {"notes.spl", "]MD1000.spl", "^AA1.spl", "]MD999_2.spl", "A2.spl",
                             "]MD86399.spl", "]ME5.spl", "]MD999.spl", "]MD999_10.spl"}) {
        writeBytes(name, "x");
    }
    EXPECT_EQ(
        QueuedFileNames(outbox()),
        (std::vector<std::string>{"]MD999.spl", "]MD999_2.spl", "]MD999_10.spl", "]MD1000.spl",
                                  "]MD86399.spl", "]ME5.spl", "^AA1.spl", "A2.spl", "notes.spl"}));
}

TEST_F(SpoolFileTest, AWriterNeverReplacesANewMessageAndRefusesWhatNoReaderWouldTake) {
    SpoolRecord record = sample();
    EXPECT_EQ(write(record, "N1"), "N1");
    // A second write under a taken name does not overwrite it but gets the suffix _2.
    EXPECT_EQ(write(record, "N1"), "N1_2");
    // One recipient over the limit; the error text below shows the limit is 1000.
    record.recipients.assign(static_cast<std::size_t>(kMaxSpoolRecipients) + 1, "a@b");
    std::string error;
    // A refused write returns an empty name and sets error.
    EXPECT_EQ(WriteSpoolFile(outbox(), "N2", record, error), "");
    EXPECT_EQ(error, "There are too many recipients (1001; at most 1000).");
    record = sample();
    record.recipients = {std::string(kMaxSpoolRecipient + 1, 'r')};
    EXPECT_EQ(WriteSpoolFile(outbox(), "N2", record, error), "");
    EXPECT_EQ(error, "The address is too long (1024 bytes; at most 1023).");
    // Only N1 and N1_2 exist: neither refused write left a file.
    EXPECT_EQ(CountQueuedFiles(outbox()), 2);
}

TEST_F(SpoolFileTest, ManyWritersAtOnceEachGetTheirOwnFile) {
    std::vector<std::future<std::string>> writers;
    for (int i = 0; i < 8; ++i) {
        // Eight threads ask for the same name at once, so taking a name must be exclusive for each
        // to end with its own file.
        writers.push_back(std::async(std::launch::async, [this, i] {
            SpoolRecord record = sample();
            record.subject = std::to_string(i);
            std::string error;
            return WriteSpoolFile(outbox(), "SAME", record, error);
        }));
    }
    std::set<std::string> names;
    for (auto& writer : writers) {
        names.insert(writer.get());
    }
    // A set drops duplicates, so eight entries mean no two writers got the same name.
    EXPECT_EQ(names.size(), 8u);
    EXPECT_EQ(names.count(""), 0u);
    EXPECT_EQ(CountQueuedFiles(outbox()), 8);
}

} // namespace
