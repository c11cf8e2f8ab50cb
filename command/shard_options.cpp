// The request of a sharded or checkpointed study: --shard I/N, --checkpoint
// DIR and --resume DIR read, and the digest of what a study's results
// depend on.
#include "command/shard_options.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "harness/csv.h"
#include "harness/error.h"

namespace vesperlanthorn::tool {
namespace {

// FNV-1a, 64 bits: a check that parts belong together, not a seal.
class Digest {
public:
    // The hash runs on across calls, so adding "ab" equals adding "a" and then "b". The cast to
    // unsigned char keeps a byte from 0x80 up from being sign-extended, which would flip the high
    // bits and give another digest where char is signed.
    void add(std::string_view bytes) {
        for (const char c : bytes) {
            hash_ ^= static_cast<unsigned char>(c);
            hash_ *= 0x100000001b3ull;
        }
    }
    // A field: its length first, so that no two lists of fields run together.
    void field(std::string_view bytes) {
        // The fields "ab", "c" are hashed as "2:ab1:c" and the fields "a", "bc" as "1:a2:bc";
        // without the lengths both would be "abc".
        add(std::to_string(bytes.size()) + ":");
        add(bytes);
    }
    // The text has a fixed width: 16 digits with leading zeros, and one more char for the
    // terminator.
    std::string hex() const {
        char text[17];
        std::snprintf(text, sizeof text, "%016" PRIx64, hash_);
        return text;
    }

private:
    // The offset basis of 64-bit FNV, and so the digest when nothing was added.
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// What does not change a study's results: how it is run and shown.
bool leftOut(std::string_view name) {
    // An option named here goes into neither the digest nor the request's arguments, so shards run
    // with other worker counts or output names still match. An option that does change the results
    // must stay off this list. --examples needs no entry, as requestShard refuses it first.
    return name == "--shard" || name == "--checkpoint" || name == "--resume" || name == "--jobs" || name == "-o" || name == "--progress" || name == "--quiet";
}

}  // namespace

// The dereference at the end relies on usageError not returning.
Shard shardOption(const std::string& text) {
    const std::optional<Shard> shard = parseShard(text);
    if (!shard) {
        usageError("--shard: expected I/N with 1 <= I <= N <= 1000000 (shard I of N), found " +
                   quoted(text));
    }
    return *shard;
}

// Walks the arguments once and keeps them in two forms: as given in request.arguments, and as
// pairs that are sorted and hashed, so that the order of different options does not change the
// digest. The contents of the input files are hashed after them. `option` is just the name that
// error messages show.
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
        // A lone "-" counts as a positional argument.
        const bool isOption = name.size() > 1 && name[0] == '-';
        const Option* found = nullptr;
        if (isOption) {
            // For "--runs=3" the pair is ("--runs", "3"), the same as for "--runs 3". `found`
            // stays null in this form, so one argument is taken and not two.
            if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
            } else {
                for (const Option& o : options) {
                    if (o.name == name) found = &o;
                }
                // An option that needs a value but comes last keeps an empty one, instead of
                // reading past the end.
                if (found && found->takesValue && i + 1 < args.size()) value = args[i + 1];
            }
        } else {
            // A positional argument has the empty name, which sorts before the options.
            value = std::move(name);
            name.clear();
        }
        const std::size_t taken = found && found->takesValue ? 2 : 1;
        if (!leftOut(name)) {
            for (std::size_t k = 0; k < taken && i + k < args.size(); ++k) {
                // A part holds each argument on a line of its own, as in "# arg 12", so a line end
                // inside one would break the header.
                if (args[i + k].find_first_of("\n\r") != std::string::npos) {
                    usageError(opt + ": an argument holds a line end: " + quoted(args[i + k]));
                }
                request.arguments.push_back(args[i + k]);
            }
            pairs.emplace_back(name, value);
        }
        // The loop's own ++i accounts for the other argument: an option with its value moves i on
        // by two.
        i += taken - 1;
    }
    // Stable, so that an option given twice, or several positional arguments, keep their order
    // among themselves, where the order may matter.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Digest digest;
    digest.field(request.command);
    for (const auto& [name, value] : pairs) {
        digest.field(name);
        digest.field(value);
    }
    // Hashing the bytes as well as the name tells apart two runs whose file was changed in between
    // under the same name.
    for (const std::optional<std::string>& path : inputs) {
        if (!path) continue;
        if (*path == "-") {
            usageError(opt + ": the input cannot be standard input (every " +
                       (opt == "--shard" ? "shard" : "slice") + " must read the same file); give a file name");
        }
        const std::unique_ptr<std::ifstream> in = openInputFile(*path, "input file");
        const std::string bytes{std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>()};
        // The iterators stop at a read error just as at the end of the file, so bad() is what
        // keeps a half-read file from being hashed as a whole one.
        if (in->bad()) throw ToolError(*path + ": cannot read the file");
        digest.field(bytes);
    }
    request.digest = digest.hex();
    return request;
}

// An already set `checkpoint` covers both mistakes: the same option twice, and one of each.
void checkpointOption(std::optional<Checkpoint>& checkpoint, const std::string& value, bool resume) {
    const char* name = resume ? "--resume" : "--checkpoint";
    if (checkpoint) usageError(std::string(name) + ": give one of --checkpoint DIR and --resume DIR, once");
    if (value.empty() || value == "-") usageError(std::string(name) + ": expected a directory, found " + quoted(value));
    checkpoint = Checkpoint{value, resume};
}

// Without a shard or a checkpoint, *request is left as it was. A checkpointed run has no --shard,
// so it takes the default Shard{}, and the option that asked for it is the one named in errors.
void requestShard(std::optional<ShardRequest>* request, std::string command,
                  const std::optional<Shard>& shard, const std::optional<Checkpoint>& checkpoint,
                  bool examples,
                  const std::vector<std::string>& args, const std::vector<Option>& options,
                  const std::vector<std::optional<std::string>>& inputs) {
    if (!shard && !checkpoint) return;
    if (shard && checkpoint) {
        usageError(std::string(checkpoint->resume ? "--resume" : "--checkpoint") +
                   " cannot be given with --shard: a shard is one slice already (run it again "
                   "when it is interrupted)");
    }
    if (examples) usageError(shard ? examplesNotWithShards : examplesNotWithCheckpoint);
    // With a null request the options have been checked by now, but no input file is opened or
    // hashed.
    if (!request) return;
    *request = shardRequest(std::move(command), shard.value_or(Shard{}), args, options, inputs,
                            shard ? "--shard" : checkpoint->resume ? "--resume" : "--checkpoint");
    (*request)->checkpoint = checkpoint;
}

}  // namespace vesperlanthorn::tool
