// The report's bindings: the command's number format both ways, elementwise
// "differs", the differing output values of a run against its twin with
// their kinds, the law a mode value selects, the Clopper-Pearson interval,
// the campaign's run seeds and the names and columns the command writes;
// and the reader of the command's CSV rows, a block of rows at a time, so
// that a page of any size is read in bounded memory at the speed of the
// file.
// All of it is the tools' own code, so a page reads, judges and counts
// exactly as the command does.
#include "report_support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/elements.h"
#include "core/step/step.h"
#include "faults/sites.h"
#include "flight/trajectory.h"
#include "simulation/differs.h"
#include "simulation/fault_script.h"
#include "formats/number_format.h"
#include "simulation/ports.h"
#include "simulation/stores_dump.h"
#include "studies/campaign.h"
#include "studies/census_curves.h"
#include "studies/sweep.h"
#include "studies/upset.h"

namespace vesperlanthorn::python {
namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

void requireSameShape(const py::array& a, const py::array& b, const char* what) {
    if (a.ndim() != b.ndim() || !std::equal(a.shape(), a.shape() + a.ndim(), b.shape())) {
        throw py::value_error(std::string(what) + ": the two arrays differ in shape (" +
                              shapeText(a) + " and " + shapeText(b) + ")");
    }
}

// True where the two values differ under the tools' one rule.
py::array_t<bool> differs(const Doubles& a, const Doubles& b) {
    requireSameShape(a, b, "_differs");
    py::array_t<bool> result(std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim()));
    const double* x = a.data();
    const double* y = b.data();
    bool* out = result.mutable_data();
    for (py::ssize_t i = 0; i < a.size(); ++i) out[i] = simulation::outputsDiffer(y[i], x[i]);
    return result;
}

// (steps, outputs, kinds) of every differing value, in step then output
// order, as `run --diff` lists them.
py::tuple differences(const Doubles& faulty, const Doubles& twin) {
    requireSameShape(faulty, twin, "_differences");
    constexpr int width = simulation::outputValueCount;
    if (faulty.ndim() != 2 || faulty.shape(1) != width) {
        throw py::value_error("_differences: expected arrays of shape (N, 9), got " +
                              shapeText(faulty));
    }
    std::vector<std::int64_t> steps;
    std::vector<std::int64_t> outputs;
    py::list kinds;
    const double* f = faulty.data();
    const double* t = twin.data();
    simulation::StepOutputs a{};
    simulation::StepOutputs b{};
    for (py::ssize_t row = 0; row < faulty.shape(0); ++row) {
        std::copy_n(f + row * width, width, a.begin());
        std::copy_n(t + row * width, width, b.begin());
        simulation::compareOutputs(b, a, [&](int k, simulation::DiffKind kind) {
            steps.push_back(row);
            outputs.push_back(k);
            kinds.append(std::string(simulation::diffKindName(kind)));
        });
    }
    return py::make_tuple(py::array_t<std::int64_t>(static_cast<py::ssize_t>(steps.size()), steps.data()),
                          py::array_t<std::int64_t>(static_cast<py::ssize_t>(outputs.size()), outputs.data()),
                          kinds);
}

// Fields in the command's number format; the index of the first field that
// is not a double, or -1.
py::tuple parseDoubles(const py::list& fields) {
    const auto n = static_cast<py::ssize_t>(fields.size());
    py::array_t<double> values(n);
    double* out = values.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(fields.ptr(), i);
        Py_ssize_t size = 0;
        const char* text = PyUnicode_Check(item) ? PyUnicode_AsUTF8AndSize(item, &size) : nullptr;
        if (text == nullptr) {
            PyErr_Clear();
            return py::make_tuple(values, i);
        }
        const std::optional<double> v = formats::parseDouble(std::string_view(text, static_cast<std::size_t>(size)));
        if (!v) return py::make_tuple(values, i);
        out[i] = *v;
    }
    return py::make_tuple(values, py::ssize_t{-1});
}

