#include "platform/profile.h"

#include <QFile>
#include <QSettings>
#include <QString>

#include <charconv>
#include <cstdlib>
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
    QSettings file(Q(path_.string()), QSettings::IniFormat);
    for (const QString& application : file.childGroups()) {
        file.beginGroup(application);
        for (const QString& key : file.childGroups()) {
            file.beginGroup(key);
            Value value;
            value.type = file.value(QStringLiteral("DataType")).toString().toStdString();
            value.data = file.value(QStringLiteral("Data")).toString().toStdString();
            if (file.contains(QStringLiteral("Data")) &&
                (value.type == kInteger || value.type == kString)) {
                values_[application.toStdString() + "/" + key.toStdString()] = value;
            }
            file.endGroup();
        }
        file.endGroup();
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
