// _fly(): a mission from a dict with the mission file's structure, a file or
// the built-in one, flown without the GIL from a freshly loaded block; the
// block's state is put back afterwards. Returns the trajectory's column
// names, the trajectory as one (N, 54) float64 array (N, 59 with the
// mission's environment, as `fly -o` writes it) and the summary as a dict.
#include "fly.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/snapshot.h"
#include "fault_writes.h"
#include "flight/flight.h"
#include "flight/mission_toml.h"
#include "flight/trajectory.h"
#include "formats/error.h"

namespace vesperlanthorn::python {
namespace {

// Radians in one degree; the summary divides by it to turn radians into degrees.
constexpr double degree = std::numbers::pi / 180.0;

// A Python value as a TOML node, for the mission reader: the same keys and
// checks as a file, with key paths in the messages instead of lines.
class MissionConverter {
public:
    // The types are looked up per conversion: a static Python object would
    // outlive the interpreter and be destroyed after Py_Finalize.
    MissionConverter()
        : integral_(py::module_::import("numbers").attr("Integral")),
          real_(py::module_::import("numbers").attr("Real")),
          numpyBool_(py::module_::import("numpy").attr("bool_")),
          mapping_(py::module_::import("collections.abc").attr("Mapping")) {}

    bool isMapping(py::handle value) const { return py::isinstance(value, mapping_); }

    toml::table tableOf(py::handle mapping, const std::string& path) {
        const Open open(*this, mapping, path);
        toml::table t;
        for (py::handle key : mapping.attr("keys")()) {
            if (!py::isinstance<py::str>(key)) {
                throw py::type_error("mission: " + shownPath(path) + ": keys must be strings, found " +
                                     reprOf(key));
            }
            const std::string name = key.cast<std::string>();
            const std::string at = path.empty() ? name : path + "." + name;
            convert(mapping.attr("__getitem__")(key), at,
                    [&](auto&& v) { t.insert(name, std::forward<decltype(v)>(v)); });
        }
        return t;
    }

private:
    // Far deeper than any mission, and shallow enough for the C++ stack
    // (the conversion and the TOML nodes' destructors recurse).
    static constexpr std::size_t maxDepth = 100;

    static std::string shownPath(const std::string& path) {
        return path.empty() ? std::string("the mission") : path;
    }

    // A dict or list being converted: a value that is one of them again
    // contains itself, and the conversion would never end.
    class Open {
    public:
        Open(MissionConverter& c, py::handle container, const std::string& path) : c_(c) {
            for (const auto& [object, at] : c.open_) {
                if (object == container.ptr()) {
                    throw py::value_error("mission: " + shownPath(path) + ": the " + typeName(container) +
                                          " contains itself (it is " + shownPath(at) + ")");
                }
            }
            if (c.open_.size() == maxDepth) {
                throw py::value_error("mission: " + shownPath(path) + ": nested more than " +
                                      std::to_string(maxDepth) + " dicts and lists deep");
            }
            c.open_.emplace_back(container.ptr(), path);
        }
        ~Open() { c_.open_.pop_back(); }
        Open(const Open&) = delete;
        Open& operator=(const Open&) = delete;

    private:
        MissionConverter& c_;
    };

    // Not a template: its lambda's type would make one convert per depth.
    void append(toml::array& into, py::handle value, const std::string& path) {
        convert(value, path, [&](auto&& v) { into.push_back(std::forward<decltype(v)>(v)); });
    }

    template <typename Put>
    void convert(py::handle value, const std::string& path, Put put) {
        if (py::isinstance<py::bool_>(value) || py::isinstance(value, numpyBool_)) {
            put(value.cast<bool>());
        } else if (py::isinstance(value, integral_)) {
            const py::int_ i = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
            int overflow = 0;
            const long long v = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
            if (overflow != 0) throw py::value_error("mission: " + path + ": the integer is too large");
            put(static_cast<std::int64_t>(v));
        } else if (py::isinstance(value, real_)) {
            put(value.cast<double>());
        } else if (py::isinstance<py::str>(value)) {
            put(value.cast<std::string>());
        } else if (isMapping(value)) {
            put(tableOf(value, path));
        } else if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value) ||
                   py::isinstance<py::array>(value)) {
            const Open open(*this, value, path);
            const py::list items = py::isinstance<py::array>(value)
                                       ? py::list(value.attr("tolist")())
                                       : py::list(py::reinterpret_borrow<py::object>(value));
            toml::array a;
            for (std::size_t i = 0; i < items.size(); ++i) {
                append(a, items[i], path + "[" + std::to_string(i + 1) + "]");
            }
            put(std::move(a));
        } else {
            throw py::type_error("mission: " + path + ": a " + typeName(value) +
                                 " has no place in a mission (numbers, strings, booleans, lists and dicts)");
        }
    }

