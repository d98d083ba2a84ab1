#pragma once
// What a print job prints, as values, and the lines it is printed as.
//
// A document is a name (the centred header of every page), the header pairs of its mailing list
// and its messages. It is printed as its pairs ("label  value"), two empty lines, then each
// message: its Date, From and Subject lines, an empty line and its body. Texts are the store's
// bytes: UTF-8 when they are valid UTF-8, else Latin-1, as the panes show them.
//
// Body lines end at CR, at LF or at CR LF (the store's empty-line mark, a blank and a CR before
// CR LF, is one empty line). A form feed ends the page: what stands before it on its line is
// the page's last line, what follows it starts the next page. A line is printed in pieces of 72
// characters, or of as many as the page holds where that is fewer; a character is what a reader
// counts as one (a letter with its combining accents is one), and no piece splits one. Each
// piece has its tabs expanded to blanks and its trailing blanks removed.

#include "print/characters.h"
#include "store/list_group_info.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One message as printed.
struct PrintedMessage {
    std::string dateText; // the date as written ("Wed, 14 Jun 2000")
    std::string timeText; // "10:05:00"
    std::string zoneText; // "+0100"
    std::string from;
    std::string subject;
    std::string body; // lines ended by CR LF, as the store keeps them
};

struct PrintDocument {
    std::string name;
    std::vector<HeaderPair> pairs; // the mailing list's, as the digest information shows them
    std::vector<PrintedMessage> messages;
};

// The store's bytes as UTF-8: kept when they are valid UTF-8, else read as Latin-1.
std::string DecodeMailText(std::string_view text);

// One thing to print: a line, or the end of the page.
struct PrintLine {
    std::string text;
    bool pageBreak = false; // the page ends here; `text` is empty
};

class LineSource {
public:
    static constexpr int kLineCharacters = 72;
    // Whether a line fits the width of the page.
    using FitsWidth = std::function<bool(std::string_view line)>;

    // Tabs become tabSize - 1 blanks. Without `fits` every line fits.
    LineSource(const PrintDocument& document, int tabSize, FitsWidth fits = {});

    // The next line to print (UTF-8) or page end, or nothing once the document is done.
    std::optional<PrintLine> next();

private:
    // Queues the next lines; false when the document is done.
    bool produce();
    void startMessage(const PrintedMessage& message);
    // Takes the next line of the current body; false when the body is used up.
    bool takeBodyLine(std::string_view& line);
    // Queues a body line, which form feeds divide between pages.
    void queueBodyLine(std::string_view line);
    // Queues a line: cut into pieces of at most 72 characters that fit the page, tabs
    // expanded, trimmed.
    void queue(std::string_view line);

    const PrintDocument& document_;
    int tabSize_;
    FitsWidth fits_;
    std::size_t nextPair_ = 0;
    int blankLinesAfterPairs_ = 0;
    std::size_t nextMessage_ = 0;
    std::string body_; // the current message's body, decoded
    std::size_t bodyPosition_ = 0;
    bool inBody_ = false;
    std::deque<PrintLine> pending_;
};
