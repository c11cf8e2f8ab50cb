// vl_census and vl_extrapolate: `vesperlanthorn upset --census` in this
// process, its report's rows and each implementation's coefficients, and the
// failure probability they extrapolate to at a rate (and over a mission), as
// the command prints them.
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "formats/error.h"
#include "module.h"
#include "studies/census.h"
#include "studies/mission_duration.h"
#include "studies/upset_command.h"

namespace vesperlanthorn::octave {
namespace {

// The options of vl_census and the command's spelling of each.
struct CensusOption {
    // The name as the Octave caller writes it, matched exactly, case included.
    const char* name;
    // The command-line flag that is pushed in front of the value's text.
    const char* option;
};
// An entry added here also needs a branch in censusArguments, since the last else there takes
// whatever label is left for "jobs". The list of names in that function's usage message is written
// out separately.
constexpr CensusOption censusOptions[] = {
    {"scrub_every", "--scrub-every"}, {"k_upsets", "--k-upsets"}, {"k_runs", "--k-runs"},
    {"seed", "--seed"},               {"jobs", "--jobs"},
    {"operating_rate", "--operating-rate"}, {"mission_days", "--mission-days"},
    {"control_period", "--control-period"}, {"target", "--target"},
};

// Goes through an integer because std::to_string of a double prints decimals: 5.0 would give
// "5.000000". The value must be whole, not negative and within 64 bits, which the callers check
// first.
std::string wholeText(double v) { return std::to_string(static_cast<std::uint64_t>(v)); }

// The command's arguments for vl_census's: [scenario] and name-value pairs.
std::vector<std::string> censusArguments(const Call& call) {
    // Everything is turned into the text a shell user would type, so the command's own parser
    // stays the one place that interprets the options.
    std::vector<std::string> args{"--census"};
    int first = 0;
    if (call.nrhs % 2 == 1) {  // an odd count: the scenario first
        std::string path;
        const mxArray* s = call.prhs[0];
        // Only an empty double, [], selects the built-in scenario. An empty char array is text but
        // no path, so it falls to the else branch and is refused there.
        if (textOf(s, path) && !path.empty()) {
            // Refused here because a file name handed on as a C string would end at the NUL and
            // name another file.
            if (path.find('\0') != std::string::npos) {
                call.fail(errors::wrongType, "scenario '" + shownText(path) + "' holds a NUL, char (0)");
            }
            args.push_back(path);
        } else if (!(mxIsDouble(s) && mxGetNumberOfElements(s) == 0)) {
            call.fail(errors::wrongType,
                      "scenario must be the path of a scenario file (a char row vector), or [] for the "
                      "built-in scenario; got " + describe(s));
        }
        first = 1;
    }
    const double most = 9007199254740992.0;  // 2^53: every whole double below it is exact
    bool jobs = false;
    // With the scenario taken off an odd count, the number of arguments left is even, so index i +
    // 1 below exists for each name.
    for (int i = first; i < call.nrhs; i += 2) {
        std::string name;
        const CensusOption* option = nullptr;
        if (textOf(call.prhs[i], name)) {
            for (const CensusOption& o : censusOptions) {
                // The names in the table differ from one another, so at most one entry matches and
                // the loop needs no break.
                if (name == o.name) option = &o;
            }
        }
        if (option == nullptr) {
            call.fail(errors::usage, "argument " + std::to_string(i + 1) +
                                         ": the options are \"scrub_every\", \"k_upsets\", \"k_runs\", "
                                         "\"seed\", \"jobs\", \"operating_rate\", \"mission_days\", "
                                         "\"control_period\" and \"target\", got " +
                                         (textOf(call.prhs[i], name) ? "'" + shownText(name) + "'"
                                                                     : describe(call.prhs[i])));
        }
        const mxArray* v = call.prhs[i + 1];
        const std::string label = option->name;
        std::string text;
        if (label == "k_upsets") {
            if (!isRealFullDouble(v)) {
                call.fail(errors::wrongType, "k_upsets must be a real double vector of upsets per run, 2 to 16; "
                                             "got " + describe(v));
            }
            const std::size_t n = mxGetNumberOfElements(v);
            // Unlike a fixed-size vector the length is free, but it must be at least 1, in a row
            // or a column.
            if (n == 0 || mxGetNumberOfDimensions(v) != 2 || (mxGetM(v) != 1 && mxGetN(v) != 1)) {
                call.fail(errors::wrongSize, "k_upsets must be a real double vector of upsets per run, 2 to 16; "
                                             "got " + describe(v));
            }
            std::vector<double> ks(n);
            for (std::size_t k = 0; k < n; ++k) {
                const double x = mxGetPr(v)[k];
                // The range test comes first: it refuses NaN and keeps the cast to int within
                // int's range. Then 2.5 becomes 2, differs from x and is refused.
                if (!(x >= 2.0 && x <= 16.0) || x != static_cast<double>(static_cast<int>(x))) {
                    call.fail(errors::outOfRange, "k_upsets(" + std::to_string(k + 1) +
                                                      ") must be a whole number of upsets per run from 2 to 16, got " +
                                                      numberText(x));
                }
                // Compares with the values already accepted. Only 15 whole numbers lie between 2
                // and 16, so a 16th element must repeat one, and this quadratic search stays short
                // however long the vector is.
                for (std::size_t j = 0; j < k; ++j) {
                    if (ks[j] == x) {
                        call.fail(errors::outOfRange, "k_upsets(" + std::to_string(k + 1) + "): " +
                                                          numberText(x) + " is given twice");
                    }
                }
                ks[k] = x;
                // Builds the comma-separated list that the flag takes: [2 3 5] becomes "2,3,5".
                text += (k == 0 ? "" : ",") + wholeText(x);
            }
        } else if (label == "operating_rate" || label == "mission_days" || label == "control_period" ||
                   label == "target") {
            // The command checks the range; the text carries the double exactly.
            text = numberText(realScalar(call, v, label));
        } else if (label == "scrub_every") {
            text = wholeText(wholeNumber(call, v, label, 1.0, 4294967295.0,
                                         "a whole number of steps from 1 to 4294967295"));
        } else if (label == "k_runs") {
            text = wholeText(wholeNumber(call, v, label, 1.0, most,
                                         "a whole number of runs from 1 to 9007199254740992"));
        } else if (label == "seed") {
            text = wholeText(wholeNumber(call, v, label, 0.0, most,
                                         "a whole number from 0 to 9007199254740992"));
        } else {
            // Reached by "jobs" alone, as every other name in the table has its own branch above.
            text = wholeText(wholeNumber(call, v, label, 1.0, 4294967295.0,
                                         "a whole number of worker processes from 1"));
            // Remembers that the caller chose a number, so that the default below is not added as
            // well.
            jobs = true;
        }
        args.push_back(option->option);
        args.push_back(text);
    }
    // One process unless asked: forked workers under an interpreter with
    // threads of its own are not worth the risk by default.
    if (!jobs) {
        args.push_back("--jobs");
        args.push_back("1");
    }
    return args;
}

// The command's words without its pointer to its own help.
std::string commandMessage(const formats::ToolError& e) {
    // Cuts the pointer only where it ends the message; a text without it comes back whole.
    std::string text = e.what();
    constexpr std::string_view help = " (see vesperlanthorn --help)";
    if (text.ends_with(help)) text.resize(text.size() - help.size());
    return text;
}

// The report's fields in columns: one of whole numbers (digits only, every
// row) as doubles, the others as cell arrays of texts, as the CSV has them.
mxArray* reportRows(const Call& call, const std::string& report, mxArray** header) {
    // Steps over the leading lines that start with "# ". Afterwards `at` is the first character of
    // the column header and `end` the newline that closes it.
    std::size_t at = 0;
    while (report.compare(at, 2, "# ") == 0) at = report.find('\n', at) + 1;
    std::size_t end = report.find('\n', at);
    std::vector<std::string> names;
    for (std::size_t p = at;;) {
        const std::size_t comma = report.find(',', p);
        // A comma beyond `end` belongs to a data row, so the name being read is the last. For the
        // header "a,b" the first comma closes "a"; the next one found lies past the newline, and
        // "b" runs up to `end`.
        if (comma == std::string::npos || comma > end) {
            names.push_back(report.substr(p, end - p));
            break;
        }
        names.push_back(report.substr(p, comma - p));
        p = comma + 1;
    }
    // Every field, by column, as views into the report.
    std::vector<std::vector<std::string_view>> fields(names.size());
    const std::string_view text(report);
    for (std::size_t line = end + 1; line < text.size();) {
        const std::size_t stop = text.find('\n', line);
        const std::string_view row = text.substr(line, stop - line);
        std::size_t p = 0;
        for (std::size_t c = 0; c < names.size(); ++c) {
            // Each column but the last needs a comma after it, and a row that runs out of commas
            // is refused. The last column takes the rest of the row, so surplus commas stay in its
            // text.
            const std::size_t comma = c + 1 < names.size() ? row.find(',', p) : row.size();
            if (comma == std::string_view::npos) {
                call.fail(errors::blockRefused, "the census's report has a short row: " + std::string(row));
            }
            fields[c].push_back(row.substr(p, comma - p));
            p = comma + 1;
        }
        line = stop + 1;
    }
    std::vector<const char*> fieldNames;
    // These pointers are borrowed from `names`, which must not be changed while they are in use.
    for (const std::string& n : names) fieldNames.push_back(n.c_str());
    mxArray* rows = mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), fieldNames.data());
    *header = mxCreateCellMatrix(1, static_cast<mwSize>(names.size()));
    for (std::size_t c = 0; c < names.size(); ++c) {
        mxSetCell(*header, static_cast<mwIndex>(c), mxCreateString(names[c].c_str()));
        const std::vector<std::string_view>& column = fields[c];
        // Decided for the column as a whole: one empty field, sign, point or letter turns all its
        // rows into texts. A column without rows also becomes a cell array, of size 0x1.
        bool whole = !column.empty();
        for (const std::string_view f : column) {
            // Fifteen digits reach at most 999999999999999, which is below 2^53, so the double is
            // exact. Longer numbers stay texts rather than risk being rounded.
            whole = whole && !f.empty() && f.size() <= 15 &&
                    f.find_first_not_of("0123456789") == std::string_view::npos;
        }
        const auto n = static_cast<mwSize>(column.size());
        mxArray* values;
        if (whole) {
            values = mxCreateDoubleMatrix(n, 1, mxREAL);
            double* data = mxGetPr(values);
            for (std::size_t r = 0; r < column.size(); ++r) {
                std::uint64_t x = 0;
                // Plain decimal reading, with the digits already checked: "407" goes 4, 40, 407.
                // Fifteen digits cannot overflow 64 bits.
                for (const char d : column[r]) x = x * 10 + static_cast<std::uint64_t>(d - '0');
                data[r] = static_cast<double>(x);
            }
        } else {
            values = mxCreateCellMatrix(n, 1);
            for (std::size_t r = 0; r < column.size(); ++r) {
                // A view has no NUL at its end and mxCreateString needs one, hence the temporary
                // string.
                mxSetCell(values, static_cast<mwIndex>(r), mxCreateString(std::string(column[r]).c_str()));
            }
        }
        mxSetField(rows, 0, names[c].c_str(), values);
    }
    return rows;
}

