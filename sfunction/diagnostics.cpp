#include "sfunction/diagnostics.h"

#include <cstring>

namespace vesperlanthorn::diagnostics {
namespace {

// Appends as much of text as fits below the cap; returns the new length.
std::size_t appendCapped(char* buffer, std::size_t length, const char* text) {
    const std::size_t room = reportCap - length;
    const std::size_t size = std::strlen(text);
    const std::size_t taken = size < room ? size : room;
    std::memcpy(buffer + length, text, taken);
    return length + taken;
}

}  // namespace

void reportUnexpectedFunctionCall(SimStruct* s, const char* callbackName) {
    SimStruct* root = rootRecord(s);
    char* buffer = root->modelInfo->errorMessage;
    std::size_t length = 0;
    length = appendCapped(buffer, length, unexpectedCallHead);
    length = appendCapped(buffer, length, callbackName);
    length = appendCapped(buffer, length, unexpectedCallTail);
    // The terminator is copied when the report fits; a report cut at the
    // cap keeps the buffer's last byte as its end.
    if (length < reportCap) buffer[length] = '\0';
    setErrorStatus(root, buffer);
}

}  // namespace vesperlanthorn::diagnostics
