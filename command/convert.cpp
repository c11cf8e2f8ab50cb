// `vesperlanthorn convert`: a scenario, an output or a stores dump between
// CSV and .npy, every double bit for bit. The kind of table comes from the
// CSV header or the .npy fields; the formats from the files' extensions.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "formats/arguments.h"
#include "command/subcommands.h"
#include "formats/csv.h"
#include "formats/error.h"
#include "simulation/npy_tables.h"
#include "formats/number_format.h"
#include "formats/output_file.h"
#include "simulation/output_writer.h"

namespace vesperlanthorn::command {

using formats::CsvLineReader;
using formats::InUsage;
using formats::NpyField;
using formats::NpyReader;
using formats::NpyTable;
using formats::NpyWriter;
using formats::Option;
using formats::OutputFile;
using formats::ToolError;
using formats::UintParse;
using formats::UintProblem;
using formats::declaredOptions;
using formats::describeBadDouble;
using formats::inputName;
using formats::isNpyPath;
using formats::npyTextProblem;
using formats::openInput;
using formats::outputOption;
using formats::parseArguments;
using formats::parseDouble;
using formats::parseUint32;
using formats::parseUint64;
using formats::quoted;
using formats::splitFields;
using formats::usageError;
using simulation::StepOutputs;
using simulation::StepPorts;
using simulation::StoresRow;
using simulation::outputFromNpy;
using simulation::outputHeader;
using simulation::outputNpy;
using simulation::outputToNpy;
using simulation::outputValueCount;
using simulation::parseScenarioRow;
using simulation::scenarioFromNpy;
using simulation::scenarioNpy;
using simulation::scenarioToNpy;
using simulation::storesHeader;
using simulation::storesNpy;
using simulation::storesRowFromNpy;
using simulation::storesRowToNpy;
using simulation::writeOutputRow;
using simulation::writeScenarioRow;
using simulation::writeStoresRow;

namespace {

// One row of any kind; the kind says which members hold it.
struct Row {
    // Which members count depends on the input's kind: ports for a scenario, step and outputs for
    // an output, the last three for a stores dump. convert reuses one Row for the whole file.
    StepPorts ports;
    std::uint64_t step = 0;
    StepOutputs outputs{};
    StoresRow stores;
    // stores is built from these two strings, so they sit beside it and are still there when the
    // row is written.
    std::string store;
    std::string element;
};

// Kinds are told apart by address here and in convert, so these have to point at the tables
// themselves, not at copies.
const NpyTable* const allKinds[] = {&scenarioNpy, &outputNpy, &storesNpy};

// Joins the field names with commas, the comma going in once h holds something: a, b and c give
// "a,b,c". The same string recognises a CSV input and heads a CSV output, so CsvInput accepts the
// header that convert writes.
std::string csvHeader(const NpyTable& kind) {
    std::string h;
    for (const NpyField& f : kind.fields) h += (h.empty() ? "" : ",") + std::string(f.name);
    return h;
}

// A table read row by row. The constructor settles the kind, so the output can get its header
// before the first row is read. next() fills the members of that kind and returns false after the
// last row; bad input throws.
class Input {
public:
    virtual ~Input() = default;
    virtual const NpyTable& kind() const = 0;
    virtual bool next(Row& row) = 0;
};

// The reader is handed allKinds to match the file's fields against; next() then decodes one raw
// record at a time.
class NpyInput : public Input {
public:
    explicit NpyInput(const std::string& path) : reader_(path, allKinds) {}
    const NpyTable& kind() const override { return reader_.table(); }
    bool next(Row& row) override {
        const unsigned char* r = reader_.next();
        if (r == nullptr) return false;
        // Comparing addresses relies on table() referring to one of the entries of allKinds.
        if (&kind() == &scenarioNpy) {
            scenarioFromNpy(r, row.ports);
        } else if (&kind() == &outputNpy) {
            outputFromNpy(r, row.step, row.outputs);
        } else {
            row.stores = storesRowFromNpy(reader_, r, row.store, row.element);
        }
        return true;
    }

private:
    NpyReader reader_;
};

class CsvInput : public Input {
public:
    explicit CsvInput(const std::string& path) {
        lines_ = std::make_unique<CsvLineReader>(openInput(path, "input file", file_),
                                                 inputName(path));
        std::string_view header;
        if (!lines_->next(header)) throw ToolError(lines_->name() + ": the file is empty");
        // The whole line has to match: a missing column, another order or an added space leaves
        // kind_ null.
        for (const NpyTable* k : allKinds) {
            if (header == csvHeader(*k)) kind_ = k;
        }
        if (kind_ == nullptr) {
            throw ToolError(lines_->where() + ": the header " + quoted(header) +
                            " is none of a scenario's (in0_0,...,in8), an output's (" +
                            std::string(outputHeader) + ") or a stores dump's (" +
                            std::string(storesHeader) + ")");
        }
    }
    const NpyTable& kind() const override { return *kind_; }
    bool next(Row& row) override {
        std::string_view text;
        // Blank lines are passed over, so they neither count as rows nor fail the column check.
        do {
            if (!lines_->next(text)) return false;
        } while (text.empty());
        if (kind_ == &scenarioNpy) {
            parseScenarioRow(text, row.ports, lines_->name(), lines_->lineNumber());
            return true;
        }
        // Room for an output row's fields and one more. Asking for want + 1 lets a surplus column
        // show in the count: five columns in a stores row are reported as 5 against 4.
        std::string_view fields[outputValueCount + 2];
        const std::size_t want = kind_->fields.size();
        const std::size_t count = splitFields(text, fields, want + 1);
        if (count != want) {
            fail("expected " + std::to_string(want) + " columns, found " + std::to_string(count));
        }
        if (kind_ == &outputNpy) {
            const std::optional<std::uint64_t> step = parseUint64(fields[0]);
            if (!step) fail("column 1 (step): expected a step number (plain digits), found " + quoted(fields[0]));
            row.step = *step;
            // Field 0 is the step, so outputs[0] comes from field 1, and a bad number there is
            // reported as column 2.
            for (std::size_t i = 0; i < row.outputs.size(); ++i) row.outputs[i] = number(fields[i + 1], i + 1);
            return true;
        }
        // The names are held to the .npy field width whatever the output format, because this
        // class does not know what will be written.
        for (std::size_t i = 0; i < 2; ++i) {
            if (const std::optional<std::string> problem = npyTextProblem(fields[i], storesNpy.fields[i].width)) {
                fail(label(i) + ": " + quoted(fields[i]) + " " + *problem);
            }
        }
        // The fields are views into the line just read; assigning them to strings gives the row
        // its own text.
        row.store = fields[0];
        row.element = fields[1];
        // An empty field gives 0 and "2" gives 2. A written "0" fails like "4" does, so 0 comes
        // from an empty field alone.
        int copy = 0;
        if (!fields[2].empty()) {
            const UintParse u = parseUint32(fields[2]);
            if (u.problem != UintProblem::none || u.value < 1 || u.value > 3) {
                fail(label(2) + ": expected 1, 2, 3 or nothing, found " + quoted(fields[2]));
            }
            copy = static_cast<int>(u.value);
        }
        row.stores = {row.store, row.element, copy, number(fields[3], 3)};
        return true;
    }

private:
    // Does not return, which is what lets the callers dereference their optional right after a
    // failed check.
    [[noreturn]] void fail(const std::string& what) const {
        throw ToolError(lines_->where() + ": " + what);
    }
    // Takes an index from 0 and prints it from 1: label(2) begins "column 3".
    std::string label(std::size_t i) const {
        return "column " + std::to_string(i + 1) + " (" + std::string(kind_->fields[i].name) + ")";
    }
    double number(std::string_view text, std::size_t column) const {
        const std::optional<double> v = parseDouble(text);
        if (!v) fail(label(column) + ": " + describeBadDouble(text));
        return *v;
    }

