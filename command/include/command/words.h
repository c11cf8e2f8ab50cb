// Words of the summaries and messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesperlanthorn::tool {

// A count with its noun in agreement: "1 step", "0 steps", "2 steps". The
// plural is the singular plus "s" unless given ("1 fault-free twin").
std::string counted(std::uint64_t n, std::string_view singular, std::string_view plural = {});

// How a user runs this very binary from a shell: its name when the first
// match for that name on PATH is this file, otherwise its absolute path;
// quoted for a POSIX shell where needed.
std::string commandForShell();

// One word for a POSIX shell: as it is when it needs no quoting, otherwise in
// single quotes ("a b" gives 'a b', "it's" gives 'it'\''s').
std::string shellQuoted(std::string_view word);

}  // namespace vesperlanthorn::tool
