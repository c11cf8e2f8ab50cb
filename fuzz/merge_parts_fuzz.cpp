// The merge on any parts: an input is a flag byte, then the texts of up to 8
// parts separated by NUL bytes. With bit 0 of the flag set, each part first
// gets this program's version and a fresh seal (as a forger who knows the
// format would), so that changed rows reach the merge's own checks instead
// of stopping at the seal. Whatever the parts, the merge writes the report
// or refuses them with status 2 and a message that names a part or the set;
// a merged campaign has one row per run of the study after its
// provenance lines; nothing is sized by a
// count a part states (the fuzzer's malloc limit).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "studies/study_registry.h"
#include "studies/merge.h"
#include "studies/part.h"
#include "studies/sha256.h"
#include "studies/version.h"
#include "formats/error.h"

namespace {

using vesperlanthorn::formats::ToolError;
using vesperlanthorn::formats::exitBadInput;
using vesperlanthorn::studies::PartReader;
using vesperlanthorn::studies::Sha256;
using vesperlanthorn::studies::commandStudies;
using vesperlanthorn::studies::mergePartTexts;
using vesperlanthorn::studies::versionName;

// The part with the current version line and its seal made to fit.
std::string current(std::string part) {
    const std::size_t first = part.find('\n');
    if (first != std::string::npos && part.compare(first + 1, 10, "# version ") == 0) {
        const std::size_t end = part.find('\n', first + 1);
        part.replace(first + 1, (end == std::string::npos ? part.size() : end) - first - 1,
                     "# version " + versionName());
    }
    const std::size_t at = part.rfind(" sha256 ");
    if (at == std::string::npos || part.find('\n', at) == std::string::npos) return part;
    Sha256 seal;
    seal.add(std::string_view(part).substr(0, at));
    return part.substr(0, at) + " sha256 " + seal.hex() + part.substr(part.find('\n', at));
}

bool namesAPartOrTheSet(const std::string& message, std::size_t parts) {
    if (message.rfind("merge: ", 0) == 0) return true;
    for (std::size_t i = 1; i <= parts; ++i) {
        const std::string name = "part " + std::to_string(i);
        if (message.rfind(name + ":", 0) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool forge = (data[0] & 1) != 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> parts;
    for (std::size_t at = 0; parts.size() < 8;) {
        const std::size_t nul = input.find('\0', at);
        parts.push_back(input.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
        if (nul == std::string::npos) break;
        at = nul + 1;
    }
    if (forge) {
        for (std::string& p : parts) p = current(p);
    }
    static std::FILE* const summary = std::fopen("/dev/null", "w");
    try {
        const std::string report = mergePartTexts(commandStudies(), parts, summary);
        if (report.empty() || report.back() != '\n') std::abort();
        // Merged: the first part reads, and a campaign's report holds its runs.
        PartReader first(std::make_unique<std::istringstream>(parts.front()), "part 1");
        if (first.header().command == "campaign") {
            // Its provenance lines ("# ...") come before the header.
            std::size_t body = 0;
            while (report.compare(body, 2, "# ") == 0) body = report.find('\n', body) + 1;
            std::uint64_t lines = 0;
            for (std::size_t i = body; i < report.size(); ++i) lines += report[i] == '\n' ? 1 : 0;
            if (lines != first.header().totalItems + 1) std::abort();
        }
    } catch (const ToolError& e) {
        if (e.exitStatus() != exitBadInput || !namesAPartOrTheSet(e.what(), parts.size())) {
            std::fprintf(stderr, "refused without naming a part, or not with status 2: %s\n", e.what());
            std::abort();
        }
    }
    return 0;
}
