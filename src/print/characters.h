#pragma once
// Characters as a reader counts them in UTF-8 texts: where they start, and shortening a text to a
// width without splitting one.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The byte offsets at which the characters a reader sees (grapheme clusters: a letter with its
// combining accents, a flag, an emoji sequence) start in a UTF-8 text.
std::vector<std::size_t> CharacterStarts(std::string_view text);

// The text when it is no wider than `width` by `measure`; else as much of its beginning as fits
// with an ellipsis ("…") after it.
std::string ElideToWidth(std::string_view text, int width,
                         const std::function<int(std::string_view)>& measure);
