// Where a study's report comes from, as its first lines state it: the
// command and the study's own arguments (not how it was run: no -o,
// --jobs, --shard, --progress), and the files it read with their SHA-256.
// An unsharded run and the merge of its shards state the same.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vesperlanthorn::tool {

struct InputDigest {
    std::string name;    // as given on the command line
    std::string sha256;  // of its bytes, 64 lowercase hex digits
};

struct Provenance {
    std::string command;                 // "campaign", "sweep", "upset"
    std::vector<std::string> arguments;  // the study's own, in the order given
    // The files the study reads, hashed when the report is written; a merge
    // has their digests from the parts instead.
    std::vector<std::optional<std::string>> inputPaths;
    std::optional<std::vector<InputDigest>> inputs;
};

}  // namespace vesperlanthorn::tool