    py::object integral_;
    py::object real_;
    py::object numpyBool_;
    py::object mapping_;
    // The dicts and lists the value being converted lies in, outermost
    // first, with their paths.
    std::vector<std::pair<PyObject*, std::string>> open_;
};

}  // namespace

flight::Mission missionOf(const py::object& mission) {
    if (mission.is_none()) return flight::builtinMission();
    if (py::isinstance<py::str>(mission) || py::isinstance(mission, py::module_::import("os").attr("PathLike"))) {
        return flight::readMission(
            py::str(py::module_::import("os").attr("fspath")(mission)).cast<std::string>());
    }
    MissionConverter converter;
    if (!converter.isMapping(mission)) {
        throw py::type_error("fly: the mission must be a dict with the mission file's structure, "
                             "a path to a mission file, or None for the built-in one; got " +
                             typeName(mission));
    }
    return flight::missionFromTable(converter.tableOf(mission, ""), "mission", ".");
}

// The controller argument: a dict like the [controller] table ({"law": ...,
// parameter: value}) in place of the mission's, or None for the mission's.
flight::ControllerChoice controllerOf(const py::object& controller, const flight::Mission& mission) {
    if (controller.is_none()) return mission.controller;
    MissionConverter converter;
    if (!converter.isMapping(controller)) {
        throw py::type_error("fly: controller must be a dict like the mission's [controller] table "
                             "({\"law\": name or plugin path, parameter: value, ...}) or None; got " +
                             typeName(controller));
    }
    const toml::table table = converter.tableOf(controller, "controller");
    // A relative plugin path is the working directory's, as on the command line.
    return flight::controllerFromTable(&table, "fly", ".");
}

namespace {

struct Rows : flight::FlightObserver {
    std::vector<double> values;
    // Columns per row: the environment's five follow when the mission has it.
    std::size_t width = flight::trajectoryColumnCount;
    // progress(done, total) a few times a second, with the GIL, when given;
    // what it raises ends its calls and is raised after the flight.
    py::object progress;
    std::uint64_t total = 0;
    std::optional<py::error_already_set> progressError;
    std::chrono::steady_clock::time_point lastCall = std::chrono::steady_clock::now();

    void step(const flight::FlightRow& row) override {
        const std::size_t at = values.size();
        values.resize(at + width);
        flight::trajectoryValues(row, values.data() + at);
        if (width > flight::trajectoryColumnCount) {
            flight::environmentValues(row, values.data() + at + flight::trajectoryColumnCount);
        }
        if (progress && !progressError && (row.step & 1023) == 1023) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastCall >= std::chrono::milliseconds(200)) {
                lastCall = now;
                py::gil_scoped_acquire gil;
                try {
                    progress(row.step + 1, total);
                } catch (py::error_already_set& e) {
                    progressError = std::move(e);
                }
            }
        }
    }
};

py::object optionalSeconds(const std::optional<double>& s) { return s ? py::object(py::float_(*s)) : py::none(); }