mxArray* scalar(double v) { return mxCreateDoubleScalar(v); }

// Gives a 1xN double row, 1x0 for an empty vector. Integers are converted one by one and are exact
// up to 2^53.
template <typename T>
mxArray* row(const std::vector<T>& values) {
    mxArray* a = mxCreateDoubleMatrix(1, static_cast<mwSize>(values.size()), mxREAL);
    for (std::size_t i = 0; i < values.size(); ++i) mxGetPr(a)[i] = static_cast<double>(values[i]);
    return a;
}

// Part of this is also an input format: extrapolateCommand reads implementation, bits, steps, c1,
// ks, failed and runs back by these names, so renaming one here means renaming it there.
const char* coefficientFields[] = {"implementation", "bits",  "steps", "c1",   "c1_zero_sign_only",
                                             "latent",         "scrub_every", "ks", "failed", "runs", "seed"};
constexpr int coefficientCount = static_cast<int>(std::size(coefficientFields));

// One struct element for each implementation, in the study's order. ks and failed are parallel
// rows: failed(j) is the count for ks(j), and extrapolateCommand insists on equal lengths.
mxArray* coefficients(const std::vector<studies::CensusCoefficients>& all) {
    mxArray* s = mxCreateStructMatrix(1, static_cast<mwSize>(all.size()), coefficientCount, coefficientFields);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const studies::CensusCoefficients& c = all[i];
        const auto at = static_cast<mwIndex>(i);
        mxSetField(s, at, "implementation", mxCreateString(c.implementation.c_str()));
        mxSetField(s, at, "bits", scalar(static_cast<double>(c.bits)));
        mxSetField(s, at, "steps", scalar(static_cast<double>(c.steps)));
        mxSetField(s, at, "c1", scalar(static_cast<double>(c.c1)));
        mxSetField(s, at, "c1_zero_sign_only", scalar(static_cast<double>(c.zeroSignOnly)));
        mxSetField(s, at, "latent", scalar(static_cast<double>(c.latent)));
        mxSetField(s, at, "scrub_every", scalar(static_cast<double>(c.scrubEvery)));
        mxSetField(s, at, "ks", row(c.ks));
        mxSetField(s, at, "failed", row(c.failed));
        mxSetField(s, at, "runs", scalar(static_cast<double>(c.runs)));
        // The seed goes out as a uint64, its bits copied, because a double holds whole numbers
        // exactly only up to 2^53: 9007199254740993 would come back as 9007199254740992.
        mxArray* seed = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
        std::memcpy(mxGetData(seed), &c.seed, sizeof c.seed);
        mxSetField(s, at, "seed", seed);
    }
    return s;
}

