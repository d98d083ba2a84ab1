#pragma once
// Reads a printed PDF file back as a reader sees it: its page count (pdfinfo) and the words of
// its pages with their boxes in points (pdftotext -bbox), put into lines by where they stand on
// the page, top to bottom and left to right. The order in which the file draws its texts, and
// the text tool's own guesses at columns and spacing, play no part: they change with the fonts
// installed. Also checks that texts stand in a text in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pdf {

inline std::string Run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) {
        output += buffer;
    }
    return output;
}

inline std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

inline int PageCount(const std::filesystem::path& file) {
    const std::string info = Run("pdfinfo " + Quoted(file) + " 2>/dev/null");
    const std::size_t at = info.find("Pages:");
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
}

struct Word {
    double xMin = 0;
    double yMin = 0;
    double xMax = 0;
    double yMax = 0;
    std::string text;
};

// One line of a page: words that stand side by side, left to right.
struct Line {
    std::vector<Word> words;
    // The words joined by one blank, however wide the gaps between them.
    std::string text() const {
        std::string joined;
        for (const Word& word : words) {
            joined += (joined.empty() ? "" : " ") + word.text;
        }
        return joined;
    }
};

struct Page {
    double width = 0;
    double height = 0;
    std::vector<Word> words; // in reading position: line by line from the top, left to right
    std::vector<Line> lines; // the same words, as lines
};

// The number in the attribute `name="..."` of the tag that starts at `tag`.
inline double Attribute(const std::string& html, std::size_t tag, const std::string& name) {
    const std::size_t at = html.find(name + "=\"", tag);
    return at == std::string::npos ? 0 : std::atof(html.c_str() + at + name.size() + 2);
}

// A word's text without the text tool's XML escapes.
inline std::string Unescaped(std::string text) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : kEntities) {
        for (std::size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + 1)) {
            text.replace(at, std::string(entity).size(), character);
        }
    }
    return text;
}

// Puts the words into lines: a word belongs to a line when its bottom is within half its
// height of the line's, so that one font's words on one baseline make one line.
inline void PutIntoLines(Page& page) {
    std::vector<Word> words = page.words;
    std::stable_sort(words.begin(), words.end(),
                     [](const Word& a, const Word& b) { return a.yMax < b.yMax; });
    for (const Word& word : words) {
        const double tolerance = (word.yMax - word.yMin) / 2;
        if (page.lines.empty() || word.yMax - page.lines.back().words.front().yMax > tolerance) {
            page.lines.emplace_back();
        }
        page.lines.back().words.push_back(word);
    }
    page.words.clear();
    for (Line& line : page.lines) {
        std::stable_sort(line.words.begin(), line.words.end(),
                         [](const Word& a, const Word& b) { return a.xMin < b.xMin; });
        page.words.insert(page.words.end(), line.words.begin(), line.words.end());
    }
}

// Every page of the file, or only page `page` (1-based) when it is not 0.
inline std::vector<Page> Pages(const std::filesystem::path& file, int page = 0) {
    const std::string range =
        page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    const std::string html = Run("pdftotext -bbox" + range + " " + Quoted(file) + " - 2>/dev/null");
    std::vector<Page> pages;
    for (std::size_t tag = html.find("<page "); tag != std::string::npos;) {
        Page current;
        current.width = Attribute(html, tag, "width");
        current.height = Attribute(html, tag, "height");
        const std::size_t next = html.find("<page ", tag + 1);
        for (std::size_t word = html.find("<word ", tag); word < next;
             word = html.find("<word ", word + 1)) {
            const std::size_t textStart = html.find('>', word) + 1;
            const std::size_t textEnd = html.find("</word>", textStart);
            current.words.push_back(
                Word{Attribute(html, word, "xMin"), Attribute(html, word, "yMin"),
                     Attribute(html, word, "xMax"), Attribute(html, word, "yMax"),
                     Unescaped(html.substr(textStart, textEnd - textStart))});
        }
        PutIntoLines(current);
        pages.push_back(std::move(current));
        tag = next;
    }
    return pages;
}

// Page `page` (1-based); an empty page when the file has no such page.
inline Page Words(const std::filesystem::path& file, int page) {
    std::vector<Page> pages = Pages(file, page);
    return pages.empty() ? Page{} : std::move(pages.front());
}

// The lines of page `page` (all pages for 0), each its words joined by one blank.
inline std::vector<std::string> TextLines(const std::filesystem::path& file, int page) {
    std::vector<std::string> lines;
    for (const Page& each : Pages(file, page)) {
        for (const Line& line : each.lines) {
            lines.push_back(line.text());
        }
    }
    return lines;
}

// The text of page `page` (all pages for 0): its lines, each ended by a line feed, and a form
// feed after each page.
inline std::string Text(const std::filesystem::path& file, int page = 0) {
    std::string text;
    for (const Page& each : Pages(file, page)) {
        for (const Line& line : each.lines) {
            text += line.text() + "\n";
        }
        text += "\f";
    }
    return text;
}

// Whether the parts stand in the text in this order.
inline ::testing::AssertionResult InOrder(const std::string& text,
                                          const std::vector<std::string>& parts) {
    std::size_t at = 0;
    for (const std::string& part : parts) {
        at = text.find(part, at);
        if (at == std::string::npos) {
            return ::testing::AssertionFailure() << "\"" << part << "\" missing in\n" << text;
        }
        at += part.size();
    }
    return ::testing::AssertionSuccess();
}

} // namespace pdf
