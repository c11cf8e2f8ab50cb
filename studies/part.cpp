// Parts of a sharded run: the shard line and the writer.
#include "studies/part.h"

#include <unistd.h>

#include <cstdio>

#include "formats/error.h"
#include "formats/number_format.h"
#include "formats/output_file.h"
#include "studies/version.h"

namespace vesperlanthorn::studies {

using formats::OutputFile;
using formats::ToolError;
using formats::formatDouble;

namespace {

// "HOST PID": a merge counts the workers of parts a process ran one after another once.
std::string thisProcess() {
    // The buffer starts zeroed and the call gets one byte less than its size, so a name cut to fit
    // still ends in a null byte. A failed call or an empty name is written as "?".
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return std::string(host[0] != '\0' ? host : "?") + " " + std::to_string(::getpid());
}

}  // namespace

void printShardLine(std::string_view command, Shard shard, ItemRange items, std::uint64_t total,
                    std::string_view unit, unsigned jobs, double seconds, const std::string& part) {
    // When the part itself goes to standard output, this line moves to standard error, or it would
    // land among the part's own lines.
    std::FILE* out = OutputFile::descriptorNamed(part) == 1 ? stderr : stdout;
    const std::string units(unit);
    std::string slice = "no " + units + " of " + std::to_string(total);
    if (items.size() > 0) {
        // The range is half-open, so the last item named is end - 1: [10, 15) of 100 runs prints
        // "5 runs (10 to 14) of 100". An empty range has no last item and keeps the wording above.
        slice = std::to_string(items.size()) + " " + units + (items.size() == 1 ? "" : "s") + " (" +
                std::to_string(items.begin) + " to " + std::to_string(items.end - 1) + ") of " +
                std::to_string(total);
    }
    std::fprintf(out, "vesperlanthorn %.*s: shard %u/%u, %s, %u worker%s, %.2f s\n",
                 static_cast<int>(command.size()), command.data(), shard.index, shard.count,
                 slice.c_str(), jobs, jobs == 1 ? "" : "s", seconds);
    std::fprintf(out, "  part               %s (vesperlanthorn merge joins the parts)\n",
                 part == "-" ? "standard output" : part.c_str());
}

// Picks one target for good: the caller's string, emptied first and needed until finish, or a file
// at the output path. Each later write chooses between them by text_.
PartWriter::PartWriter(const ShardRequest& request, const std::optional<std::string>& output)
    : text_(request.partText), inputs_(request.inputs) {
    if (text_ != nullptr) {
        text_->clear();
        name_ = "the part";
    } else {
        if (!output) throw ToolError("--shard needs -o PART.csv: the part is what merge joins (see vesperlanthorn --help)");
        file_ = std::make_unique<OutputFile>(*output);
        name_ = *output;
    }
}

const std::string& PartWriter::where() const { return name_; }

// Whatever goes through here is hashed; finish writes the seal around it, since a digest cannot
// cover its own text.
void PartWriter::put(std::string_view text) {
    seal_.add(text);
    if (text_ != nullptr) {
        text_->append(text);
    } else {
        file_->write(text);
    }
}

// Must be written before any row. The reader insists on the first line and then the version; the
// key lines after them may come in any order.
void PartWriter::header(const PartHeader& h) {
    std::string s(partFirstLine);
    s += "\n# version " + versionName() + "\n# command " + h.command + "\n# digest " + h.digest + "\n# shard " +
         std::to_string(h.shard.index) + "/" + std::to_string(h.shard.count) + "\n# items " +
         std::to_string(h.items.begin) + " " + std::to_string(h.items.end) + " " +
         std::to_string(h.totalItems) + "\n# jobs " + std::to_string(h.jobs) + "\n# process " +
         thisProcess() + "\n";
    for (const std::string& a : h.arguments) s += "# arg " + a + "\n";
    for (const InputDigest& i : inputs_) s += "# input " + i.sha256 + " " + i.name + "\n";
    for (const auto& [key, value] : h.facts) s += "# fact " + key + " " + value + "\n";
    put(s);
}

void PartWriter::row(std::string_view line) {
    put(line);
    put("\n");
    // The first call must carry the payload's header, as finish takes one off this count.
    ++rows_;
}

void PartWriter::finish(double seconds) {
    // The payload's header is not a row. The seal covers every byte before it.
    put("# end rows " + std::to_string(rows_ - 1) + " seconds " + formatDouble(seconds));
    // Begins with the reader's sealKey, where it cuts the end line, so both sides hash the same
    // bytes: up to the seconds, without the space after them.
    const std::string seal = " sha256 " + seal_.hex() + "\n";
    if (text_ != nullptr) {
        text_->append(seal);
    } else {
        file_->write(seal);
    }
    // The only commit, after the seal: a run that throws earlier does not reach it.
    if (file_) file_->commit();
}

}  // namespace vesperlanthorn::studies
