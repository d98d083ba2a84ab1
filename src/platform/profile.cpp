#include "platform/profile.h"

#include <QFile>
#include <QSettings>
#include <QString>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kInteger = "Integer";
constexpr const char* kString = "String";

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

bool ParseInteger(const std::string& text, std::int32_t& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end && !text.empty();
}

// Makes the file's contents reach the disk before it is renamed over the profile.
bool SyncFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The temporary files of a save beside the profile: "profile.ini.tmp<pid>", which it writes and
// renames over the profile, and the toolkit's own beside that one while it writes it
// ("profile.ini.tmp<pid>.lock", "profile.ini.tmp<pid>.XXXXXX"). A save that was killed leaves
// them behind. Those of a process that has ended are removed; those of a process that runs, which
// may be saving now, are left alone.
void RemoveLeftoverTemporaries(const std::filesystem::path& profile) {
    const std::string prefix = profile.filename().string() + ".tmp";
    std::error_code error;
    std::filesystem::directory_iterator entry(profile.parent_path(), error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code ignored;
        if (name.rfind(prefix, 0) != 0 || !entry->is_regular_file(ignored)) {
            continue;
        }
        const char* digits = name.data() + prefix.size();
        const char* end = name.data() + name.size();
        pid_t pid = 0; // a number too large for a process id is not one
        const auto [stop, failed] = std::from_chars(digits, end, pid);
        if (failed != std::errc() || stop == digits || (stop != end && *stop != '.') || pid <= 0) {
            continue;
        }
        const bool saving = pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
        if (!saving) {
            std::filesystem::remove(entry->path(), ignored);
        }
    }
}

// ---- reading the profile file
//
// The file is written by QSettings in its INI format. It is read here rather than through
// QSettings, which reads an unquoted value holding a comma as a list (and a list as no text at
// all) and cuts a value at a semicolon: a hand-edited "fromName=Doe, John" would come back
// empty. Here a value is one text, quoted or not: blanks around it are dropped, double quotes
// only group, and the escapes QSettings writes (\\, \", \n, \t, \xHH, ...) are undone.

void AppendCodePoint(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x110000) {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reads the digits of a numeric escape from `text` at `at` (moved past them); the code point.
unsigned long ReadDigits(const std::string& text, std::size_t& at, int base) {
    unsigned long code = 0;
    while (at < text.size() && code < 0x110000) {
        const char digit = text[at];
        int value;
        if (digit >= '0' && digit <= '9') {
            value = digit - '0';
        } else if (base == 16 && digit >= 'a' && digit <= 'f') {
            value = digit - 'a' + 10;
        } else if (base == 16 && digit >= 'A' && digit <= 'F') {
            value = digit - 'A' + 10;
        } else {
            break;
        }
        if (value >= base) {
            break;
        }
        code = code * static_cast<unsigned long>(base) + static_cast<unsigned long>(value);
        ++at;
    }
    return code;
}

// Whether the text is one quoted whole: it begins with a quote and ends with one that is no
// escape.
bool IsQuotedWhole(const std::string& text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return false;
    }
    std::size_t backslashes = 0;
    for (std::size_t at = text.size() - 1; at > 1 && text[at - 1] == '\\'; --at) {
        ++backslashes;
    }
    return backslashes % 2 == 0;
}

std::string UnescapedValue(const std::string& raw) {
    std::string text = Trimmed(raw);
    // QSettings quotes a whole value that holds a comma, a semicolon or an "=", or begins or
    // ends with a blank. A quote anywhere else is a character of the text.
    if (IsQuotedWhole(text)) {
        text = text.substr(1, text.size() - 2);
    }
    std::string value;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at++];
        if (c != '\\' || at == text.size()) {
            value += c;
            continue;
        }
        const char escaped = text[at++];
        switch (escaped) {
        case 'a':
            value += '\a';
            break;
        case 'b':
            value += '\b';
            break;
        case 'f':
            value += '\f';
            break;
        case 'n':
            value += '\n';
            break;
        case 'r':
            value += '\r';
            break;
        case 't':
            value += '\t';
            break;
        case 'v':
            value += '\v';
            break;
        case '"':
        case '\'':
        case '?':
        case '\\':
            value += escaped;
            break;
        case 'x':
            AppendCodePoint(value, ReadDigits(text, at, 16));
            break;
        default:
            if (escaped >= '0' && escaped <= '7') {
                --at;
                AppendCodePoint(value, ReadDigits(text, at, 8));
            } else {
                // Not an escape (a hand-typed backslash): it stays as it is.
                value += '\\';
                value += escaped;
            }
            break;
        }
    }
    // QSettings writes a text that begins with "@" with a second "@" in front, and one that
    // holds a NUL character as "@String(...)".
    const std::string wrapped = "@String(";
    if (value.rfind("@@", 0) == 0) {
        value.erase(0, 1);
    } else if (value.rfind(wrapped, 0) == 0 && value.back() == ')') {
        value = value.substr(wrapped.size(), value.size() - wrapped.size() - 1);
    }
    return value;
}