// One coefficient of implementation `i`: a real, whole, non-negative double
// scalar (below 2^53), named as the census's struct names it.
std::uint64_t countField(const Call& call, const mxArray* s, mwIndex i, const char* field,
                         const std::string& where) {
    // A null pointer means that the field is absent or was never set; both are reported as a
    // missing field.
    const mxArray* v = mxGetField(s, i, field);
    if (v == nullptr) call.fail(errors::wrongType, where + " has no field '" + field + "'");
    // `where` names the struct element, so the message reads like an Octave expression, such as
    // "census(2).bits must be a whole number from 0".
    return static_cast<std::uint64_t>(
        wholeNumber(call, v, where + "." + field, 0.0, 9007199254740992.0, "a whole number from 0"));
}

// The vector counterpart of countField, with the same limits applied to each element. An empty
// list is allowed and gives an empty result.
std::vector<std::uint64_t> countsField(const Call& call, const mxArray* s, mwIndex i, const char* field,
                                       const std::string& where) {
    const mxArray* v = mxGetField(s, i, field);
    const std::string name = where + "." + field;
    if (v == nullptr) call.fail(errors::wrongType, where + " has no field '" + field + "'");
    if (!isRealFullDouble(v)) call.fail(errors::wrongType, name + " must be a real double vector, got " + describe(v));
    const std::size_t n = mxGetNumberOfElements(v);
    // The shape matters only when there are elements; [] is 0x0 and would fail the row-or-column
    // test.
    if (n > 0 && (mxGetNumberOfDimensions(v) != 2 || (mxGetM(v) != 1 && mxGetN(v) != 1))) {
        call.fail(errors::wrongSize, name + " must be a real double vector, got " + describe(v));
    }
    std::vector<std::uint64_t> out;
    for (std::size_t k = 0; k < n; ++k) {
        const double x = mxGetPr(v)[k];
        // The order matters: converting NaN, a negative or a huge double to an unsigned integer is
        // undefined, and the range test on the left stops those before the cast on the right.
        if (!(x >= 0.0 && x <= 9007199254740992.0) || x != static_cast<double>(static_cast<std::uint64_t>(x))) {
            call.fail(errors::outOfRange, name + "(" + std::to_string(k + 1) + ") must be a whole number from 0, got " +
                                              numberText(x));
        }
        out.push_back(static_cast<std::uint64_t>(x));
    }
    return out;
}