// The law each mode value selects, as the step decides it (0, 1, 2, or
// anything else for none).
py::array_t<std::uint32_t> modeNumbers(const Doubles& in6) {
    py::array_t<std::uint32_t> modes(in6.size());
    std::uint32_t* out = modes.mutable_data();
    for (py::ssize_t i = 0; i < in6.size(); ++i) out[i] = modeNumber(in6.data()[i]);
    return modes;
}

py::list formatDoubles(const Doubles& values) {
    py::list texts;
    const double* v = values.data();
    for (py::ssize_t i = 0; i < values.size(); ++i) texts.append(formats::formatDouble(v[i]));
    return texts;
}

// What a column holds, as the report's reader checks it.
enum class ColumnKind { real, optionalReal, whole, optionalWhole, choice, names, text, faultValue };

struct ColumnSpec {
    ColumnKind kind = ColumnKind::real;
    std::uint64_t top = 0;  // the largest whole number allowed
    std::vector<std::string> allowed;  // choice: the codes' order; names, text: the set
    std::unordered_set<std::string_view> set;  // over `allowed`
    bool keep = true;  // false: checked, then dropped
};

ColumnSpec columnSpec(const py::handle& item) {
    const auto spec = item.cast<py::tuple>();
    static const std::pair<const char*, ColumnKind> kinds[] = {
        {"double", ColumnKind::real},      {"double?", ColumnKind::optionalReal},
        {"uint", ColumnKind::whole},       {"uint?", ColumnKind::optionalWhole},
        {"choice", ColumnKind::choice},    {"names", ColumnKind::names},
        {"text", ColumnKind::text},        {"fault-value", ColumnKind::faultValue}};
    ColumnSpec column;
    const auto name = spec[0].cast<std::string>();
    const auto* found = std::find_if(std::begin(kinds), std::end(kinds),
                                     [&](const auto& k) { return name == k.first; });
    if (found == std::end(kinds)) throw py::value_error("_parse_rows: no column kind " + name);
    column.kind = found->second;
    column.top = spec[1].cast<std::uint64_t>();
    for (const py::handle a : spec[2]) column.allowed.push_back(a.cast<std::string>());
    column.keep = spec[3].cast<bool>();
    return column;
}

