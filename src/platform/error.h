#pragma once
// Failures of the platform layer. Callers catch PlatformError where a failure is expected
// (a missing profile key, a missing help file) and fall back to defaults.

#include <stdexcept>
#include <string>

namespace platform {

class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const std::string& text) : std::runtime_error(text) {}
};

// A profile key that is missing or holds a value of the wrong kind, or a profile that could
// not be written.
class ProfileError : public PlatformError {
public:
    explicit ProfileError(const std::string& text) : PlatformError(text) {}
};

} // namespace platform
