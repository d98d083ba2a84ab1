#pragma once
// Reads a printed PDF file back with poppler's tools: its page count (pdfinfo), the text of a
// page (pdftotext -layout) and the words of a page with their boxes in points (pdftotext -bbox).

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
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
    std::smatch match;
    const std::string info = Run("pdfinfo " + Quoted(file) + " 2>/dev/null");
    static const std::regex pages(R"(Pages:\s+(\d+))");
    return std::regex_search(info, match, pages) ? std::stoi(match[1]) : 0;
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

inline Page Words(const std::filesystem::path& file, int page) {
    const std::string html = Run("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                 std::to_string(page) + " " + Quoted(file) + " - 2>/dev/null");
    Page result;
    std::smatch match;
    static const std::regex size(R"re(<page width="([\d.]+)" height="([\d.]+)")re");
    if (std::regex_search(html, match, size)) {
        result.width = std::stod(match[1]);
        result.height = std::stod(match[2]);
    }
    static const std::regex word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word);
         it != std::sregex_iterator(); ++it) {
        result.words.push_back(Word{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                                    std::stod((*it)[4]), (*it)[5]});
    }
    return result;
}

} // namespace pdf
