// Parts read back and checked against each other before a merge.
#include <algorithm>
#include <cmath>

#include "studies/part.h"
#include "studies/version.h"
#include "formats/csv.h"
#include "formats/error.h"
#include "formats/number_format.h"

namespace vesperlanthorn::studies {

using formats::CsvLineReader;
using formats::ToolError;
using formats::parseDouble;
using formats::parseUint64;
using formats::quoted;
using formats::splitFields;

// The state of one pass over the stream. rewind builds a new one instead of resetting it, so the
// line count, the rows left and the hash start afresh together.
struct PartReader::Lines {
    Lines(std::istream& in, const std::string& name) : reader(in, name) {}
    CsvLineReader reader;
    std::uint64_t headerLines = 0;  // the "# ..." lines and the payload's header
    std::uint64_t left = 0;          // rows still to read
    Sha256 seal;                     // of the lines read so far, each with an LF
    // The LF is put back because the reader's lines come without it, while PartWriter hashed it
    // with each line.
    void sealed(std::string_view line) {
        seal.add(line);
        seal.add("\n");
    }
};

namespace {

[[noreturn]] void truncated(const std::string& name, const std::string& why) {
    throw ToolError(name + ": the part is truncated or damaged: " + why);
}

std::uint64_t number(std::string_view text, const std::string& where) {
    const std::optional<std::uint64_t> v = parseUint64(text);
    if (!v) throw ToolError(where + ": expected a whole number, found " + quoted(text));
    return *v;
}

constexpr std::string_view versionKey = "# version ";
constexpr std::string_view sealKey = " sha256 ";

// What the end line's seal covers of the line itself: all before " sha256 ".
std::string_view sealedPart(std::string_view endLine) {
    // For "# end rows 3 seconds 0.5 sha256 HEX" this gives "# end rows 3 seconds 0.5", the last
    // piece that PartWriter::finish hashed before it took the digest.
    const std::size_t at = endLine.rfind(sealKey);
    return at == std::string_view::npos ? endLine : endLine.substr(0, at);
}

}  // namespace

// Throws unless the whole part passes its checks, so a reader that exists has a complete header
// and row count. Its rows can be read only after a rewind.
PartReader::PartReader(std::unique_ptr<std::istream> in, std::string name)
    : in_(std::move(in)), name_(std::move(name)) {
    readHeader();
}

// Defined here because deleting lines_ needs the complete Lines, which the class itself only
// declares.
PartReader::~PartReader() = default;

// The whole part is read and checked here, so that a merge starts only on
// parts that are whole: the header, the rows counted, the end line and its seal.
void PartReader::readHeader() {
    // The steps below share this one Lines and must run in the order of the file: each takes up
    // the reader where the last one stopped, and the hash must take in the lines in the order they
    // were written.
    lines_ = std::make_unique<Lines>(*in_, name_);
    readFormatLine();
    readVersionLine();
    const std::string_view payloadHeader = readKeyLines();
    // readKeyLines stops at this line and hands it back unhashed, so it is added here; without it
    // the digest could not match.
    lines_->sealed(payloadHeader);
    payloadHeader_ = payloadHeader;
    // The payload's header is the line just read, so its number is how many lines rewind must
    // skip: a format line, a version line, nine key lines and the payload's header make 12.
    lines_->headerLines = lines_->reader.lineNumber();
    std::uint64_t rows = 0;
    const std::string_view endLine = countRows(rows);
    readEndLine(endLine, rows);
    checkNothingAfterEnd();
    // next returns false until rewind sets the count to rows_.
    lines_->left = 0;
}

void PartReader::readFormatLine() {
    CsvLineReader& r = lines_->reader;
    std::string_view line;
    constexpr std::string_view formatKey = "# vesperlanthorn part ";
    // A first line with the right key but another format gets its own message, because there the
    // shards must be run again, while any other first line means that the file is no part at all.
    if (r.next(line) && line != partFirstLine && line.starts_with(formatKey)) {
        throw ToolError(name_ + ":1: a part in format " + quoted(line.substr(formatKey.size())) +
                        ", written by another version of vesperlanthorn; this is vesperlanthorn " +
                        versionName() + ", which merges only parts of format " +
                        std::string(partFirstLine.substr(formatKey.size())) +
                        " that it wrote itself (parts are transient: run the shards again with it)");
    }
    // Both the place and the text must match, so nothing may come before the format line. An empty
    // file fails here too.
    if (r.lineNumber() != 1 || line != partFirstLine) {
        throw ToolError(name_ + ":1: not a part of a sharded run (it must start with \"" +
                        std::string(partFirstLine) + "\"; write parts with --shard I/N)");
    }
    lines_->sealed(line);
}

void PartReader::readVersionLine() {
    CsvLineReader& r = lines_->reader;
    std::string_view line;
    if (!r.next(line)) truncated(name_, "it ends in its header");
    if (!line.starts_with(versionKey)) {
        throw ToolError(r.where() + ": the part names no version (\"" + std::string(versionKey) +
                        "V\" must follow its first line)");
    }
    // The version is compared as a whole string, so a part from any other version is refused even
    // where the format line is the same.
    if (const std::string_view version = line.substr(versionKey.size()); version != versionName()) {
        throw ToolError(r.where() + ": a part written by vesperlanthorn " + std::string(version) +
                        "; this is vesperlanthorn " + versionName() +
                        ", which merges only the parts its own version wrote (run the shards again "
                        "with it)");
    }
    lines_->sealed(line);
}

std::string_view PartReader::readKeyLines() {
    CsvLineReader& r = lines_->reader;
    std::string_view line;
    KeysSeen seen;
    while (true) {
        if (!r.next(line)) truncated(name_, "it ends in its header");
        if (!line.starts_with("# ")) break;
        lines_->sealed(line);
        readKeyLine(line, r.where(), seen);
    }
    // An empty command or digest counts as missing. Shard and items are numbers, which have no
    // such value, so flags record that their lines were read. The other keys may be absent.
    if (header_.command.empty() || header_.digest.empty() || !seen.shard || !seen.items) {
        throw ToolError(name_ + ": the part's header lacks its command, digest, shard or items");
    }
    return line;
}

// Splits "# KEY VALUE" at the first space, so the value may hold more of them: "# fact a b c" has
// the key "fact" and the value "a b c". A command, digest, shard or items line given twice keeps
// its last value, while arg and input lines add up in the order of the file.
void PartReader::readKeyLine(std::string_view line, const std::string& where, KeysSeen& seen) {
    const std::string_view rest = line.substr(2);
    const std::size_t space = rest.find(' ');
    const std::string_view key = rest.substr(0, space);
    // The test for npos is needed: npos + 1 wraps to 0, and substr(0) would make a line without a
    // value hand back its own key as the value.
    const std::string value(space == std::string_view::npos ? std::string_view() : rest.substr(space + 1));
    if (key == "command") {
        header_.command = value;
    } else if (key == "digest") {
        header_.digest = value;
    } else if (key == "shard") {
        const std::optional<Shard> s = parseShard(value);
        if (!s) throw ToolError(where + ": expected shard I/N, found " + quoted(value));
        header_.shard = *s;
        seen.shard = true;
    } else if (key == "items") {
        // One slot more than the three fields wanted, so that a fourth field shows in the count
        // instead of being dropped.
        std::string_view f[4];
        if (splitFields(value, f, 4, ", ") != 3) {
            throw ToolError(where + ": expected items BEGIN END TOTAL, found " + quoted(value));
        }
        // Only read as numbers here. Whether they are the slice that belongs to the shard is
        // decided in checkPartsFitTogether, which works the slice out anew.
        header_.items = {number(f[0], where), number(f[1], where)};
        header_.totalItems = number(f[2], where);
        itemsWhere_ = where;
        seen.items = true;
    } else if (key == "jobs") {
        // Limited while still 64 bits wide: cast first to a 32-bit unsigned, 4294967297 would
        // become 1, but this way it becomes 4096.
        header_.jobs = static_cast<unsigned>(std::min<std::uint64_t>(number(value, where), 4096));
    } else if (key == "process") {
        header_.process = value;
    } else if (key == "arg") {
        header_.arguments.push_back(value);
    } else if (key == "input") {
        // "SHA256 NAME": the name last, as it may hold spaces.
        const std::size_t gap = value.find(' ');
        // Both searches must stop at 64: the first space and the first character that is not a
        // lower-case hex digit are then the same one, right after a full digest. Upper-case digits
        // are refused.
        if (gap != 64 || value.find_first_not_of("0123456789abcdef") != 64) {
            throw ToolError(where + ": expected input SHA256 NAME, found " + quoted(value));
        }
        header_.inputs.push_back({value.substr(gap + 1), value.substr(0, gap)});
    } else if (key == "fact") {
        const std::size_t gap = value.find(' ');
        const std::string factKey = value.substr(0, gap);
        // A fact without a value is kept with an empty string. As with the key above, npos + 1
        // must not reach substr, or the fact's name would become its value.
        header_.facts[factKey] = gap == std::string::npos ? "" : value.substr(gap + 1);
        // Remembered for factWhere, so that a message about a bad value can point at its line
        // after the header has been read.
        factsWhere_[factKey] = where;
    } else {
        throw ToolError(where + ": unknown header line " + quoted(line));
    }
}

// Hashes and counts the rows without looking at their fields. The end line is returned unhashed,
// since its seal covers only a piece of it.
std::string_view PartReader::countRows(std::uint64_t& rows) {
    CsvLineReader& r = lines_->reader;
    std::string_view line;
    while (true) {
        if (!r.next(line)) truncated(name_, "it has no end line after " + std::to_string(rows) + " rows");
        // Must come before the next test, which would refuse the end line as a comment because it
        // starts with "#" too.
        if (line.starts_with("# end ")) return line;
        if (line.empty() || line.starts_with("#")) {
            throw ToolError(r.where() + ": a row of the part is empty or a comment");
        }
        lines_->sealed(line);
        ++rows;
    }
}

void PartReader::readEndLine(std::string_view line, std::uint64_t rows) {
    endWhere_ = lines_->reader.where();
    // The text after "# end " has six fields, as in "rows 3 seconds 0.5 sha256 HEX"; the seventh
    // slot makes an extra one show in the count.
    std::string_view f[7];
    if (splitFields(line.substr(6), f, 7, ", ") != 6 || f[0] != "rows" || f[2] != "seconds" || f[4] != "sha256") {
        truncated(name_, "its end line is " + quoted(line));
    }
    rows_ = number(f[1], endWhere_);
    const std::optional<double> seconds = parseDouble(f[3]);
    // isfinite is needed besides the sign: a NaN is not below zero and would pass that test alone.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0) truncated(name_, "its end line is " + quoted(line));
    seconds_ = *seconds;
    seal_ = f[5];
    // Compared before the seal, so that lost or added rows are reported by their numbers. The seal
    // then finds changes that leave the count as it was.
    if (rows_ != rows) {
        truncated(name_, "its end line counts " + std::to_string(rows_) + " rows, it holds " +
                             std::to_string(rows));
    }
    // The last piece goes in without an LF, as finish hashed it. The digest can be compared only
    // after this, with every line before it already added.
    lines_->seal.add(sealedPart(line));
    if (lines_->seal.hex() != seal_) {
        truncated(name_, "its lines are not those its end line seals (sha256 " + seal_ +
                             "): the part was changed after it was written");
    }
}

void PartReader::checkNothingAfterEnd() {
    CsvLineReader& r = lines_->reader;
    std::string_view line;
    if (r.next(line)) throw ToolError(r.where() + ": text after the part's end line");
    // The end line itself must be whole: the file ends in its line end.
    in_->clear();
    // Reading past the last line left the stream in a failed state, in which a seek does nothing,
    // hence the clear first. The last byte is read itself, since neither the end line's text nor
    // the seal shows whether an LF followed. The stream must be seekable.
    in_->seekg(-1, std::ios::end);
    if (in_->get() != '\n') truncated(name_, "its end line has no line end");
}

// Needed before the first call of next, and again for each further pass over the rows.
void PartReader::rewind() {
    // Saved first, as the new Lines starts with 0 and the skipping below needs the old number.
    const std::uint64_t headerLines = lines_->headerLines;
    in_->clear();
    in_->seekg(0);
    lines_ = std::make_unique<Lines>(*in_, name_);
    lines_->headerLines = headerLines;
    std::string_view line;
    // Skips the header without parsing or hashing it again. If the stream now ends early, the loop
    // ends too and the following next throws.
    while (lines_->reader.lineNumber() < headerLines && lines_->reader.next(line)) {
    }
    lines_->left = rows_;
}

// Counts down from the number in the end line, so the end line is not handed out as a row, and a
// stream that ends before the count does is an error.
bool PartReader::next(std::string_view& row, std::string& where) {
    if (lines_->left == 0) return false;
    if (!lines_->reader.next(row)) throw ToolError(name_ + ": the part changed while it was read");
    --lines_->left;
    where = lines_->reader.where();
    return true;
}

// A missing fact throws, so callers need no test of their own. The reference points into the
// part's header and is good only as long as the part.
const std::string& partFact(const PartReader& part, const std::string& key) {
    const auto found = part.header().facts.find(key);
    if (found == part.header().facts.end()) {
        throw ToolError(part.name() + ": the part lacks its fact " + quoted(key));
    }
    return found->second;
}

std::string PartReader::factWhere(const std::string& key) const {
    const auto found = factsWhere_.find(key);
    return found == factsWhere_.end() ? name_ : found->second;
}

namespace {

std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
    return "'" + s + "'";
}

// "2, 5-7"
std::string ranges(const std::vector<std::uint32_t>& shards) {
    std::string s;
    for (std::size_t i = 0; i < shards.size();) {
        // j moves to the last of the neighbours that start at i: for 2, 5, 6, 7 the first round
        // stops at 2 and the second takes 5 to 7. The numbers must ascend without repeats, as the
        // search for missing shards builds them.
        std::size_t j = i;
        while (j + 1 < shards.size() && shards[j + 1] == shards[j] + 1) ++j;
        s += (s.empty() ? "" : ", ") + std::to_string(shards[i]);
        if (j > i) s += "-" + std::to_string(shards[j]);
        i = j + 1;
    }
    return s;
}

}  // namespace

