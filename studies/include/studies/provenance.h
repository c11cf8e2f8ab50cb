// Where a study's report comes from, as its first lines state it: the
// command and the study's own arguments (not how it was run: no -o,
// --jobs, --shard, --progress), and the files it read with their SHA-256.
// An unsharded run and the merge of its shards state the same. Readers skip
// them ("#" lines before the header); the report pages show them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace vesperlanthorn::studies {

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

// Where a report's lines go: a file, or the module's string.
using LineSink = std::function<void(std::string_view)>;

struct PartHeader;

// "# command vesperlanthorn STUDY ARGS...", "# version V", "# seed S" (for
// a study with a seed), one "# input SHA256 NAME" per input file. The input
// files are read again for their digests unless `p` has them (a merge).
// With a law other than the block, after them: "# law NAME", for a plugin
// "# law_plugin SHA256 PATH", and one "# law_parameter KEY VALUE" each.
void writeProvenance(const LineSink& put, const Provenance& p, std::optional<std::uint64_t> seed);

// The provenance of a merged report: the study's as its options parsed from
// the parts give it, with the input files' digests the parts recorded.
Provenance partsProvenance(Provenance parsed, const PartHeader& first);

// The SHA-256 of a file's bytes, 64 lowercase hex digits.
std::string fileSha256(const std::string& path);

}  // namespace vesperlanthorn::studies
