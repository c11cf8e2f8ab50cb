// Where a study's report comes from, as its first lines state it: the
// command and the study's own arguments (not how it was run: no -o,
// --jobs, --shard, --progress), and the files it read with their SHA-256.
// An unsharded run and the merge of its shards state the same.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesperlanthorn::tool {

struct InputDigest {
    std::string name;    // as given on the command line
    std::string sha256;  // of its bytes, 64 lowercase hex digits
};

// The law a closed-loop study flew when it was not the block: its name,
// the plugin it came from (the digest of the file and its path as loaded),
// and every parameter with the value it flew with, in the law's order.
struct LawProvenance {
    std::string name;
    std::optional<InputDigest> plugin;
    std::vector<std::pair<std::string, double>> parameters;
};

struct Provenance {
    std::string command;                 // "campaign", "sweep", "upset"
    std::vector<std::string> arguments;  // the study's own, in the order given
    // The files the study reads, hashed when the report is written; a merge
    // has their digests from the parts instead.
    std::vector<std::optional<std::string>> inputPaths;
    std::optional<std::vector<InputDigest>> inputs;
    std::optional<LawProvenance> law;
};

}  // namespace vesperlanthorn::tool
