/*
 * Renders the "#" lines that tell how a result came about. writeProvenance gathers the whole block
 * in one string and hands it to the sink in a single call, so an input that cannot be read throws
 * before anything is put out. Input digests come ready in p.inputs, or fileSha256 computes them
 * from the paths at that moment.
 */
#include "studies/provenance.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "formats/csv.h"
#include "formats/error.h"
#include "formats/number_format.h"
#include "studies/part.h"
#include "studies/sha256.h"
#include "studies/version.h"
#include "studies/words.h"

namespace vesperlanthorn::studies {

using formats::ToolError;
using formats::formatDouble;
using formats::openInputFile;

std::string fileSha256(const std::string& path) {
    const std::unique_ptr<std::ifstream> in = openInputFile(path, "input file");
    Sha256 sha;
    char buffer[65536];
    // A short last read fails the stream yet leaves its bytes in gcount(), so the second test
    // keeps the tail: 70000 bytes take two passes, 65536 and 4464.
    while (in->read(buffer, sizeof buffer) || in->gcount() > 0) {
        sha.add(std::string_view(buffer, static_cast<std::size_t>(in->gcount())));
    }
    if (in->bad()) throw ToolError(path + ": cannot read the file");
    return sha.hex();
}

void writeProvenance(const LineSink& put, const Provenance& p, std::optional<std::uint64_t> seed) {
    std::string s = "# command vesperlanthorn " + p.command;
    for (const std::string& a : p.arguments) s += " " + shellQuoted(a);
    s += "\n# version " + versionName() + "\n";
    if (seed) s += "# seed " + std::to_string(*seed) + "\n";
    if (p.inputs) {
        for (const InputDigest& i : *p.inputs) s += "# input " + i.sha256 + " " + i.name + "\n";
    } else {
        for (const std::optional<std::string>& path : p.inputPaths) {
            if (!path) continue;
            if (*path == "-") {
                s += "# input - (standard input, not kept)\n";
                continue;
            }
            s += "# input " + fileSha256(*path) + " " + *path + "\n";
        }
    }
    if (p.law) {
        s += "# law " + p.law->name + "\n";
        if (p.law->plugin) s += "# law_plugin " + p.law->plugin->sha256 + " " + p.law->plugin->name + "\n";
        for (const auto& [key, value] : p.law->parameters) {
            s += "# law_parameter " + key + " " + formatDouble(value) + "\n";
        }
    }
    put(s);
}

// Once inputs is set, writeProvenance prints those digests and opens no input path.
Provenance partsProvenance(Provenance parsed, const PartHeader& first) {
    parsed.inputs = first.inputs;
    return parsed;
}

}  // namespace vesperlanthorn::studies
