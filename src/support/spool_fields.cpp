#include "support/spool_fields.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFailed = -1;

// write may take only part of a buffer; the rest is offered again until all is written or the
// system refuses (ENOSPC for a full disk, EFBIG, EIO...). A write of 0 bytes cannot make
// progress and counts as a refusal.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads until size bytes are in or the file ends. Returns the number of bytes read, or -1.
ssize_t readAll(int fd, char* data, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        ssize_t got = read(fd, data + total, size - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(total);
}

void encodeInt(std::int32_t value, char bytes[4]) {
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
}

std::int32_t decodeInt(const char bytes[4]) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

enum class Remainder { Holds, TooShort, Unknown };

// Whether the file can still hold length bytes. Only a regular file knows what is left; for a
// pipe or a device it is Unknown, and the text is read as it comes.
Remainder remainderFor(int fd, std::size_t length) {
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return Remainder::Unknown;
    }
    off_t position = lseek(fd, 0, SEEK_CUR);
    if (position < 0) {
        return Remainder::Unknown;
    }
    return position <= status.st_size &&
                   length <= static_cast<std::uintmax_t>(status.st_size - position)
               ? Remainder::Holds
               : Remainder::TooShort;
}

// Reads exactly length bytes into text, growing it only as bytes arrive, so that a stored
// length nothing backs up never makes it allocate more than was read.
bool readGrowing(int fd, std::string& text, std::size_t length) {
    constexpr std::size_t kChunk = 64 * 1024;
    char chunk[kChunk];
    while (text.size() < length) {
        const std::size_t wanted = std::min(kChunk, length - text.size());
        const ssize_t got = readAll(fd, chunk, wanted);
        if (got < 0 || static_cast<std::size_t>(got) != wanted) {
            return false;
        }
        text.append(chunk, wanted);
    }
    return true;
}

// Reads a string field's length and checks it against the caller's limit and, where the file
// knows its size, against what is left of it. Returns the length, or -1.
ssize_t readCheckedLength(int fd, std::size_t maxLength, Remainder& remainder) {
    std::int32_t stored = 0;
    if (ReadIntField(fd, stored) != 4 || stored < 0) {
        return kFailed;
    }
    auto length = static_cast<std::size_t>(stored);
    if (length > maxLength) {
        return kFailed;
    }
    remainder = remainderFor(fd, length);
    if (remainder == Remainder::TooShort) {
        return kFailed;
    }
    return static_cast<ssize_t>(length);
}

} // namespace

int WriteIntField(int fd, std::int32_t value) {
    char bytes[4];
    encodeInt(value, bytes);
    return writeAll(fd, bytes, sizeof bytes) ? 4 : kFailed;
}

int WriteStringField(int fd, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return kFailed;
    }
    if (WriteIntField(fd, static_cast<std::int32_t>(text.size())) != 4 ||
        !writeAll(fd, text.data(), text.size())) {
        return kFailed;
    }
    return static_cast<int>(text.size());
}

int ReadIntField(int fd, std::int32_t& value) {
    char bytes[4];
    ssize_t got = readAll(fd, bytes, sizeof bytes);
    if (got == 0) {
        return 0;
    }
    if (got != 4) {
        return kFailed;
    }
    value = decodeInt(bytes);
    return 4;
}

int ReadStringField(int fd, char* buffer, std::size_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) {
        return kFailed;
    }
    buffer[0] = '\0';
    Remainder remainder;
    ssize_t length = readCheckedLength(fd, bufferSize - 1, remainder);
    if (length < 0 || readAll(fd, buffer, static_cast<std::size_t>(length)) != length) {
        buffer[0] = '\0';
        return kFailed;
    }
    buffer[length] = '\0';
    return static_cast<int>(length);
}

int ReadStringField(int fd, std::string& text, std::size_t maxLength) {
    text.clear();
    Remainder remainder;
    ssize_t length = readCheckedLength(fd, maxLength, remainder);
    if (length < 0) {
        return kFailed;
    }
    bool read = false;
    if (remainder == Remainder::Holds) {
        text.resize(static_cast<std::size_t>(length));
        read = readAll(fd, text.data(), text.size()) == length;
    } else {
        read = readGrowing(fd, text, static_cast<std::size_t>(length));
    }
    if (!read) {
        text.clear();
        text.shrink_to_fit();
        return kFailed;
    }
    return static_cast<int>(length);
}

int CloseFieldFile(int fd) {
    return close(fd);
}
