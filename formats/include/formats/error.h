// Errors the command reports to its user: one line on stderr, then an exit
// status (2 for bad arguments or bad input files).
#pragma once

#include <stdexcept>
#include <string>

namespace vesperlanthorn::formats {

inline constexpr int exitBadInput = 2;
inline constexpr int exitFailure = 1;
// A flight that ran to its end but missed its mission's bounds: a verdict,
// not an error, so that scripts can tell it from a fault of the tool.
inline constexpr int exitMissionFailed = 3;

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message, int exitStatus = exitBadInput)
        : std::runtime_error(message), exitStatus_(exitStatus) {}
    int exitStatus() const { return exitStatus_; }

private:
    int exitStatus_;
};

// A field quoted for an error message, shortened when it is long, a NUL
// shown as \0.
std::string quoted(std::string_view text);

// The system's text for an errno value ("No space left on device"); unlike
// std::strerror, safe beside other threads (readers and writers run in
// their own).
std::string systemErrorText(int error);

}  // namespace vesperlanthorn::formats
