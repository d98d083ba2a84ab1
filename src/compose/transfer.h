// A queued message as it travels to an SMTP server.
//
// SMTP carries lines of at most 998 bytes of 7-bit text ending in CR LF, and ends the data with a
// line holding a single ".". A queued message is UTF-8 text of any line length, so before it
// goes out:
//   - every line ends in CR LF (a lone CR or LF becomes CR LF);
//   - a body of plain ASCII with lines of at most 998 bytes goes as it is; any other body goes
//     as UTF-8 quoted-printable, and its Content-Type and Content-Transfer-Encoding lines say
//     so;
//   - a Subject, or the name of a From or Reply-To line, that is not plain ASCII, would make
//     its line longer than 998 bytes or holds "=?" (which readers would decode) becomes RFC 2047
//     encoded words; so does a Subject that begins with a blank (which readers would drop);
//   - every line that starts with "." gets another "." in front, and the data ends with
//     CR LF "." CR LF.
// The receiving side undoes all of it: the reader sees the text that was queued. The external
// mail program gets the same form (without the dot-stuffing, which is SMTP's own).
#pragma once

#include <string>
#include <string_view>

// The longest line SMTP carries, without its CR LF.
inline constexpr std::size_t kMaxSmtpLine = 998;

// The message with CR LF line ends and encoded where SMTP needs it (see above), not yet
// dot-stuffed.
std::string MessageForTransfer(std::string_view message);

// The message as a copy in a local file (Save copy, Append copy): the text as it was queued,
// which a person or a mail reader can read as it stands, with a truthful label. A body that is
// not plain ASCII is labelled "text/plain; charset=UTF-8" with "Content-Transfer-Encoding: 8bit"
// in place of the queued Content-Type line; an ASCII body keeps the message byte for byte. Line
// ends and header texts are left as they are (UTF-8, as RFC 6532 allows).
std::string MessageForLocalCopy(std::string_view message);

// UTF-8 text as quoted-printable: CR LF stays a line end; lines of at most 76 characters.
std::string QuotedPrintable(std::string_view text);

// Text as RFC 2047 "Q" encoded words of at most 75 characters, folded with CR LF and a blank,
// each word holding whole UTF-8 characters. Safe in a Subject and as a display name.
std::string EncodedWords(std::string_view text);

// The data as it goes after DATA: every line starting with "." gets another ".", and the data
// ends with CR LF "." CR LF (a final CR LF of the text is used for the first of them).
std::string DotStuffed(std::string_view text);
