// The first lines of every study's report: where it comes from. Readers
// skip them ("#" lines before the header); the report pages show them.
#pragma once

#include <cstdint>
#include <optional>

#include "command/part.h"
#include "studies/provenance.h"

namespace vesperlanthorn::tool {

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

}  // namespace vesperlanthorn::tool