// Six names, the count that extrapolateCommand passes as a literal when no mission is asked for.
// missionFields begins with the same six, so one set of assignments serves both kinds of result.
const char* rateFields[] = {"implementation", "upsets_per_run", "estimate", "low", "high", "tail"};
const char* missionFields[] = {"implementation", "upsets_per_run", "estimate", "low", "high", "tail",
                                         "passes", "passes_alone_estimate", "passes_alone_low",
                                         "passes_alone_high", "mission_estimate", "mission_low", "mission_high"};
constexpr int missionFieldCount = static_cast<int>(std::size(missionFields));

// The mission's figures as the command's summary prints them.
const char* durationFields[] = {"implementation", "estimate", "low", "high", "per_pass", "per_pass_low",
                                "per_pass_high", "lasting", "lasting_low", "lasting_high", "passes_alone",
                                "passes_alone_low", "passes_alone_high", "latent", "constant_rate", "mttf_s",
                                "mttf_low_s", "mttf_high_s"};

mxArray* missionRows(const std::vector<studies::CensusMissionRow>& rows) {
    mxArray* s = mxCreateStructMatrix(1, static_cast<mwSize>(rows.size()),
                                      static_cast<int>(std::size(durationFields)), durationFields);
    // The struct is 1xN, one element for each row and in the same order. The names in the list
    // below must match durationFields, because each value is stored by name.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const studies::CensusMissionRow& r = rows[i];
        const auto at = static_cast<mwIndex>(i);
        // NaN where the rate is not constant: no mean time to failure.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        mxSetField(s, at, "implementation", mxCreateString(r.implementation.c_str()));
        const std::pair<const char*, double> values[] = {
            {"estimate", r.estimate},       {"low", r.low},
            {"high", r.high},               {"per_pass", r.perPass},
            {"per_pass_low", r.perPassLow}, {"per_pass_high", r.perPassHigh},
            {"lasting", r.lasting},         {"lasting_low", r.lastingLow},
            {"lasting_high", r.lastingHigh}, {"passes_alone", r.passesAlone},
            {"passes_alone_low", r.passesAloneLow}, {"passes_alone_high", r.passesAloneHigh},
            {"latent", static_cast<double>(r.latent)},
            {"mttf_s", r.constantRate ? r.mttf : nan}, {"mttf_low_s", r.constantRate ? r.mttfLow : nan},
            {"mttf_high_s", r.constantRate ? r.mttfHigh : nan},
        };
        for (const auto& [name, v] : values) mxSetField(s, at, name, scalar(v));
        // A logical rather than a double, so that Octave code can use it directly as a condition;
        // one byte holds the value. Where it is false the three mttf fields above are NaN.
        mxArray* constant = mxCreateNumericMatrix(1, 1, mxLOGICAL_CLASS, mxREAL);
        *static_cast<unsigned char*>(mxGetData(constant)) = r.constantRate ? 1 : 0;
        mxSetField(s, at, "constant_rate", constant);
    }
    return s;
}

}  // namespace