py::dict summaryOf(const flight::Mission& m, const flight::FlightSummary& s,
                   const flight::Controller& controller) {
    py::dict d;
    d["mission"] = s.mission;
    py::dict law;
    law["name"] = controller.name();
    law["plugin"] = controller.plugin() ? py::object(py::str(controller.plugin()->path)) : py::none();
    // A kit law's form as flown; the block has its own copies.
    law["form"] = controller.isBlock() ? py::none()
                                       : py::object(py::str(controller.form() == kit::Form::single ? "single" : "triple"));
    py::dict parameters;
    for (const auto& [key, value] : controller.parameters()) parameters[py::str(key)] = value;
    law["parameters"] = parameters;
    d["law"] = law;
    d["steps"] = s.steps;
    d["control_period_s"] = s.period;
    d["duration_s"] = static_cast<double>(s.steps) * s.period;
    py::list phases;
    for (std::size_t i = 0; i < s.phases.size(); ++i) {
        const flight::PhaseSummary& p = s.phases[i];
        const bool pointing = p.mode == 1 || p.mode == 2;
        py::dict ph;
        ph["name"] = p.name;
        ph["mode"] = p.mode;
        ph["target"] = pointing ? py::object(py::str(p.target)) : py::none();
        ph["start_s"] = p.start;
        ph["end_s"] = p.end;
        ph["steps"] = p.steps;
        ph["detumbled_after_s"] = optionalSeconds(p.detumbledAfter);
        const flight::Phase& plan = m.phases[i];
        ph["rate_threshold_deg_s"] =
            p.mode == 0 ? py::object(py::float_(plan.plan.rateThreshold / degree)) : py::none();
        ph["final_rate_deg_s"] = p.mode == 0 ? py::object(py::float_(p.finalRate / degree)) : py::none();
        ph["bound_deg"] = pointing ? py::object(py::float_(plan.bound / degree)) : py::none();
        ph["settled_after_s"] = optionalSeconds(p.settledAfter);
        ph["final_error_deg"] = pointing ? py::object(py::float_(p.finalError / degree)) : py::none();
        ph["worst_error_after_settle_deg"] =
            pointing ? py::object(py::float_(p.worstAfterSettle / degree)) : py::none();
        ph["met"] = p.met;
        phases.append(ph);
    }
    d["phases"] = phases;
    py::dict faults;
    faults["total"] = s.faults.total();
    const char* names[] = {"input", "output", "state", "parameter"};
    for (int c = 1; c <= 4; ++c) faults[names[c - 1]] = s.faults.category(c);
    d["faults"] = faults;
    d["fault_steps"] = s.faultSteps;
    if (s.environment) {
        // The summary line's shares, and the counts they come from.
        py::dict e;
        e["saa_steps"] = s.saaSteps;
        e["eclipse_steps"] = s.eclipseSteps;
        e["saa_share"] = s.saaShare();
        e["eclipse_share"] = s.eclipseShare();
        d["environment"] = e;
    } else {
        d["environment"] = py::none();
    }
    d["script_writes"] = s.scriptWrites;
    if (s.twin.flown) {
        py::dict t;
        t["identical"] = !s.twin.firstStep.has_value();
        t["compared_steps"] = s.twin.comparedSteps;
        t["first_step"] = s.twin.firstStep ? py::object(py::int_(*s.twin.firstStep)) : py::none();
        t["first_time_s"] = s.twin.firstStep ? py::object(py::float_(s.twin.firstTime)) : py::none();
        t["first_difference"] = s.twin.firstStep ? py::object(py::str(s.twin.firstWhat)) : py::none();
        t["differing_steps"] = s.twin.differingSteps;
        t["max_attitude_difference_deg"] = s.twin.maxAttitudeDifference / degree;
        t["max_rate_difference_deg_s"] = s.twin.maxRateDifference / degree;
        d["twin"] = t;
    } else {
        d["twin"] = py::none();
    }
    const std::vector<std::string> failures = s.failures(m);
    d["failed"] = !failures.empty();
    py::list reasons;
    for (const std::string& f : failures) reasons.append(f);
    d["failures"] = reasons;
    if (s.nonFinite) {
        py::dict n;
        n["step"] = s.nonFinite->step;
        n["time_s"] = s.nonFinite->time;
        n["message"] = s.nonFinite->message;
        d["non_finite"] = n;
    } else {
        d["non_finite"] = py::none();
    }
    return d;
}

// The law's elements as its rows name them; none for the block.
std::unique_ptr<simulation::LawElements> lawNames(const flight::Controller& controller) {
    if (controller.isBlock()) return nullptr;
    return std::make_unique<simulation::LawElements>(flight::lawElementNames(*controller.make()));
}

