// Small string helpers shared by the whole program. The char* forms work in place on
// NUL-terminated texts; the std::string forms do the same to a string. Bytes of 0x80 and above
// are ordinary characters: they are never trimmed and case changes leave them alone. A null
// char* is left alone (FindNoCase gives null).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Removes leading tabs, line feeds, carriage returns and blanks.
void TrimLeft(char* text);
void TrimLeft(std::string& text);

// Removes trailing tabs, line feeds, carriage returns and blanks.
void TrimRight(char* text);
void TrimRight(std::string& text);

// Lower-cases or upper-cases the ASCII letters.
void LowerCase(char* text);
void LowerCase(std::string& text);
void UpperCase(char* text);
void UpperCase(std::string& text);

// The first place in text where wanted occurs, ignoring case, or null. An empty wanted text is
// found at the start of text.
const char* FindNoCase(const char* text, const char* wanted);
char* FindNoCase(char* text, const char* wanted);
// The same for strings: the offset of the first match, or std::string_view::npos.
std::size_t FindNoCase(std::string_view text, std::string_view wanted);

// Writes the text for a flag in one of six styles into output and returns output:
//   style      0      1      2      3      4      5      other
//   true       "Yes"  "Yes"  ""     "*"    ""     "True" "-"
//   false      "No"   ""     "No"   ""     "*"    "False" "-"
// The text is cut to maxLength characters; output must hold maxLength + 1 bytes.
char* FormatBoolText(bool flag, char* output, std::size_t maxLength, int style);

// Whether the bytes are well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// beyond U+10FFFF). Mail texts are shown as UTF-8 when they are, else as Latin-1; an empty text
// and plain ASCII are UTF-8.
bool IsValidUtf8(std::string_view text);

// Appends a code point (at most U+10FFFF, no surrogate) in UTF-8.
void AppendUtf8(std::string& text, char32_t code);

// Turns a label with "~" before its mnemonic letter into the toolkit's "&" form: "~" becomes
// "&", "&&" stays as it is and any other "&" is doubled so that it shows as itself.
std::string ConvertMnemonics(std::string_view label);
