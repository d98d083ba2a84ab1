#pragma once
// Reads a printed PDF file back with poppler's tools: its page count (pdfinfo), the text of a
// page (pdftotext -layout) and the words of a page with their boxes in points (pdftotext -bbox);
// and checks that texts stand in a text in order.

#include <gtest/gtest.h>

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

// The text of page `page` (1-based), laid out as on the page; all pages for 0.
inline std::string Text(const std::filesystem::path& file, int page = 0) {
    const std::string range =
        page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    return Run("pdftotext -layout" + range + " " + Quoted(file) + " - 2>/dev/null");
}

// The lines of a page's text that hold something, without their leading and trailing blanks.
inline std::vector<std::string> TextLines(const std::filesystem::path& file, int page) {
    std::vector<std::string> lines;
    const std::string text = Text(file, page);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        const std::size_t first = line.find_first_not_of(" \f");
        if (first != std::string::npos) {
            const std::size_t last = line.find_last_not_of(" \f");
            lines.push_back(line.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return lines;
}

struct Word {
    double xMin = 0;
    double yMin = 0;
    double xMax = 0;
    double yMax = 0;
    std::string text;
};

struct Page {
    double width = 0;
    double height = 0;
    std::vector<Word> words;
};

// The number in the attribute `name="..."` of the tag that starts at `tag`.
inline double Attribute(const std::string& html, std::size_t tag, const std::string& name) {
    const std::size_t at = html.find(name + "=\"", tag);
    return at == std::string::npos ? 0 : std::atof(html.c_str() + at + name.size() + 2);
}

inline Page Words(const std::filesystem::path& file, int page) {
    const std::string html = Run("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                 std::to_string(page) + " " + Quoted(file) + " - 2>/dev/null");
    Page result;
    const std::size_t pageTag = html.find("<page ");
    if (pageTag != std::string::npos) {
        result.width = Attribute(html, pageTag, "width");
        result.height = Attribute(html, pageTag, "height");
    }
    for (std::size_t tag = html.find("<word "); tag != std::string::npos;
         tag = html.find("<word ", tag + 1)) {
        const std::size_t textStart = html.find('>', tag) + 1;
        const std::size_t textEnd = html.find("</word>", textStart);
        result.words.push_back(Word{Attribute(html, tag, "xMin"), Attribute(html, tag, "yMin"),
                                    Attribute(html, tag, "xMax"), Attribute(html, tag, "yMax"),
                                    html.substr(textStart, textEnd - textStart)});
    }
    return result;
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