// Plain decimal digits up to `top`, leading zeros allowed.
std::optional<std::uint64_t> wholeNumber(std::string_view v, std::uint64_t top) {
    if (v.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // A digit above a small top (1 for a 0/1 flag) must not wrap top - digit.
        if (digit > top || value > (top - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool allIn(std::string_view v, const std::unordered_set<std::string_view>& set) {
    if (v.empty()) return true;
    for (;;) {
        const std::size_t bar = v.find('|');
        if (set.count(v.substr(0, bar)) == 0) return false;
        if (bar == std::string_view::npos) return true;
        v.remove_prefix(bar + 1);
    }
}

bool faultValue(std::string_view v) {
    if (v.substr(0, 5) == "flip:") return wholeNumber(v.substr(5), 63).has_value();
    return formats::parseDouble(v).has_value();
}

// One kept column in the making.
struct ColumnValues {
    std::vector<double> reals;
    std::vector<bool> present;
    std::vector<std::int64_t> wholes;
    std::vector<std::int8_t> codes;
    std::vector<std::string_view> texts;
};

py::str utf8(std::string_view v) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(v.data(), static_cast<Py_ssize_t>(v.size()), "replace"));
}

// Rows of `data` from byte `start` (each line ended by '\n', an optional
// '\r' before it, empty lines skipped), at most `maxRows`, the first on line
// `line` of its file; `final`: the data reaches the end of the file.
// Returns (end, next line, lines, columns, problem): the byte after the last
// row read, the line number after it, each row's line number, the kept
// columns (None where dropped), and the first problem met, if any, after
// which nothing more is read: ("width", line, fields found, last line of the
// file) or ("field", line, column index, the field).
py::tuple parseRows(const py::buffer& buffer, py::ssize_t start, const py::list& specs,
                    py::ssize_t maxRows, std::int64_t line, bool final) {
    const py::buffer_info info = buffer.request();
    const char* data = static_cast<const char*>(info.ptr);
    const auto size = static_cast<std::size_t>(info.size * info.itemsize);
    std::vector<ColumnSpec> columns;
    for (const py::handle item : specs) columns.push_back(columnSpec(item));
    // Views into the names where they now stay.
    for (ColumnSpec& c : columns) c.set.insert(c.allowed.begin(), c.allowed.end());
    const std::size_t width = columns.size();
    std::vector<ColumnValues> values(width);
    std::vector<std::int64_t> lines;
    std::vector<std::string_view> fields(width);
    py::object problem = py::none();
    auto pos = static_cast<std::size_t>(start);
    while (static_cast<py::ssize_t>(lines.size()) < maxRows && pos < size) {
        const auto* newline = static_cast<const char*>(std::memchr(data + pos, '\n', size - pos));
        if (newline == nullptr) break;  // the caller hands over whole lines only
        const auto next = static_cast<std::size_t>(newline - data) + 1;
        std::size_t end = next - 1;
        if (end > pos && data[end - 1] == '\r') --end;
        if (end == pos) {
            pos = next;
            ++line;
            continue;
        }
        const std::string_view row(data + pos, end - pos);
        const auto found = static_cast<std::size_t>(std::count(row.begin(), row.end(), ',')) + 1;
        if (found != width) {
            problem = py::make_tuple("width", line, found, final && next == size);
            break;
        }
        std::size_t at = 0;
        for (std::size_t c = 0; c < width; ++c) {
            const std::size_t comma = row.find(',', at);
            fields[c] = row.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
            at = comma + 1;
        }
        bool good = true;
        for (std::size_t c = 0; c < width && good; ++c) {
            const ColumnSpec& spec = columns[c];
            ColumnValues& out = values[c];
            const std::string_view v = fields[c];
            switch (spec.kind) {
                case ColumnKind::real:
                case ColumnKind::optionalReal: {
                    if (v.empty() && spec.kind == ColumnKind::optionalReal) {
                        if (spec.keep) {
                            out.reals.push_back(0.0);
                            out.present.push_back(false);
                        }
                        break;
                    }
                    const std::optional<double> x = formats::parseDouble(v);
                    good = x.has_value();
                    if (good && spec.keep) {
                        out.reals.push_back(*x);
                        out.present.push_back(true);
                    }
                    break;
                }
                case ColumnKind::whole:
                case ColumnKind::optionalWhole: {
                    if (v.empty() && spec.kind == ColumnKind::optionalWhole) {
                        if (spec.keep) out.wholes.push_back(-1);
                        break;
                    }
                    const std::optional<std::uint64_t> x = wholeNumber(v, spec.top);
                    good = x.has_value();
                    if (good && spec.keep) out.wholes.push_back(static_cast<std::int64_t>(*x));
                    break;
                }
                case ColumnKind::choice: {
                    const auto it = std::find(spec.allowed.begin(), spec.allowed.end(), v);
                    good = it != spec.allowed.end();
                    if (good && spec.keep) out.codes.push_back(static_cast<std::int8_t>(it - spec.allowed.begin()));
                    break;
                }
                case ColumnKind::names:
                case ColumnKind::text:
                case ColumnKind::faultValue:
                    good = spec.kind == ColumnKind::names  ? allIn(v, spec.set)
                           : spec.kind == ColumnKind::text ? spec.set.count(v) != 0
                                                           : faultValue(v);
                    if (good && spec.keep) out.texts.push_back(v);
                    break;
            }
            if (!good) problem = py::make_tuple("field", line, c, utf8(v));
        }
        if (!good) break;
        lines.push_back(line);
        pos = next;
        ++line;
    }
    // A row refused part-way has left values in the columns before it.
    const std::size_t rows = lines.size();
    py::list kept;
    for (std::size_t c = 0; c < width; ++c) {
        const ColumnSpec& spec = columns[c];
        ColumnValues& v = values[c];
        if (!spec.keep) {
            kept.append(py::none());
            continue;
        }
        const auto n = static_cast<py::ssize_t>(rows);
        switch (spec.kind) {
            case ColumnKind::real:
                kept.append(py::array_t<double>(n, v.reals.data()));
                break;
            case ColumnKind::optionalReal: {
                py::array_t<bool> present(n);
                bool* p = present.mutable_data();
                for (std::size_t i = 0; i < rows; ++i) p[i] = v.present[i];
                kept.append(py::make_tuple(py::array_t<double>(n, v.reals.data()), present));
                break;
            }
            case ColumnKind::whole:
            case ColumnKind::optionalWhole:
                kept.append(py::array_t<std::int64_t>(n, v.wholes.data()));
                break;
            case ColumnKind::choice:
                kept.append(py::array_t<std::int8_t>(n, v.codes.data()));
                break;
            default: {
                py::list texts(n);
                for (std::size_t i = 0; i < rows; ++i) {
                    PyList_SET_ITEM(texts.ptr(), static_cast<Py_ssize_t>(i), utf8(v.texts[i]).release().ptr());
                }
                kept.append(texts);
            }
        }
    }
    return py::make_tuple(pos, line, py::array_t<std::int64_t>(static_cast<py::ssize_t>(rows), lines.data()),
                          kept, problem);
}

// The rows from byte `start`: lines that are not empty once a '\r' before
// the '\n' is dropped.
std::int64_t countRows(const py::buffer& buffer, py::ssize_t start) {
    const py::buffer_info info = buffer.request();
    const char* data = static_cast<const char*>(info.ptr);
    const auto size = static_cast<std::size_t>(info.size * info.itemsize);
    std::int64_t rows = 0;
    for (auto pos = static_cast<std::size_t>(start); pos < size;) {
        const auto* newline = static_cast<const char*>(std::memchr(data + pos, '\n', size - pos));
        const std::size_t next = newline == nullptr ? size : static_cast<std::size_t>(newline - data) + 1;
        const std::size_t end = newline == nullptr ? size : next - 1;
        if (end > pos && !(end - pos == 1 && data[pos] == '\r')) ++rows;
        pos = next;
    }
    return rows;
}

// The index of the first byte above 127, or -1.
py::ssize_t firstNonAscii(const py::buffer& buffer) {
    const py::buffer_info info = buffer.request();
    const auto* data = static_cast<const unsigned char*>(info.ptr);
    const auto size = static_cast<py::ssize_t>(info.size * info.itemsize);
    for (py::ssize_t i = 0; i < size; ++i) {
        if (data[i] > 127) return i;
    }
    return -1;
}

template <typename Names>
py::tuple namesOf(const Names& names) {
    py::list list;
    for (const auto& name : names) list.append(py::str(std::string(name)));
    return py::tuple(list);
}

py::tuple columnsOf(std::string_view header) {
    std::vector<std::string_view> names;
    for (std::size_t at = 0; at <= header.size();) {
        const std::size_t comma = std::min(header.find(',', at), header.size());
        names.push_back(header.substr(at, comma - at));
        at = comma + 1;
    }
    return namesOf(names);
}

std::string upsetHeader(bool closedLoop, bool timed) {
    studies::UpsetSettings settings;
    if (timed) settings.controlPeriod = 1.0;
    return studies::upsetReportHeader(
        studies::UpsetFacts(settings, 0, closedLoop, 0, upsets::UpsetSpace{}, upsets::UpsetSpace{}));
}

// The columns of every file the report reads, by kind, as the writers
// write them: the pages recognise a file by them and read nothing else.
py::dict reportColumns() {
    py::dict d;
    d["outputs"] = columnsOf(simulation::outputHeader);
    d["scenario"] = namesOf(simulation::scenarioColumns);
    d["diff"] = columnsOf(simulation::differencesHeader);
    d["fault-script"] = columnsOf(simulation::faultScriptHeader);
    d["campaign"] = columnsOf(studies::campaignReportHeader());
    d["sweep"] = columnsOf(studies::sweepReportHeader(false));
    d["sweep-flip"] = columnsOf(studies::sweepReportHeader(true));
    d["upset"] = columnsOf(upsetHeader(false, false));
    d["upset-timed"] = columnsOf(upsetHeader(false, true));
    d["upset-fly"] = columnsOf(upsetHeader(true, true));
    d["trajectory"] = namesOf(flight::trajectoryColumns());
    d["trajectory-old"] = namesOf(flight::legacyTrajectoryColumns());
    // A mission with the environment's tables: five more after faults.
    std::vector<std::string_view> environment(flight::trajectoryColumns().begin(),
                                              flight::trajectoryColumns().end());
    environment.insert(environment.end(), flight::environmentColumns().begin(),
                       flight::environmentColumns().end());
    d["trajectory-environment"] = namesOf(environment);
    d["stores"] = columnsOf(simulation::storesHeader);
    d["curves"] = columnsOf(studies::censusCurvesHeader());
    return d;
}

}  // namespace

void bindReportSupport(py::module_& m) {
    // The names the reports write, in the order of their codes.
    m.attr("DIFF_KINDS") = namesOf(simulation::diffKindNames);
    std::vector<std::string> kindColumns;
    std::vector<std::string> outcomes;
    for (std::size_t k = 0; k < simulation::diffKindCount; ++k) {
        kindColumns.push_back(simulation::diffKindColumn(static_cast<simulation::DiffKind>(k)));
    }
    for (int o = 0; o <= static_cast<int>(studies::RunOutcome::changed); ++o) {
        outcomes.emplace_back(studies::outcomeName(static_cast<studies::RunOutcome>(o)));
    }
    m.attr("DIFF_KIND_COLUMNS") = namesOf(kindColumns);
    m.attr("OUTCOMES") = namesOf(outcomes);
    std::vector<std::string_view> implementations;
    for (std::size_t i = 0; i < studies::implementationCount; ++i) {
        implementations.push_back(studies::implementationName(static_cast<studies::Implementation>(i)));
    }
    m.attr("IMPLEMENTATIONS") = namesOf(implementations);
    std::vector<std::string_view> categories;
    for (std::uint32_t c = 1; c <= faultCategoryCount; ++c) categories.push_back(faultCategoryName(c));
    m.attr("FAULT_CATEGORIES") = namesOf(categories);
    std::vector<std::string_view> stores;
    for (std::size_t s = 0; s < storeCount; ++s) stores.push_back(storeKey(static_cast<StoreId>(s)));
    m.attr("STORE_KEYS") = namesOf(stores);
    m.attr("REPORT_COLUMNS") = reportColumns();
    std::vector<std::string_view> integers;
    const auto& trajectory = flight::trajectoryColumns();
    for (std::size_t c = 0; c < trajectory.size(); ++c) {
        if (flight::isTrajectoryIntegerColumn(c)) integers.push_back(trajectory[c]);
    }
    m.attr("TRAJECTORY_INTEGER_COLUMNS") = namesOf(integers);

    m.def("_first_non_ascii", &firstNonAscii, py::arg("data"));
    m.def("_parse_rows", &parseRows, py::arg("data"), py::arg("start"), py::arg("columns"),
          py::arg("max_rows"), py::arg("line"), py::arg("final"));
    m.def("_count_rows", &countRows, py::arg("data"), py::arg("start"));
    m.def("_parse_doubles", &parseDoubles, py::arg("fields"));
    m.def("_format_doubles", &formatDoubles, py::arg("values"));
    m.def("_mode_numbers", &modeNumbers, py::arg("in6"));
    m.def("_differs", &differs, py::arg("a"), py::arg("b"));
    m.def("_differences", &differences, py::arg("faulty"), py::arg("twin"));
    m.def(
        "_share_interval95",
        [](std::uint64_t k, std::uint64_t n) {
            if (n == 0 || k > n) throw py::value_error("_share_interval95: need 0 <= k <= n, n > 0");
            const studies::ShareInterval i = studies::shareInterval95(k, n);
            return py::make_tuple(i.low, i.high);
        },
        py::arg("k"), py::arg("n"));
    m.def(
        "_campaign_run_seed",
        [](std::uint64_t seed, std::uint64_t run) { return studies::runSeed(seed, run); },
        py::arg("seed"), py::arg("run"));
}

}  // namespace vesperlanthorn::python
