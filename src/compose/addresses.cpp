#include "compose/addresses.h"

#include "support/string_helpers.h"

#include <algorithm>

namespace {

// The text without the blanks, tabs and line ends around it.
std::string Trimmed(std::string_view text) {
    std::string trimmed(text);
    TrimLeft(trimmed);
    TrimRight(trimmed);
    return trimmed;
}

// Splits at the commas that separate mailboxes.
std::vector<std::string_view> Mailboxes(std::string_view value) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    int commentDepth = 0;
    bool angle = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                quoted = false;
            }
        } else if (commentDepth > 0) {
            if (c == '\\') {
                ++i;
            } else if (c == '(') {
                ++commentDepth;
            } else if (c == ')') {
                --commentDepth;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            commentDepth = 1;
        } else if (c == '<') {
            angle = true;
        } else if (c == '>') {
            angle = false;
        } else if (c == ',' && !angle) {
            parts.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(value.substr(std::min(start, value.size())));
    return parts;
}

// The address of one mailbox.
std::string AddressOf(std::string_view mailbox) {
    // The last "<...>" outside quotes and comments holds the address.
    std::size_t open = std::string_view::npos;
    std::size_t close = std::string_view::npos;
    bool quoted = false;
    int commentDepth = 0;
    std::string bare;
    for (std::size_t i = 0; i < mailbox.size(); ++i) {
        const char c = mailbox[i];
        if (quoted) {
            if (c == '\\' && i + 1 < mailbox.size()) {
                bare += c;
                ++i;
            } else if (c == '"') {
                quoted = false;
            }
            bare += mailbox[i];
            continue;
        }
        if (commentDepth > 0) {
            if (c == '\\') {
                ++i;
            } else if (c == '(') {
                ++commentDepth;
            } else if (c == ')') {
                --commentDepth;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            bare += c;
        } else if (c == '(') {
            commentDepth = 1;
        } else if (c == '<') {
            open = i;
            close = std::string_view::npos;
        } else if (c == '>' && open != std::string_view::npos) {
            close = i;
        } else {
            bare += c;
        }
    }
    if (open != std::string_view::npos) {
        // An unclosed "<" leaves the mailbox as it stands.
        return close != std::string_view::npos ? Trimmed(mailbox.substr(open + 1, close - open - 1))
                                               : Trimmed(mailbox);
    }
    return Trimmed(bare);
}

bool HasAt(const std::string& address) {
    return address.find('@') != std::string::npos;
}

// The store keeps a sender without the opening quote of its name, or without the "<" of an
// address that stands first: `Doe, John" <john@example.com>` for `"Doe, John" <john@...>`, and
// `john@example.com>` for `<john@example.com>`. Putting them back keeps the comma of the name
// from splitting it.
std::string WithOpeningRestored(std::string_view value) {
    std::string text = Trimmed(value);
    if (text.empty() || text.front() == '"' || text.front() == '<') {
        return text;
    }
    int quotes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            ++quotes;
        }
    }
    if (quotes % 2 == 1) {
        return '"' + text;
    }
    const std::size_t close = text.find('>');
    if (quotes == 0 && close != std::string::npos && close < text.find('<')) {
        return '<' + text;
    }
    return text;
}

} // namespace

std::vector<std::string> MailboxAddresses(std::string_view value) {
    const std::string text = WithOpeningRestored(value);
    std::vector<std::string> addresses;
    for (std::string_view mailbox : Mailboxes(text)) {
        std::string address = AddressOf(mailbox);
        if (!address.empty()) {
            addresses.push_back(std::move(address));
        }
    }
    if (std::any_of(addresses.begin(), addresses.end(), HasAt)) {
        // A piece without "@" beside real addresses is a piece of a name that held a comma
        // without quotes ("Doe, John <john@example.com>"), not a mailbox.
        std::erase_if(addresses, [](const std::string& address) { return !HasAt(address); });
    } else {
        addresses.clear();
        if (!text.empty()) {
            addresses.push_back(text);
        }
    }
    return addresses;
}

std::vector<std::string> TypedAddresses(std::string_view value) {
    std::vector<std::string> addresses;
    for (std::string_view mailbox : Mailboxes(value)) {
        if (std::string address = AddressOf(mailbox); !address.empty()) {
            addresses.push_back(std::move(address));
        }
    }
    return addresses;
}
