// Errors the command reports to its user: one line on stderr, then an exit
// status (2 for bad arguments or bad input files).
#pragma once

#include <stdexcept>
#include <string>

namespace vesperlanthorn::tool {

inline constexpr int exitBadInput = 2;
inline constexpr int exitFailure = 1;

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

}  // namespace vesperlanthorn::tool
