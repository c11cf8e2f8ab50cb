#include "formats/error.h"

#include <cstring>

namespace vesperlanthorn::formats {
namespace {

// strerror_r comes in two forms: GNU's returns the text (which may not be in
// the buffer), POSIX's returns 0 and fills the buffer.
[[maybe_unused]] const char* textOf(const char* returned, const char*) { return returned; }
[[maybe_unused]] const char* textOf(int returned, const char* buffer) {
    return returned == 0 ? buffer : nullptr;
}

}  // namespace

std::string systemErrorText(int error) {
    char buffer[256] = {};
    const char* text = textOf(::strerror_r(error, buffer, sizeof buffer), buffer);
    return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}

}  // namespace vesperlanthorn::formats
