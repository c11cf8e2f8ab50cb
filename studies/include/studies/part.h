// Parts: what `--shard I/N` writes instead of a report, and what `merge`
// joins into the report of the unsharded run (docs/formats.md,
// "Parts of a sharded run").
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/output_file.h"
#include "studies/provenance.h"
#include "studies/sha256.h"
#include "studies/shard.h"

namespace vesperlanthorn::studies {

// The format's version: a part of another is refused (parts are transient:
// run the shards again).
inline constexpr std::string_view partFirstLine = "# vesperlanthorn part 2";

// --checkpoint DIR or --resume DIR: the whole study run here in slices,
// each slice's part kept in DIR as it completes (checkpoint.cpp).
struct Checkpoint {
    std::string directory;
    bool resume = false;
};

// A sharded run, as its subcommand parsed it.
struct ShardRequest {
    std::string command;                 // "campaign", "sweep", "upset"
    Shard shard;
    std::vector<std::string> arguments;  // the study's own: no option outside the identity (--shard, --jobs, -o, ...)
    std::string digest;                  // of the command, its options and its input files
    std::vector<InputDigest> inputs;     // each input file, for the merged report's provenance
    // Set: the part goes into this string instead of -o, and the shard runs
    // in this process with no forked workers and prints nothing (a caller
    // that runs one shard at a time in a process of its own).
    std::string* partText = nullptr;
    bool inProcess() const { return partText != nullptr; }
    // Set: not one shard but the study in slices (shard unused); a slice
    // prints no shard line.
    std::optional<Checkpoint> checkpoint;
    bool silent = false;
};

// The line a shard prints instead of the summary: what it ran and where the
// part went (to standard error when the part went to standard output).
void printShardLine(std::string_view command, Shard shard, ItemRange items, std::uint64_t total,
                    std::string_view unit, unsigned jobs, double seconds, const std::string& part);

// What a part holds besides its rows: "# key value" lines.
struct PartHeader {
    std::string command;
    std::string digest;
    Shard shard;
    ItemRange items;
    std::uint64_t totalItems = 0;
    unsigned jobs = 1;
    std::string process;  // "HOST PID" of the process that ran the shard
    std::vector<std::string> arguments;
    std::map<std::string, std::string> facts;  // what the summary needs of the inputs
    std::vector<InputDigest> inputs;            // the input files, for the merged report
};

// Writes a part: the header, the rows (the first the payload's header), the
// end line with the row count and the seconds. To -o's file or, for the
// module, to a string; nothing is left when the run fails first.
class PartWriter {
public:
    PartWriter(const ShardRequest& request, const std::optional<std::string>& output);
    void header(const PartHeader& header);
    void row(std::string_view line);
    void finish(double seconds);
    const std::string& where() const;

private:
    void put(std::string_view text);
    std::unique_ptr<formats::OutputFile> file_;
    std::string* text_ = nullptr;
    std::string name_;
    std::uint64_t rows_ = 0;
    Sha256 seal_;
    std::vector<InputDigest> inputs_;
};

// One part read and checked: its header, then its rows one at a time.
class PartReader {
public:
    PartReader(std::unique_ptr<std::istream> in, std::string name);
    ~PartReader();
    const PartHeader& header() const { return header_; }
    const std::string& name() const { return name_; }
    double seconds() const { return seconds_; }
    const std::string& payloadHeader() const { return payloadHeader_; }
    // The rows after the payload's header, as its end line counts them.
    std::uint64_t rows() const { return rows_; }
    // "PART:LINE" of the end line and of the items line, for messages
    // about what they count; of a fact, or the part's name when it has none.
    const std::string& endWhere() const { return endWhere_; }
    const std::string& itemsWhere() const { return itemsWhere_; }
    std::string factWhere(const std::string& key) const;
    // The rows after the payload's header, from the start each time rewind()
    // is called; false after the last.
    void rewind();
    bool next(std::string_view& row, std::string& where);

private:
    struct Lines;
    struct KeysSeen {
        bool shard = false;
        bool items = false;
    };
    void readHeader();
    void readFormatLine();
    void readVersionLine();
    // The "# key value" lines; returns the payload's header, the line after them.
    std::string_view readKeyLines();
    void readKeyLine(std::string_view line, const std::string& where, KeysSeen& seen);
    // The rows up to the end line, which it returns.
    std::string_view countRows(std::uint64_t& rows);
    void readEndLine(std::string_view line, std::uint64_t rows);
    void checkNothingAfterEnd();
    std::unique_ptr<std::istream> in_;
    std::string name_;
    std::unique_ptr<Lines> lines_;
    PartHeader header_;
    std::string payloadHeader_;
    std::uint64_t rows_ = 0;
    double seconds_ = 0.0;
    std::string seal_;  // the end line's sha256
    std::string endWhere_;
    std::string itemsWhere_;
    std::map<std::string, std::string> factsWhere_;
};

// The parts of one run, put in shard order: one command and digest, one N,
// every shard from 1 to N once, each over its own slice, none truncated.
// Anything else is a ToolError (exit status 2) saying which parts and why.
void checkPartsFitTogether(std::vector<std::unique_ptr<PartReader>>& parts);

// A part's fact, or a ToolError naming the part when it lacks it.
const std::string& partFact(const PartReader& part, const std::string& key);


}  // namespace vesperlanthorn::studies
