// The text rules of composing: quoting an answer with ">", the forwarded-message marker lines
// and ReflowText, which breaks long lines at a column.
//
// Composed text ends its lines in CR LF. The rules work on bytes of UTF-8 text; ReflowText counts
// characters, so a cut never splits one.
#pragma once

#include <string>
#include <string_view>

// The lines around a forwarded message, each with its CR LF.
inline constexpr std::string_view kForwardBeginLine =
    "==================BEGIN FORWARDED MESSAGE==================\r\n";
inline constexpr std::string_view kForwardEndLine =
    "===================END FORWARDED MESSAGE===================\r\n";

// The quote of a reply and of "Paste as Quoted": ">" in front of the text and after the
// character that follows each CR (for CR LF: after the LF). A CR among the last two characters
// ends the quoting, so a text that ends with CR LF gets no ">" after its last line end. An empty
// text gives ">".
std::string ReplyQuote(std::string_view text);

// The quote of a forward: ">" in front of the text and after every CR LF, the last one
// included.
std::string ForwardQuote(std::string_view text);

// A message body as the window shows it: the text, with the end line appended when the text
// holds the begin line anywhere. A queued message opened again is shown as it was queued, not
// through this: its forward has its end line already.
std::string WithForwardEndLine(std::string_view text);

// The body of a forward before WithForwardEndLine: the begin line and the forward quote of the
// text.
std::string ForwardBody(std::string_view text);

// The reflow column's range; the first-run value is 72.
inline constexpr int kMinReflowColumn = 40;
inline constexpr int kMaxReflowColumn = 255;

// Breaks the lines of `text` that are longer than `column` characters (clamped to 40..255).
// Line ends are CR LF, LF CR and a lone CR; a lone LF is part of a line. A line fits when it has
// at most `column` characters, or `column` + 1 of which the last is a blank; a longer line is
// broken with CR LF after its last blank among its first `column` + 1 characters (the blank
// stays at the end of the line), or, without one there, cut after `column` characters. The
// pieces are treated the same way. Existing line ends stay as they are. Every line of the result
// fits, so reflowing a reflowed text changes nothing.
void ReflowText(std::string& text, int column);
