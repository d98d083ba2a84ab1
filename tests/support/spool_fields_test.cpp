/*
 * Tests a field format read and written through raw file descriptors, in which an integer is four
 * little-endian bytes and a string is a four-byte length followed by its bytes, with no
 * terminator. The fixture's helpers create, fill and read back files in a temporary directory, and
 * the pipe tests check how reading copes with data that stops early or arrives in pieces. Writes
 * return the payload size, 3 for "abc" or 4 for an integer, and -1 on any failure, and reads
 * return the bytes taken or -1. Failed reads must leave the destination empty or untouched.
 */
#include "support/spool_fields.h"

#include "common/temporary_directory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

class SpoolFields : public TemporaryDirectoryTest {
protected:
    // O_TRUNC makes each test start from an empty file, and 0600 keeps it private to the test
    // user.
    int create(const std::string& name) {
        return open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }

    // The ofstream is a temporary, so it is flushed and closed at the end of its statement, before
    // open reads the file back.
    int openWith(const Bytes& bytes) {
        std::ofstream(path("field"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return open(path("field").c_str(), O_RDONLY);
    }

    Bytes contents(const std::string& name) {
        std::ifstream file(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
};

// Worked layout: "abc" gives 03 00 00 00 'a' 'b' 'c', the empty string only its zero length,
// 0x01020304 gives 04 03 02 01 and -2 gives FE FF FF FF in two's complement. The string results
// count payload bytes only, 3 and not 7.
TEST_F(SpoolFields, LittleEndianBytes) {
    int fd = create("out");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(WriteStringField(fd, "abc"), 3);
    EXPECT_EQ(WriteStringField(fd, ""), 0);
    EXPECT_EQ(WriteIntField(fd, 0x01020304), 4);
    EXPECT_EQ(WriteIntField(fd, -2), 4);
    EXPECT_EQ(CloseFieldFile(fd), 0);
    EXPECT_EQ(contents("out"), (Bytes{0x03, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0x04, 0x03, 0x02,
                                      0x01, 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SpoolFields, ReadBackWhatWasWritten) {
    int fd = create("out");
    ASSERT_GE(fd, 0);
    // 70000 is above 65535, so a length stored in fewer than four bytes would fail here.
    const std::string message(70000, 'm');
    WriteStringField(fd, "smtp.example.org");
    WriteIntField(fd, 2);
    WriteStringField(fd, "a@example.org");
    // The embedded NUL must survive, so the string form is sized by its stored length and not by
    // strlen.
    WriteStringField(fd, std::string("bin\0ary", 7));
    WriteStringField(fd, message);
    CloseFieldFile(fd);

    fd = open(path("out").c_str(), O_RDONLY);
    char server[1024];
    std::int32_t count = 0;
    std::string first, second, body;
    EXPECT_EQ(ReadStringField(fd, server, sizeof server), 16);
    EXPECT_STREQ(server, "smtp.example.org");
    EXPECT_EQ(ReadIntField(fd, count), 4);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ReadStringField(fd, first, 1023), 13);
    EXPECT_EQ(first, "a@example.org");
    EXPECT_EQ(ReadStringField(fd, second, 1023), 7);
    EXPECT_EQ(second, std::string("bin\0ary", 7));
    EXPECT_EQ(ReadStringField(fd, body, 100000), 70000);
    EXPECT_EQ(body, message);
    // At the end of the file the read gives 0, not -1, and leaves count at its earlier value.
    EXPECT_EQ(ReadIntField(fd, count), 0); // the end of the file
    EXPECT_EQ(count, 2);
    CloseFieldFile(fd);
}

// A string field read from these bytes with this buffer: the length it gives, -1 on failure.
struct StringFieldCase {
    const char* name;
    Bytes bytes;
    std::size_t bufferSize;
    int result;
};

// bufferSize counts the terminator, so a text fits only when its length is at most bufferSize - 1:
// "abc" fits in 4, "abcd" does not. A stored length that is negative, larger than the file or cut
// short is rejected, and so is a buffer of 0, which has no room for the terminator.
TEST_F(SpoolFields, ReadStringFieldChecksEveryStoredLength) {
    const std::vector<StringFieldCase> cases = {
        {"FitsExactly", {3, 0, 0, 0, 'a', 'b', 'c'}, 4, 3},
        {"Empty", {0, 0, 0, 0}, 1, 0},
        {"LongerThanTheBuffer", {4, 0, 0, 0, 'a', 'b', 'c', 'd'}, 4, -1},
        {"LongerThanTheFile", {5, 0, 0, 0, 'a', 'b'}, 64, -1},
        {"HugeLength", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}, 64, -1},
        {"NegativeLength", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 64, -1},
        {"LengthCutShort", {3, 0}, 64, -1},
        {"NoFieldAtAll", {}, 64, -1},
        {"NoRoomEvenForTheTerminator", {0, 0, 0, 0}, 0, -1},
    };
    for (const StringFieldCase& row : cases) {
        SCOPED_TRACE(row.name);
        int fd = openWith(row.bytes);
        ASSERT_GE(fd, 0);
        // The guard byte past the buffer shows the read never writes beyond bufferSize, even on
        // failure.
        std::vector<char> buffer(row.bufferSize + 1, 'x'); // one guard byte past the buffer
        int result = ReadStringField(fd, buffer.data(), row.bufferSize);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(buffer[row.bufferSize], 'x');
        if (row.bufferSize > 0) { // the text read, or an empty text; then the string form
            // After a failure the buffer must still hold an empty C string, so its strlen is 0.
            EXPECT_EQ(std::string(buffer.data()).size(), static_cast<size_t>(std::max(result, 0)));
            ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
            std::string text = "old";
            // The string form gets bufferSize - 1, the same text limit as the buffer form, so it
            // must accept and reject the same rows. "old" shows that the text is replaced, or
            // emptied on failure.
            EXPECT_EQ(ReadStringField(fd, text, row.bufferSize - 1), row.result);
            EXPECT_EQ(text.size(), static_cast<size_t>(std::max(result, 0)));
        }
        close(fd);
    }
}

TEST(SpoolFieldsOnPipes, FieldCutShortByTheEndOfAPipe) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const unsigned char bytes[] = {5, 0, 0, 0, 'a', 'b'};
    ASSERT_EQ(write(ends[1], bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
    close(ends[1]);
    std::string text;
    EXPECT_EQ(ReadStringField(ends[0], text, 1000), -1);
    EXPECT_EQ(text, "");
    close(ends[0]);
}

// The limit of SIZE_MAX lets no length check reject the claim, so only the capacity bound, under 1
// MiB, shows the reader grows the text with the bytes received and does not reserve the stored
// length first.
TEST(SpoolFieldsOnPipes, AHugeStoredLengthAllocatesOnlyWhatArrives) {
    // Eight bytes claim a text of 2 GiB; the reader takes it as far as the pipe goes.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const unsigned char bytes[] = {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c', 'd'};
    ASSERT_EQ(write(ends[1], bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
    close(ends[1]);
    std::string text;
    EXPECT_EQ(ReadStringField(ends[0], text, static_cast<std::size_t>(-1)), -1);
    EXPECT_EQ(text, "");
    EXPECT_LT(text.capacity(), 1u << 20);
    close(ends[0]);
}

TEST(SpoolFieldsOnPipes, ALongTextArrivesWhole) {
    // More than one pipe's worth, written by another process while it is read.
    const std::string sent(300000, 'q');
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        close(ends[0]);
        const int written = WriteStringField(ends[1], sent);
        // The child ends with _exit, so the test framework's exit handlers do not run a second
        // time in the forked process. Its status reports whether the whole text was taken.
        _exit(written == static_cast<int>(sent.size()) ? 0 : 1);
    }
    close(ends[1]);
    std::string text;
    // The text is larger than the pipe holds, so the reader must loop over partial reads until all
    // 300000 bytes have come.
    EXPECT_EQ(ReadStringField(ends[0], text, sent.size()), static_cast<int>(sent.size()));
    EXPECT_EQ(text, sent);
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SpoolFieldsOnPipes, IntegerCutShort) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "\x01\x02", 2), 2);
    close(ends[1]);
    std::int32_t value = 7;
    EXPECT_EQ(ReadIntField(ends[0], value), -1);
    // Two of four bytes are no integer, and value keeps its earlier 7.
    EXPECT_EQ(value, 7);
    close(ends[0]);
}

TEST(SpoolFieldsWriteFailures, FullDiskIsAFailure) {
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    // Every write to /dev/full fails, so even the empty string, whose length header cannot be
    // written, gives -1.
    EXPECT_EQ(WriteIntField(fd, 1), -1);
    EXPECT_EQ(WriteStringField(fd, "abc"), -1);
    EXPECT_EQ(WriteStringField(fd, ""), -1);
    close(fd);
}

TEST(SpoolFieldsWriteFailures, ShortWriteIsAFailure) {
    // A pipe of two pages that nobody reads takes the length and part of a long text (the
    // header's page, then one whole page), then refuses the rest.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    ASSERT_GT(fcntl(ends[1], F_SETPIPE_SZ, 8192), 0);
    // The size is read back because the kernel may round the requested 8192.
    const int capacity = fcntl(ends[1], F_GETPIPE_SZ);
    EXPECT_EQ(WriteStringField(ends[1], std::string(static_cast<size_t>(capacity) * 2, 'x')), -1);
    // Whatever was taken is in the pipe, but it was never reported as written.
    char sink[65536];
    // More than the header and 1000 text bytes reached the pipe, yet the write above reported -1
    // and not a partial count.
    EXPECT_GT(read(ends[0], sink, sizeof sink), 4 + 1000);
    close(ends[0]);
    close(ends[1]);
}

// Both ends are already closed, so writing, reading and closing them all report -1.
TEST(SpoolFieldsWriteFailures, ClosedFileIsAFailure) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(WriteIntField(ends[1], 1), -1);
    std::int32_t value = 0;
    EXPECT_EQ(ReadIntField(ends[0], value), -1);
    EXPECT_EQ(CloseFieldFile(ends[1]), -1);
}

} // namespace
