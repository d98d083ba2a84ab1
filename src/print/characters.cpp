#include "print/characters.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// How many bytes of UTF-8 a UTF-16 code unit stands for (a surrogate pair's four bytes are
// counted at its first unit).
std::size_t Utf8Bytes(char16_t unit) {
    if (unit < 0x80) {
        return 1;
    }
    if (unit < 0x800) {
        return 2;
    }
    if (unit >= 0xD800 && unit < 0xDC00) {
        return 4;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
        return 0;
    }
    return 3;
}

} // namespace

std::vector<std::size_t> CharacterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    starts.reserve(text.size());
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        // Mail is mostly ASCII, where every byte is a character (a line holds no CR LF).
        for (std::size_t i = 0; i < text.size(); ++i) {
            starts.push_back(i);
        }
        return starts;
    }
    const QString unicode = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, unicode);
    qsizetype unit = 0;
    std::size_t offset = 0;
    for (qsizetype boundary = clusters.toNextBoundary(); boundary != -1 && unit < unicode.size();
         boundary = clusters.toNextBoundary()) {
        starts.push_back(offset);
        for (; unit < boundary; ++unit) {
            offset += Utf8Bytes(unicode[unit].unicode());
        }
    }
    return starts;
}

std::string ElideToWidth(std::string_view text, int width,
                         const std::function<int(std::string_view)>& measure) {
    if (measure(text) <= width) {
        return std::string(text);
    }
    const std::string ellipsis = "\xE2\x80\xA6"; // "…"
    const std::vector<std::size_t> starts = CharacterStarts(text);
    // The longest beginning that fits with the ellipsis after it; at least the ellipsis.
    const auto shortened = [&](std::size_t characters) {
        std::string kept(
            text.substr(0, characters < starts.size() ? starts[characters] : text.size()));
        kept.erase(kept.find_last_not_of(' ') + 1);
        return kept + ellipsis;
    };
    std::size_t fitting = 0;
    std::size_t tooMany = starts.size();
    while (tooMany - fitting > 1) {
        const std::size_t middle = fitting + (tooMany - fitting) / 2;
        if (measure(shortened(middle)) <= width) {
            fitting = middle;
        } else {
            tooMany = middle;
        }
    }
    return shortened(fitting);
}
