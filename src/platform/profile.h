#pragma once
// The profile: the program's persistent settings, kept as named keys under a profile and an
// application, each key an Integer or a String, in one INI file:
//
//   [Vivadezi]                 <- the application
//   SMTPButton\DataType=Integer
//   SMTPButton\Data=1
//   serverStr\DataType=String
//   serverStr\Data=mail.example.org
//
// A Profile reads the whole file when it is made and works on that copy; commit() writes the
// copy back as a whole (to a temporary file renamed over the profile), so a save is whole or
// not at all. Reading a missing key, or an Integer key that holds something else, throws
// ProfileError. Each thread makes its own Profile.

#include "platform/error.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace platform {

class Profile {
public:
    // The program's profile: $XDG_CONFIG_HOME/vivadezi/profile.ini (~/.config/... by default).
    static std::filesystem::path defaultPath();

    // Opens the profile file at `path` (a missing file is an empty profile). The default
    // application is "Vivadezi".
    explicit Profile(std::filesystem::path path = defaultPath());

    const std::filesystem::path& path() const { return path_; }
    void setDefaultApplication(const std::string& application) { application_ = application; }
    const std::string& defaultApplication() const { return application_; }

    // Creates or replaces a key (in this copy; commit() writes it).
    void writeInteger(const std::string& key, std::int32_t value);
    void writeString(const std::string& key, const std::string& value);
    void removeKey(const std::string& key);

    // The value of an Integer key; throws ProfileError when the key is missing or is not an
    // Integer holding a 32-bit number.
    std::int32_t readInteger(const std::string& key) const;
    // The value of a key as text: a String as it is, an Integer in decimal; throws
    // ProfileError when the key is missing.
    std::string readString(const std::string& key) const;
    bool contains(const std::string& key) const;
    // Whether the key is there and is an Integer, or a String.
    bool isInteger(const std::string& key) const;

    // Writes the whole profile to its file; throws ProfileError when that fails, leaving the
    // file as it was. Removes first the temporary files that saves of processes that have ended
    // (killed while they saved) left beside it.
    void commit();

private:
    struct Value {
        std::string type; // "Integer" or "String"
        std::string data;
    };
    std::string qualified(const std::string& key) const;

    std::filesystem::path path_;
    std::string application_ = "Vivadezi";
    // Keyed by "application/key".
    std::map<std::string, Value> values_;
};

} // namespace platform