void censusCommand(const Call& call) {
    // Nineteen is the optional scenario plus nine options of two arguments each. A new option
    // raises it by two.
    call.expectArguments(0, 19, 1);
    const std::vector<std::string> args = censusArguments(call);
    studies::UpsetOptions options;
    try {
        // Only the parsing of the options happens here, so a refusal is reported as a value out of
        // range and no census has run yet.
        options = studies::parseUpsetOptions(args, nullptr);
    } catch (const formats::ToolError& e) {
        call.fail(errors::outOfRange, commandMessage(e));
    }
    studies::CensusStudy study;
    try {
        // The long step: the census itself runs here. The command's own errors are caught first
        // and keep their wording; the broader handler below takes the other standard exceptions.
        study = studies::censusStudy(options);
    } catch (const formats::ToolError& e) {
        call.fail(errors::badFile, commandMessage(e));
    } catch (const std::exception& e) {
        // Nothing but the module's own errors crosses into Octave.
        call.fail(errors::blockRefused, std::string("the census failed: ") + e.what());
    }
    // Mission figures exist only when the parsed options carry a mission length, so the result's
    // set of fields depends on the call.
    const bool mission = options.censusMissionDays.has_value();
    const char* fields[] = {"rows", "header", "coefficients", "mission", "scrub_for_target"};
    // The count takes that many names from the front of `fields`: three without a mission, four
    // with one, five when a target is given as well. The two optional names must therefore stay
    // last and in this order.
    const int count = mission ? (options.censusTarget ? 5 : 4) : 3;
    mxArray* result = mxCreateStructMatrix(1, 1, count, fields);
    mxArray* header = nullptr;
    // Has to come before the next statement, since reportRows fills `header` as a second result.
    mxSetField(result, 0, "rows", reportRows(call, study.report, &header));
    mxSetField(result, 0, "header", header);
    mxSetField(result, 0, "coefficients", coefficients(study.implementations));
    if (mission) mxSetField(result, 0, "mission", missionRows(study.mission));
    // [] where none of the intervals tried meets the target.
    if (count == 5) {
        mxSetField(result, 0, "scrub_for_target", study.scrubForTarget > 0
                                                      ? scalar(static_cast<double>(study.scrubForTarget))
                                                      : mxCreateDoubleMatrix(0, 0, mxREAL));
    }
    call.plhs[0] = result;
}

