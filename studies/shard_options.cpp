// The request of a sharded or checkpointed study: --shard I/N, --checkpoint
// DIR and --resume DIR read, and the digest of what a study's results
// depend on.
#include "studies/shard_options.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "formats/csv.h"
#include "formats/error.h"

namespace vesperlanthorn::studies {

using formats::InUsage;
using formats::Option;
using formats::ToolError;
using formats::findOption;
using formats::openInputFile;
using formats::quoted;
using formats::usageError;

namespace {

// FNV-1a, 64 bits: a check that parts belong together, not a seal.
class Digest {
public:
    void add(std::string_view bytes) {
        for (const char c : bytes) {
            // The cast keeps a char of 0x80 or more from being sign-extended into the upper bits
            // where char is signed. The product below wraps modulo 2^64, as FNV-1a needs.
            hash_ ^= static_cast<unsigned char>(c);
            hash_ *= 0x100000001b3ull;
        }
    }
    // A field: its length first, so that no two lists of fields run together.
    void field(std::string_view bytes) {
        // The fields "ab", "c" go in as 2:ab1:c and "a", "bc" as 1:a2:bc; without the lengths both
        // would be abc.
        add(std::to_string(bytes.size()) + ":");
        add(bytes);
    }
    std::string hex() const {
        // 16 digits and the terminating zero; leading zeros are kept, so the text has a fixed
        // width.
        char text[17];
        std::snprintf(text, sizeof text, "%016" PRIx64, hash_);
        return text;
    }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

void checkpointValue(std::optional<Checkpoint>& checkpoint, const std::string& value, bool resume) {
    const char* name = resume ? "--resume" : "--checkpoint";
    // Both options write the same optional, so a value already there means that either of them
    // came before, be it the same one or the other.
    if (checkpoint) usageError(std::string(name) + ": give one of --checkpoint DIR and --resume DIR, once");
    if (value.empty() || value == "-") usageError(std::string(name) + ": expected a directory, found " + quoted(value));
    checkpoint = Checkpoint{value, resume};
}

// The study's own arguments in a canonical order: `args` without the
// left-out options and their values, the input first, then the options
// stably sorted by name, each `--name=value` as `--name value`. The same
// study gives the same line however its options were ordered (the command
// line, the Python module, a merge of its parts).
std::vector<std::string> studyArguments(const std::vector<std::string>& args, const std::vector<Option>& options) {
    // Each entry is a sort key and the words that go with it. A positional argument has an empty
    // key, which sorts before any option name.
    std::vector<std::pair<std::string, std::vector<std::string>>> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::vector<std::string> words{args[i]};
        const Option* found = nullptr;
        // A lone "-" is a positional argument, hence the length test.
        if (name.size() > 1 && name[0] == '-') {
            const std::size_t eq = name.find('=');
            const bool inlineValue = name.starts_with("--") && eq != std::string::npos;
            if (inlineValue) {
                // Split at the first "=", so a value may hold more of them: --a=b=c gives --a and
                // b=c. The words must be cut out before name is shortened below.
                words = {name.substr(0, eq), name.substr(eq + 1)};
                name.resize(eq);
            }
            found = findOption(options, name);
            // An old spelling counts as the name it stands for.
            if (found) {
                name = found->name;
                words[0] = name;
            }
            // The next word is taken as the value whatever it looks like, even with a leading
            // dash. Moving i on keeps it from being read again as an argument of its own.
            if (!inlineValue && found && found->takesValue() && i + 1 < args.size()) words.push_back(args[++i]);
        } else {
            name.clear();
        }
        // Where the reproducers go is not where the report comes from either.
        if ((found == nullptr || found->identity) && name != "--examples") given.emplace_back(name, std::move(words));
    }
    // Has to be stable: positional arguments share the empty key, and a repeated option shares its
    // name, and both must keep the order in which they were given.
    std::stable_sort(given.begin(), given.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> kept;
    for (auto& [name, words] : given) kept.insert(kept.end(), words.begin(), words.end());
    return kept;
}

}  // namespace

// The returned option holds a reference to shard, which must outlive it. With identity false,
// --shard stays out of the request's arguments and digest, so that all shards of one study get the
// same digest.
Option shardOption(std::optional<Shard>& shard, std::string_view items) {
    return {.name = "--shard",
            .value = "I/N",
            .help = "only the I-th of N contiguous slices of " + std::string(items) +
                    ", into the part -o PART.csv; vesperlanthorn merge joins the parts into this "
                    "command's report and summary (not with --examples).",
            .apply =
                [&shard](const std::string& text) {
                    // Replaces any earlier value, where checkpointValue refuses a second one.
                    shard = parseShard(text);
                    if (!shard) {
                        usageError("--shard: expected I/N with 1 <= I <= N <= 1000000 (shard I of N), found " +
                                   quoted(text));
                    }
                },
            .identity = false};
}

// Both options keep a reference to checkpoint, which must outlive them. Neither counts towards the
// identity, so a --resume run gets the digest of the --checkpoint run it continues.
std::vector<Option> checkpointOptions(std::optional<Checkpoint>& checkpoint) {
    return {
        {.name = "--checkpoint",
         .value = "DIR",
         .help = "run the study here in slices of its items (64, or\n"
                 "fewer so that each has one for every worker), each\n"
                 "finished slice's part kept in DIR (new or empty), then\n"
                 "the report and summary of the plain run; Ctrl-C loses\n"
                 "only the slice in flight (not with --shard or\n"
                 "--examples).",
         .apply = [&checkpoint](const std::string& v) { checkpointValue(checkpoint, v, false); },
         .usage = InUsage::orNext,
         .identity = false},
        {.name = "--resume",
         .value = "DIR",
         .help = "finish the study begun with --checkpoint DIR, given\n"
                 "the same command, options and input files (anything\n"
                 "else: status 2): runs only the slices whose part is\n"
                 "missing or damaged, then writes the same report.",
         .apply = [&checkpoint](const std::string& v) { checkpointValue(checkpoint, v, true); },
         .identity = false},
    };
}

// Builds two views of the same arguments. request.arguments keeps the words as typed and in their
// order, less the options without identity; the digest covers the command, the sorted (name,
// value) pairs and the contents of the inputs. Unlike studyArguments, it does not drop --examples
// by name; requestShard refuses examples before it calls this.
ShardRequest shardRequest(std::string command, Shard shard, const std::vector<std::string>& args,
                          const std::vector<Option>& options,
                          const std::vector<std::optional<std::string>>& inputs,
                          std::string_view option) {
    const std::string opt(option);
    ShardRequest request;
    request.command = std::move(command);
    request.shard = shard;
    // The options as (name, value) pairs, as parseArguments reads them.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        const bool isOption = name.size() > 1 && name[0] == '-';
        const Option* found = nullptr;
        // How many words of args this entry uses, so that an option and its separate value are
        // kept or left out together.
        std::size_t taken = 1;
        if (isOption) {
            const std::size_t eq = name.find('=');
            const bool inlineValue = name.starts_with("--") && eq != std::string::npos;
            if (inlineValue) {
                value = name.substr(eq + 1);
                name.resize(eq);
            }
            found = findOption(options, name);
            // An old spelling counts as the name it stands for.
            if (found) name = found->name;
            // Both --a=b and --a b end as the pair (--a, b) and so give one digest, though
            // request.arguments keeps the spelling.
            if (!inlineValue && found && found->takesValue()) {
                taken = 2;
                if (i + 1 < args.size()) value = args[i + 1];
            }
        } else {
            value = std::move(name);
            name.clear();
        }
        if (found == nullptr || found->identity) {
            // The second bound matters when an option that takes a value is the last word: taken
            // is 2, but one word is left.
            for (std::size_t k = 0; k < taken && i + k < args.size(); ++k) {
                if (args[i + k].find_first_of("\n\r") != std::string::npos) {
                    usageError(opt + ": an argument holds a line end: " + quoted(args[i + k]));
                }
                request.arguments.push_back(args[i + k]);
            }
            pairs.emplace_back(name, value);
        }
        i += taken - 1;
    }
    // Makes the digest independent of the order of different options: --b 1 --a 2 and --a 2 --b 1
    // give the same pairs. Repeats of one option keep their order, so swapping their values does
    // change the digest.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Digest digest;
    digest.field(request.command);
    for (const auto& [name, value] : pairs) {
        digest.field(name);
        digest.field(value);
    }
    for (const std::optional<std::string>& path : inputs) {
        // An input that was not given adds nothing to the digest, not even an empty field.
        if (!path) continue;
        if (*path == "-") {
            usageError(opt + ": the input cannot be standard input (every " +
                       (opt == "--shard" ? "shard" : "slice") + " must read the same file); give a file name");
        }
        const std::unique_ptr<std::ifstream> in = openInputFile(*path, "input file");
        // Read once and whole, so that the digest and the SHA-256 below describe the same bytes;
        // the file must fit in memory.
        const std::string bytes{std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>()};
        if (in->bad()) throw ToolError(*path + ": cannot read the file");
        // The contents count, not just the name among the arguments, so a file edited under the
        // same name gives another digest.
        digest.field(bytes);
        Sha256 sha;
        sha.add(bytes);
        request.inputs.push_back({*path, sha.hex()});
    }
    request.digest = digest.hex();
    return request;
}


// Returns the provenance in each case that is not refused, and fills *request when a shard or a
// checkpoint was asked for and request is not null. With a checkpoint alone, the request carries a
// default Shard.
Provenance requestShard(std::optional<ShardRequest>* request, std::string command,
                        const std::optional<Shard>& shard, const std::optional<Checkpoint>& checkpoint,
                        bool examples,
                        const std::vector<std::string>& args, const std::vector<Option>& options,
                        const std::vector<std::optional<std::string>>& inputs) {
    // command is copied here because it is moved into shardRequest further down.
    Provenance provenance{command, studyArguments(args, options), inputs, std::nullopt, std::nullopt};
    // A plain run ends here, before any input file is opened.
    if (!shard && !checkpoint) return provenance;
    if (shard && checkpoint) {
        usageError(std::string(checkpoint->resume ? "--resume" : "--checkpoint") +
                   " cannot be given with --shard: a shard is one slice already (run it again "
                   "when it is interrupted)");
    }
    if (examples) usageError(shard ? examplesNotWithShards : examplesNotWithCheckpoint);
    // A null request still gets the checks above, but no input is read and no digest made.
    if (!request) return provenance;
    *request = shardRequest(std::move(command), shard.value_or(Shard{}), args, options, inputs,
                            shard ? "--shard" : checkpoint->resume ? "--resume" : "--checkpoint");
    (*request)->checkpoint = checkpoint;
    return provenance;
}

}  // namespace vesperlanthorn::studies