py::tuple fly(const py::object& missionArg, const py::object& seed, const py::object& noiseSeed,
              bool twin, const py::object& faultScript, bool viaBlock, const py::object& progress,
              const py::object& controllerArg) {
    flight::FlightOptions o;
    o.twin = twin;
    o.path = viaBlock ? simulation::StepPath::block : simulation::StepPath::direct;
    if (!seed.is_none()) {
        const long long v = seed.cast<long long>();
        if (v < 0 || v > 4294967295LL) throw py::value_error("fly: seed must be 0 to 4294967295");
        o.randSeed = static_cast<std::uint32_t>(v);
    }
    if (!noiseSeed.is_none()) {
        const py::int_ v = noiseSeed.cast<py::int_>();
        if (v.attr("__lt__")(0).cast<bool>() || v.attr("bit_length")().cast<int>() > 64) {
            throw py::value_error("fly: noise_seed must be 0 to 2**64 - 1");
        }
        o.noiseSeed = v.cast<std::uint64_t>();
    }
    flight::Mission mission;
    simulation::FaultScript script;
    flight::Controller controller;
    try {
        mission = missionOf(missionArg);
        controller = flight::Controller::resolve(controllerOf(controllerArg, mission));
        if (faultScript.is_none() || py::isinstance<py::str>(faultScript)) {
            std::optional<std::string> scriptPath;
            if (!faultScript.is_none()) scriptPath = faultScript.cast<std::string>();
            script = flight::missionFaultScript(mission, scriptPath, &controller);
        } else {
            script = faultRowsScript(faultScript, "fly: fault_script", lawNames(controller).get());
        }
    } catch (const formats::ToolError& e) {
        throw py::value_error(e.what());
    }
    o.faultScript = script.empty() ? nullptr : &script;
    o.controller = &controller;
    Rows rows;
    if (mission.environment.present) rows.width += flight::environmentColumnCount;
    if (!progress.is_none()) {
        rows.progress = progress;
        rows.total = mission.maxSteps();
    }
    rows.values.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(mission.maxSteps(), 1u << 20)) *
                        rows.width);
    flight::FlightSummary summary;
    std::optional<std::string> problem;
    withBlock([&] {
        // The caller's block comes back whatever happens.
        struct Restore {
            StoreSnapshot state = takeSnapshot();
            ~Restore() { restoreSnapshot(state); }
        } restore;
        try {
            summary = flight::fly(mission, o, &rows);
            script.checkSteps(summary.steps);
        } catch (const formats::ToolError& e) {
            problem = e.what();
        }
    });
    if (rows.progressError) throw std::move(*rows.progressError);
    if (problem) throw py::value_error(*problem);
    if (!progress.is_none()) progress(summary.steps, summary.steps);  // a phase may end early

    const auto n = static_cast<py::ssize_t>(rows.values.size() / rows.width);
    py::array_t<double> data({n, static_cast<py::ssize_t>(rows.width)});
    std::copy(rows.values.begin(), rows.values.end(), data.mutable_data());
    py::tuple columns(rows.width);
    for (std::size_t i = 0; i < rows.width; ++i) {
        columns[i] = py::str(std::string(i < flight::trajectoryColumnCount
                                              ? flight::trajectoryColumns()[i]
                                              : flight::environmentColumns()[i - flight::trajectoryColumnCount]));
    }
    return py::make_tuple(columns, data, summaryOf(mission, summary, controller));
}

// What a report page needs of a mission file to judge a flight of it: per
// phase its name, mode and what it must meet, in the units the mission
// reader keeps (rad, rad/s, s), so that the page's verdicts are the
// summary's to the bit.
py::dict missionPhases(const std::string& text, const std::string& name) {
    flight::Mission m;
    try {
        m = flight::parseMission(text, name, ".");
    } catch (const formats::ToolError& e) {
        throw py::value_error(e.what());
    }
    py::dict d;
    d["control_period_s"] = m.spacecraft.period;
    py::list phases;
    for (const flight::Phase& p : m.phases) {
        py::dict ph;
        ph["name"] = p.name;
        ph["mode"] = p.plan.mode;
        ph["steps"] = p.plan.steps;
        ph["until_detumbled"] = p.plan.untilDetumbled;
        ph["rate_threshold_rad_s"] = p.plan.rateThreshold;
        ph["hold_steps"] = p.plan.holdSteps;
        ph["bound_rad"] = p.bound;
        ph["settle_s"] = p.settle;
        phases.append(ph);
    }
    d["phases"] = phases;
    return d;
}

}  // namespace

void defineFly(py::module_& m) {
    m.def("_mission_phases", &missionPhases, py::arg("text"), py::arg("name"),
          "_mission_phases(text, name) -> dict\n\nA mission file's control period and, per phase, its "
          "name, mode, steps, detumble condition (rad/s), bound (rad) and settle time (s).");
    m.def("_fly", &fly, py::arg("mission"), py::arg("seed"), py::arg("noise_seed"), py::arg("twin"),
          py::arg("fault_script"), py::arg("via_block"), py::arg("progress") = py::none(),
          py::arg("controller") = py::none(),
          "_fly(mission, seed, noise_seed, twin, fault_script, via_block, progress=None, controller=None) -> (columns, data, summary)\n\n"
          "The flight engine behind vesperlanthorn.fly(); use that.");
}

}  // namespace vesperlanthorn::python