void extrapolateCommand(const Call& call) {
    call.expectArguments(2, 4, 1);
    // The mission length and the control period come as a pair: two or four arguments are
    // accepted, three are not.
    if (call.nrhs == 3) call.failUsage();
    // A census's result, or its coefficients.
    const mxArray* s = call.prhs[0];
    // A whole vl_census result is a 1x1 struct with a coefficients field, and the work goes on
    // with that field. A coefficients array has no field of that name and is used as it is. The
    // struct test below covers both cases.
    if (mxIsStruct(s) && mxGetNumberOfElements(s) == 1 && mxGetField(s, 0, "coefficients") != nullptr) {
        s = mxGetField(s, 0, "coefficients");
    }
    if (!mxIsStruct(s)) {
        call.fail(errors::wrongType, "census must be what vl_census returns, or its coefficients; got " + describe(s));
    }
    const double rate = realScalar(call, call.prhs[1], "rate");
    // The negated form refuses NaN along with values outside the range. Both ends are allowed.
    if (!(rate >= 0.0 && rate <= 1.0)) {
        call.fail(errors::outOfRange, "rate must be upsets per bit per step from 0 to 1, got " + numberText(rate));
    }
    const bool mission = call.nrhs == 4;
    double days = 0.0;
    double period = 0.0;
    if (mission) {
        days = realScalar(call, call.prhs[2], "days");
        period = realScalar(call, call.prhs[3], "control_period");
        // The upper bound of 1e300 is there to keep infinity out, and NaN fails both comparisons.
        // Zero is refused as well.
        if (!(days > 0.0 && days <= 1e300)) call.fail(errors::outOfRange, "days must be above 0, got " + numberText(days));
        if (!(period > 0.0 && period <= 1e300)) {
            call.fail(errors::outOfRange, "control_period must be seconds above 0, got " + numberText(period));
        }
    }
    const std::size_t n = mxGetNumberOfElements(s);
    // One implementation's coefficients in plain C++ types. All elements are read and checked into
    // these before the result is created, so a bad element ends the command before the first
    // extrapolation.
    struct Checked {
        std::string implementation;
        std::uint64_t bits, steps, c1, runs;
        std::vector<std::uint32_t> ks;
        std::vector<std::uint64_t> failed;
    };
    std::vector<Checked> rows;
    // Runs no times for an empty struct array, and the result is then an empty 1x0 struct array.
    for (std::size_t i = 0; i < n; ++i) {
        const auto at = static_cast<mwIndex>(i);
        // Counts from 1 as Octave does, so the message names the element the user can look up.
        const std::string where = "census(" + std::to_string(i + 1) + ")";
        Checked c;
        const mxArray* name = mxGetField(s, at, "implementation");
        // The null test must stay first, because textOf reads the array at once. A NUL is refused
        // since mxCreateString below would cut the name there.
        if (name == nullptr || !textOf(name, c.implementation) || c.implementation.find('\0') != std::string::npos) {
            call.fail(errors::wrongType, where + ".implementation must be the implementation's name (a char row "
                                                 "vector without NULs)");
        }
        c.bits = countField(call, s, at, "bits", where);
        c.steps = countField(call, s, at, "steps", where);
        c.c1 = countField(call, s, at, "c1", where);
        c.runs = countField(call, s, at, "runs", where);
        for (const std::uint64_t k : countsField(call, s, at, "ks", where)) {
            // With k held to 2 to 16, the narrowing to 32 bits on the next line cannot change it.
            if (k < 2 || k > 16) call.fail(errors::outOfRange, where + ".ks holds " + std::to_string(k) + "; each k is 2 to 16");
            c.ks.push_back(static_cast<std::uint32_t>(k));
        }
        c.failed = countsField(call, s, at, "failed", where);
        // Counts pair with ks by position. For ks = [2 3 4] there must be three failed counts;
        // with two, the last k would have no count.
        if (c.failed.size() != c.ks.size()) {
            call.fail(errors::wrongSize, where + ".failed must hold one count per k of .ks (" +
                                             std::to_string(c.ks.size()) + "), got " + std::to_string(c.failed.size()));
        }
        rows.push_back(std::move(c));
    }
    // The fields are fixed when the array is created, so the choice between the long and the short
    // list is made here and must agree with the `mission` test in the loop.
    mxArray* result = mission ? mxCreateStructMatrix(1, static_cast<mwSize>(n), missionFieldCount, missionFields)
                              : mxCreateStructMatrix(1, static_cast<mwSize>(n), 6, rateFields);
    for (std::size_t i = 0; i < n; ++i) {
        const Checked& c = rows[i];
        const auto at = static_cast<mwIndex>(i);
        // Each implementation is worked out by itself from its own counts; only the rate is
        // shared. The arguments follow the order of the census: bits, steps, single-upset count,
        // then the ks with their failures and runs.
        const studies::Extrapolation x = studies::extrapolate(rate, c.bits, c.steps, c.c1, c.ks, c.failed, c.runs);
        mxSetField(result, at, "implementation", mxCreateString(c.implementation.c_str()));
        mxSetField(result, at, "upsets_per_run", scalar(x.mean));
        mxSetField(result, at, "estimate", scalar(x.estimate));
        mxSetField(result, at, "low", scalar(x.low));
        mxSetField(result, at, "high", scalar(x.high));
        mxSetField(result, at, "tail", scalar(x.tail));
        if (mission) {
            // Builds on the extrapolation just made for this implementation, adding the mission's
            // days, the steps of one run and the control period in seconds.
            const studies::MissionFailure m = studies::missionFailure(x, days, c.steps, period);
            mxSetField(result, at, "passes", scalar(m.passes));
            mxSetField(result, at, "passes_alone_estimate", scalar(m.estimate));
            mxSetField(result, at, "passes_alone_low", scalar(m.low));
            mxSetField(result, at, "passes_alone_high", scalar(m.high));
            mxSetField(result, at, "mission_estimate", scalar(m.estimate));
            mxSetField(result, at, "mission_low", scalar(m.low));
            mxSetField(result, at, "mission_high", scalar(m.high));
        }
    }
    call.plhs[0] = result;
}

}  // namespace vesperlanthorn::octave
