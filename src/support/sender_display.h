// How a sender text of the message store is shown.
//
// The store keeps a From value as the header parsing leaves it: without its opening double
// quote, or without its opening angle bracket, while the closing one stays
// ("Doe, John" <john@example.com> is kept as Doe, John" <john@example.com>). The message keys
// and every stored or saved form keep that text; only what the windows show puts the dropped
// character back, so that quotes and brackets come in pairs again.
#pragma once

#include <string>
#include <string_view>

// The sender text with a dropped opening quote or angle bracket put back. A text whose quotes
// and brackets pair up already is returned as it is, so the function may be given any address
// text, and giving it its own result changes nothing.
std::string SenderForDisplay(std::string_view stored);