// Keys and section names: "%XX" and "%UXXXX" stand for one character, "\\" for "/".
std::string UnescapedKey(const std::string& raw) {
    const std::string text = Trimmed(raw);
    std::string key;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at++];
        if (c == '\\') {
            key += '/';
        } else if (c == '%') {
            // "%U" is followed by four hexadecimal digits, "%" alone by two.
            const bool wide = at < text.size() && text[at] == 'U';
            const std::size_t width = wide ? 4 : 2;
            const std::string digits = text.substr(wide ? at + 1 : at, width);
            std::size_t read = 0;
            const unsigned long code = ReadDigits(digits, read, 16);
            if (digits.size() == width && read == width) {
                AppendCodePoint(key, code);
                at += wide ? width + 1 : width;
            } else {
                key += c;
            }
        } else {
            key += c;
        }
    }
    return key;
}

// Every "section/key" of the file with its value; later lines win.
std::map<std::string, std::string> ReadIniFile(const std::filesystem::path& path) {
    std::map<std::string, std::string> entries;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    std::string section;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string text = Trimmed(line);
        if (text.empty() || text[0] == ';' || text[0] == '#') {
            continue;
        }
        if (text[0] == '[') {
            const std::size_t end = text.find(']');
            section = UnescapedKey(text.substr(1, end == std::string::npos ? end : end - 1));
            continue;
        }
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos || section.empty()) {
            continue;
        }
        entries[section + "/" + UnescapedKey(text.substr(0, equals))] =
            UnescapedValue(text.substr(equals + 1));
    }
    return entries;
}

} // namespace

std::filesystem::path Profile::defaultPath() {
    std::filesystem::path base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home ? home : ".") / ".config";
    }
    return base / "vivadezi" / "profile.ini";
}

Profile::Profile(std::filesystem::path path) : path_(std::move(path)) {
    std::error_code error;
    if (!std::filesystem::exists(path_, error)) {
        return;
    }
    // "application/key/DataType" and "application/key/Data" make one key.
    const std::map<std::string, std::string> entries = ReadIniFile(path_);
    for (const auto& [name, type] : entries) {
        const std::string suffix = "/DataType";
        if (name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::string key = name.substr(0, name.size() - suffix.size());
        auto data = entries.find(key + "/Data");
        if (data != entries.end() && (type == kInteger || type == kString) &&
            key.find('/') != std::string::npos) {
            values_[key] = Value{type, data->second};
        }
    }
}

std::string Profile::qualified(const std::string& key) const {
    return application_ + "/" + key;
}

void Profile::writeInteger(const std::string& key, std::int32_t value) {
    values_[qualified(key)] = Value{kInteger, std::to_string(value)};
}

void Profile::writeString(const std::string& key, const std::string& value) {
    values_[qualified(key)] = Value{kString, value};
}

void Profile::removeKey(const std::string& key) {
    values_.erase(qualified(key));
}

bool Profile::contains(const std::string& key) const {
    return values_.count(qualified(key));
}

bool Profile::isInteger(const std::string& key) const {
    auto it = values_.find(qualified(key));
    return it != values_.end() && it->second.type == kInteger;
}

std::int32_t Profile::readInteger(const std::string& key) const {
    auto it = values_.find(qualified(key));
    if (it == values_.end()) {
        throw ProfileError("The profile key " + key + " is missing.");
    }
    std::int32_t value = 0;
    if (it->second.type != kInteger || !ParseInteger(it->second.data, value)) {
        throw ProfileError("The profile key " + key + " does not hold an Integer.");
    }
    return value;
}

std::string Profile::readString(const std::string& key) const {
    auto it = values_.find(qualified(key));
    if (it == values_.end()) {
        throw ProfileError("The profile key " + key + " is missing.");
    }
    return it->second.data;
}

void Profile::commit() {
    std::error_code error;
    std::filesystem::create_directories(path_.parent_path(), error);
    RemoveLeftoverTemporaries(path_);
    const std::filesystem::path temporary =
        path_.string() + ".tmp" + std::to_string(static_cast<long>(::getpid()));
    std::filesystem::remove(temporary, error);
    {
        QFile created(Q(temporary.string())); // an empty profile is an empty file
        if (!created.open(QIODevice::WriteOnly)) {
            throw ProfileError("The profile " + path_.string() + " could not be written.");
        }
    }
    {
        QSettings file(Q(temporary.string()), QSettings::IniFormat);
        for (const auto& [name, value] : values_) {
            const QString group = Q(name);
            file.setValue(group + QStringLiteral("/DataType"), Q(value.type));
            if (value.type == kInteger) {
                std::int32_t number = 0;
                ParseInteger(value.data, number);
                file.setValue(group + QStringLiteral("/Data"), number);
            } else {
                file.setValue(group + QStringLiteral("/Data"), Q(value.data));
            }
        }
        file.sync();
        if (file.status() != QSettings::NoError) {
            std::filesystem::remove(temporary, error);
            throw ProfileError("The profile " + path_.string() + " could not be written.");
        }
    }
    if (!SyncFile(temporary)) {
        std::filesystem::remove(temporary, error);
        throw ProfileError("The profile " + path_.string() + " could not be written.");
    }
    std::filesystem::rename(temporary, path_, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw ProfileError("The profile " + path_.string() +
                           " could not be written: " + error.message());
    }
}

} // namespace platform
