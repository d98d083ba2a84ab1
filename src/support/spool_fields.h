// Length-prefixed fields of outbox spool files, read and written on POSIX file descriptors.
//
// Encoding, the same on every host: an integer field is 4 bytes, a signed 32-bit integer,
// least significant byte first; a string field is an integer field holding the text's length n
// in bytes followed by the n bytes, without a terminator ("abc" is 03 00 00 00 61 62 63).
//
// Every routine returns -1 on failure; 0 and above are successes. A write fails when the system
// refuses it or writes less than all of it (a full disk included). A read fails on a read error,
// a field cut short by the end of the file, and a stored length that is negative, larger than
// the caller's limit or larger than what is left in the file: a damaged file is never read past
// its end nor into memory the caller did not give. Where the size of what is left is unknown (a
// pipe, a device), a string grows only as its bytes arrive, so a stored length alone never makes
// a reader allocate. After a failure the file position is
// undefined; the file should not be read on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Writes an integer field. Returns 4, or -1.
int WriteIntField(int fd, std::int32_t value);

// Writes a string field. Returns the text length (0 for an empty text), or -1; a text longer
// than the largest 32-bit length is refused before anything is written.
int WriteStringField(int fd, std::string_view text);

// Reads an integer field into value. Returns 4; 0 when the file ends before the field (nothing
// read, value untouched); -1 on an error or a field cut short.
int ReadIntField(int fd, std::int32_t& value);

// Reads a string field into buffer, which holds bufferSize bytes, and puts a terminator after
// the text, so the text may be at most bufferSize - 1 bytes long. Returns the text length, or
// -1 (the buffer then holds an empty text when it has room for one).
int ReadStringField(int fd, char* buffer, std::size_t bufferSize);

// Reads a string field of at most maxLength bytes into text. Returns the text length, or -1
// (text is then empty).
int ReadStringField(int fd, std::string& text, std::size_t maxLength);

// Closes the file. Returns close's result: 0, or -1.
int CloseFieldFile(int fd);