    // Declared before lines_ so that it is destroyed after it: the line reader works on this
    // stream.
    std::unique_ptr<std::ifstream> file_;
    std::unique_ptr<CsvLineReader> lines_;
    // Null until a header matches; the constructor throws otherwise, so kind() and next() can rely
    // on it.
    const NpyTable* kind_ = nullptr;
};

// Copies the rows from one file to the other and returns their number. kind is set for the
// caller's summary; it points at a table that outlives the input object.
std::uint64_t convert(const std::string& from, const std::string& to, const NpyTable*& kind) {
    std::unique_ptr<Input> in;
    if (isNpyPath(from)) {
        in = std::make_unique<NpyInput>(from);
    } else {
        in = std::make_unique<CsvInput>(from);
    }
    kind = &in->kind();
    // Opened after the input has been accepted: a file that cannot be read or has a foreign header
    // throws before the output is touched.
    OutputFile file(to);
    // Engaged for a .npy output, empty for CSV; the row loop chooses its writer by this.
    std::optional<NpyWriter> npy;
    if (isNpyPath(to)) {
        npy.emplace(file, *kind);
    } else {
        file.write(csvHeader(*kind) + "\n");
    }
    Row row;
    std::uint64_t rows = 0;
    for (; in->next(row); ++rows) {
        if (kind == &scenarioNpy) {
            npy ? scenarioToNpy(*npy, row.ports) : writeScenarioRow(file, row.ports);
        } else if (kind == &outputNpy) {
            npy ? outputToNpy(*npy, row.step, row.outputs) : writeOutputRow(file, row.step, row.outputs);
        } else {
            npy ? storesRowToNpy(*npy, row.stores) : writeStoresRow(file, row.stores);
        }
    }
    // The .npy writer writes through file, so it has to finish before the commit. A bad row throws
    // out of the loop and reaches neither call.
    if (npy) npy->finish();
    file.commit();
    return rows;
}

struct ConvertArgs {
    std::optional<std::string> output;
};

// The option stores its value in a, so a has to outlive the parsing.
std::vector<Option> convertOptions(ConvertArgs& a) {
    Option o = outputOption(a.output, "OUT", "the file to write (required).");
    o.usage = InUsage::required;
    return {o};
}

int convertMain(const std::vector<std::string>& args) {
    ConvertArgs a;
    std::optional<std::string> input;
    parseArguments(args, convertOptions(a), input);
    const std::optional<std::string>& output = a.output;
    if (!input) usageError("convert needs the file to convert: vesperlanthorn convert IN -o OUT");
    if (!output) usageError("convert needs -o OUT, the file to write");
    const NpyTable* kind = nullptr;
    const std::uint64_t rows = convert(*input, *output, kind);
    // With standard output as the target, the summary goes to standard error so that it does not
    // end up among the CSV rows.
    std::FILE* out = OutputFile::descriptorNamed(*output) == 1 ? stderr : stdout;
    std::fprintf(out, "%s: %llu %s of %s\n", output->c_str(), static_cast<unsigned long long>(rows),
                 rows == 1 ? "row" : "rows", std::string(kind->what).c_str());
    return 0;
}

}  // namespace

// Names the same convertOptions that convertMain parses with, so the declared options and the
// parsed ones come from one list.
const Subcommand convertSubcommand{
    "convert",
    "IN",
    R"(  Converts a scenario, an output (run -o, --twin-output) or a stores dump
  (run --stores) between CSV and numpy's .npy, every double bit for bit
  (NaN payloads, -0, infinities, subnormals). A name ending in .npy is
  .npy, any other CSV ("-": standard input or output, CSV). The kind of
  table comes from the CSV header or the .npy fields; a file of none of
  the three kinds is an error (exit status 2, nothing written). A .npy
  file is a one-dimensional structured array whose field names are the
  CSV columns: float64 for doubles, uint32 for in7, in8 and the stores'
  copy (0 for none), uint64 for step, text for the stores' names.
)",
    declaredOptions<ConvertArgs, convertOptions>,
    convertMain,
};

}  // namespace vesperlanthorn::command