// Compares each part with the first, sorts the parts by shard in place for the caller, then
// requires every shard from 1 to the count exactly once. The tests go from the coarse to the fine,
// so a part of another command is reported as that and not as a difference in options or columns.
void checkPartsFitTogether(std::vector<std::unique_ptr<PartReader>>& parts) {
    if (parts.empty()) throw ToolError("merge: no parts given");
    // Refers to the reader and not to its slot in the vector. The sort below moves only the
    // pointers, so first and a stay valid after it, though first may no longer be at the front.
    const PartReader& first = *parts.front();
    const PartHeader& a = first.header();
    // The first part goes through the loop as well: compared with itself it passes, but its items
    // must be checked against its slice too.
    for (const auto& part : parts) {
        const PartHeader& b = part->header();
        const std::string both = first.name() + " and " + part->name();
        if (b.command != a.command) {
            throw ToolError("merge: " + first.name() + " is a part of a " + a.command + ", " +
                            part->name() + " of a " + b.command);
        }
        // The arguments too: the merge parses the first part's alone.
        if (b.arguments != a.arguments) {
            throw ToolError("merge: " + both + " are parts of different runs: options " +
                            joined(a.arguments) + " against " + joined(b.arguments));
        }
        if (b.digest != a.digest) {
            throw ToolError("merge: " + both +
                            " are parts of different runs: the same options, different input "
                            "files (scenario, mission, fault script or cases changed between shards)");
        }
        if (b.shard.count != a.shard.count || b.totalItems != a.totalItems) {
            throw ToolError("merge: " + both + " come from runs split differently (shard " +
                            std::to_string(a.shard.index) + "/" + std::to_string(a.shard.count) +
                            " and " + std::to_string(b.shard.index) + "/" + std::to_string(b.shard.count) + ")");
        }
        // Worked out from the total and the shard, not taken from the part. As counts and totals
        // are already known to be equal, all slices come from the same split.
        const ItemRange slice = shardRange(b.totalItems, b.shard);
        if (b.items.begin != slice.begin || b.items.end != slice.end) {
            throw ToolError(part->name() + ": shard " + std::to_string(b.shard.index) + "/" +
                            std::to_string(b.shard.count) + " holds items " + std::to_string(b.items.begin) +
                            " to " + std::to_string(b.items.end) + ", not its slice " +
                            std::to_string(slice.begin) + " to " + std::to_string(slice.end));
        }
        // Facts are compared as whole maps, so a fact that only one of the parts has is a
        // difference too.
        if (part->payloadHeader() != first.payloadHeader() || b.facts != a.facts) {
            throw ToolError("merge: " + both + " disagree on their columns or facts: not parts of one run");
        }
    }
    // Both scans below need this order: equal shards then stand side by side, and the parts can be
    // matched with 1 to N in one walk.
    std::stable_sort(parts.begin(), parts.end(), [](const auto& x, const auto& y) {
        return x->header().shard.index < y->header().shard.index;
    });
    // Must come before the search for missing shards: there a repeated shard would hold at back,
    // and the shards after it would be reported as missing.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i]->header().shard.index == parts[i - 1]->header().shard.index) {
            throw ToolError("merge: " + parts[i - 1]->name() + " and " + parts[i]->name() +
                            " are both shard " + std::to_string(parts[i]->header().shard.index) + "/" +
                            std::to_string(a.shard.count) + ": overlapping parts");
        }
    }
    std::vector<std::uint32_t> missing;
    std::size_t at = 0;
    for (std::uint32_t s = 1; s <= a.shard.count; ++s) {
        // at moves on only when the shard is found. With parts 1, 3 and 4 of 5, shard 2 finds part
        // 3 waiting and is noted, 3 and 4 match, and 5 finds no part left, so 2 and 5 are missing.
        if (at < parts.size() && parts[at]->header().shard.index == s) {
            ++at;
        } else {
            missing.push_back(s);
        }
    }
    if (!missing.empty()) {
        throw ToolError("merge: missing " + std::string(missing.size() == 1 ? "shard " : "shards ") +
                        ranges(missing) + " of " + std::to_string(a.shard.count));
    }
}

}  // namespace vesperlanthorn::studies
