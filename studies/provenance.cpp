#include "studies/provenance.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "harness/csv.h"
#include "harness/error.h"
#include "studies/part.h"
#include "studies/sha256.h"
#include "studies/version.h"
#include "studies/words.h"

namespace vesperlanthorn::tool {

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
            const std::unique_ptr<std::ifstream> in = openInputFile(*path, "input file");
            Sha256 sha;
            char buffer[65536];
            while (in->read(buffer, sizeof buffer) || in->gcount() > 0) {
                sha.add(std::string_view(buffer, static_cast<std::size_t>(in->gcount())));
            }
            if (in->bad()) throw ToolError(*path + ": cannot read the file");
            s += "# input " + sha.hex() + " " + *path + "\n";
        }
    }
    put(s);
}

Provenance partsProvenance(Provenance parsed, const PartHeader& first) {
    parsed.inputs = first.inputs;
    return parsed;
}

}  // namespace vesperlanthorn::tool
