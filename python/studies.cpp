// The sharded studies in the module, for vesperlanthorn.distributed: a
// shard of campaign, sweep or upset run by the command's own code in this
// process, its part as text, and parts merged into the command's report.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "studies/study_registry.h"
#include "studies/merge.h"
#include "studies/upset_command.h"
#include "studies/census.h"
#include "studies/census_flight.h"
#include "fly.h"
#include "studies/mission_duration.h"
#include "common.h"
#include "formats/error.h"

namespace vesperlanthorn::python {
namespace {

// A FILE* that collects what is written to it, for the summary.
class Collected {
public:
    // The stream keeps the addresses of text_ and size_ and updates both when it is flushed or
    // closed, so the two members must stay in place while it is open. When opening fails the
    // constructor throws, so a constructed object starts with an open stream.
    Collected() : file_(open_memstream(&text_, &size_)) {
        if (file_ == nullptr) throw std::bad_alloc();
    }
    // The stream is still open here when take() was never reached, for instance because the merge
    // threw. It is closed before the free because closing flushes into the buffer and may
    // reallocate it; free accepts the null left when there is no buffer.
    ~Collected() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(text_);
    }
    // A copy would close the same stream and free the same buffer a second time, while the stream
    // went on updating the first object's members. Declaring these also leaves the class without a
    // move.
    Collected(const Collected&) = delete;
    Collected& operator=(const Collected&) = delete;
    std::FILE* file() { return file_; }
    // Good for one call, after the last write: it closes the stream, so file() gives null from
    // then on and a second call would hand that null to fclose.
    std::string take() {
        // Closing flushes what is still buffered; only after that do text_ and size_ describe the
        // whole text.
        std::fclose(file_);
        // Null tells the destructor that the stream is already closed; the buffer is still its to
        // free.
        file_ = nullptr;
        // Built from the length, so a zero byte inside the text does not cut it short.
        return std::string(text_, size_);
    }

private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
    // Declared after text_ and size_ because members are initialised in declaration order: the
    // other way round, their initialisers would overwrite what open_memstream had stored.
    std::FILE* file_;
};

// A list of str (or bytes), for the command's arguments and the parts.
std::vector<std::string> strings(const py::sequence& items, const char* what) {
    std::vector<std::string> out;
    // A lone str is itself a sequence, so passing "ab" instead of ["ab"] gives two arguments, "a"
    // and "b". A lone bytes object yields integers and ends in the type error below.
    for (const py::handle item : items) {
        if (py::isinstance<py::str>(item)) {
            // A str arrives as its UTF-8 encoding, while bytes are copied unchanged, zero bytes
            // included.
            out.push_back(item.cast<std::string>());
        } else if (py::isinstance<py::bytes>(item)) {
            out.push_back(std::string(item.cast<py::bytes>()));
        } else {
            throw py::type_error(std::string(what) + ": expected str or bytes items, found " + typeName(item));
        }
    }
    return out;
}

}  // namespace

void defineStudies(py::module_& m) {
    m.def(
        "_shard",
        [](const std::string& command, const py::sequence& arguments, std::uint32_t index,
           std::uint32_t count) {
            const std::vector<std::string> args = strings(arguments, "_shard");
            // The numbers go through the parser of the textual form, so index 3 of count 8 is read
            // as "3/8" and the range rule stays in one place. A negative number does not get this
            // far: the conversion to uint32 already fails with a TypeError.
            const std::optional<studies::Shard> shard =
                studies::parseShard(std::to_string(index) + "/" + std::to_string(count));
            if (!shard) throw py::value_error("shard: expected 1 <= index <= count <= 1000000");
            // The stores and rand are the block's: one study at a time, and
            // they are as they were afterwards.
            return py::bytes(withBlock([&] { return studies::shardPartText(command, args, *shard); }));
        },
        py::arg("command"), py::arg("args"), py::arg("index"), py::arg("count"),
        "_shard(command, args, index, count) -> bytes\n\nShard index of count of `vesperlanthorn "
        "command args` run in this process; the part it writes.");
    m.def(
        "_check",
        [](const std::string& command, const py::sequence& arguments) {
            studies::checkStudyArguments(command, strings(arguments, "_check"));
        },
        py::arg("command"), py::arg("args"),
        "_check(command, args)\n\nThe arguments checked as the command checks them (ValueError).");
    m.def(
        "_merge",
        [](const py::sequence& items, std::optional<double> wallSeconds) {
            // Copied while the interpreter lock is held, since reading Python items needs it; the
            // merge below then works on C++ strings alone.
            const std::vector<std::string> parts = strings(items, "_merge");
            Collected summary;
            // Declared outside the inner block so that it outlives the lock's release; the Python
            // objects are built from it once the lock is held again.
            std::string report;
            {
                // The scope's end takes the lock back, also when the merge throws, so the
                // exception is translated to Python with the lock held.
                py::gil_scoped_release release;
                report = studies::mergePartTexts(studies::commandStudies(), parts, summary.file(), wallSeconds);
            }
            // The report is returned as raw bytes, but the summary is decoded as UTF-8.
            return py::make_tuple(py::bytes(report), py::str(summary.take()));
        },
        py::arg("parts"), py::arg("wall_seconds") = py::none(),
        "_merge(parts, wall_seconds=None) -> (bytes, str)\n\nParts (in any order) merged: the report "
        "of the unsharded run and its summary, whose time is wall_seconds when given (else the parts' "
        "added up).");
    m.def(
        "_census",
        [](const py::sequence& arguments) {
            // The mode flag is put in front, so callers pass only what follows it: ["x"] becomes
            // {"--census", "x"}.
            std::vector<std::string> args{"--census"};
            for (const std::string& a : strings(arguments, "_census")) args.push_back(a);
            // Parsed before withBlock, so arguments refused by an exception end the call before
            // the study starts.
            const studies::UpsetOptions options = studies::parseUpsetOptions(args, nullptr);
            const studies::CensusStudy study = withBlock([&] { return studies::censusStudy(options); });
            py::list rows;
            for (const studies::CensusCoefficients& c : study.implementations) {
                py::dict row;
                row["implementation"] = c.implementation;
                row["bits"] = c.bits;
                row["steps"] = c.steps;
                row["c1"] = c.c1;
                row["c1_zero_sign_only"] = c.zeroSignOnly;
                row["latent"] = c.latent;
                row["scrub_every"] = c.scrubEvery;
                // ks and failed run in parallel, the count at one position belonging to the k at
                // the same position; _extrapolate takes them back in this form and refuses unequal
                // lengths.
                row["ks"] = c.ks;
                row["failed"] = c.failed;
                row["runs"] = c.runs;
                row["seed"] = c.seed;
                rows.append(row);
            }
            return py::make_tuple(py::bytes(study.report), rows);
        },
        py::arg("args"),
        "_census(args) -> (bytes, list)\n\n`vesperlanthorn upset --census args` in this process: its "
        "report and, per implementation, the coefficients of the extrapolation.");
    m.def(
        "_census_flight",
        [](const py::sequence& arguments, const py::object& mission, const py::object& controller) {
            std::vector<std::string> args{"--census", "--fly"};
            for (const std::string& a : strings(arguments, "_census_flight")) args.push_back(a);
            const studies::UpsetOptions options = studies::parseUpsetOptions(args, nullptr);
            flight::Mission flown = missionOf(mission);
            // Must come before the study call: controllerOf reads the mission, which is moved away
            // there.
            const flight::Controller law = flight::Controller::resolve(controllerOf(controller, flown));
            // The lambda captures by reference, so the move empties the local flown itself;
            // nothing after this line may read it.
            const studies::FlightCensusStudy study =
                withBlock([&] { return studies::flightCensusStudy(options, std::move(flown), law); });
            py::list rows;
            for (const studies::FlightCensusCoefficients& c : study.implementations) {
                py::dict row;
                row["implementation"] = c.implementation;
                row["bits"] = c.bits;
                row["steps"] = c.steps;
                row["strata"] = c.strata;
                row["draws"] = c.draws;
                row["c1"] = c.c1.estimate;
                row["c1_low"] = c.c1.low;
                row["c1_high"] = c.c1.high;
                row["scrub_every"] = c.scrubEvery;
                row["ks"] = c.ks;
                row["failed"] = c.failed;
                row["runs"] = c.runs;
                row["seed"] = c.seed;
                rows.append(row);
            }
            return py::make_tuple(py::bytes(study.report), rows);
        },
        py::arg("args"), py::arg("mission"), py::arg("controller"),
        "_census_flight(args, mission, controller) -> (bytes, list)\n\n`vesperlanthorn upset --census --fly "
        "args` in this process, the mission and the law as fly() takes them: its report and, per "
        "implementation, c1 with its interval and the k-upset counts.");
    m.def(
        "_extrapolate_strata",
        [](double rate, std::uint64_t bits, std::uint64_t steps, const std::vector<std::uint64_t>& populations,
           const std::vector<std::uint64_t>& draws, const std::vector<std::uint64_t>& failing,
           const std::vector<std::uint32_t>& ks, const std::vector<std::uint64_t>& failed, std::uint64_t runs) {
            // Two independent groups: ks pairs with failed, and populations, draws and failing
            // share one entry per stratum. The loop below indexes failing by the length of draws,
            // so a shorter failing would be read past its end.
            if (ks.size() != failed.size() || populations.size() != draws.size() ||
                populations.size() != failing.size()) {
                throw py::value_error("_extrapolate_strata: the lists differ in length");
            }
            std::vector<studies::StratumCount> counts;
            // Draws {100, 50} with failing {3, 0} become {100, 3, 0} and {50, 0, 0}; the third
            // field has no counterpart among the arguments. The populations are passed on
            // separately, in the same order.
            for (std::size_t h = 0; h < draws.size(); ++h) counts.push_back(studies::StratumCount{draws[h], failing[h], 0});
            const studies::Extrapolation x =
                studies::extrapolateSampled(rate, bits, steps, populations, counts, ks, failed, runs);
            py::dict out;
            out["upsets_per_run"] = x.mean;
            out["estimate"] = x.estimate;
            out["low"] = x.low;
            out["high"] = x.high;
            out["tail"] = x.tail;
            return out;
        },
        py::arg("rate"), py::arg("bits"), py::arg("steps"), py::arg("populations"), py::arg("draws"),
        py::arg("failing"), py::arg("ks"), py::arg("failed"), py::arg("runs"),
        "_extrapolate_strata(rate, bits, steps, populations, draws, failing, ks, failed, runs) -> dict\n\n"
        "The closed-loop census's P_fail at a rate, c1 from its strata, as the command prints it.");
    m.def(
        "_extrapolate",
        [](double rate, std::uint64_t bits, std::uint64_t steps, std::uint64_t c1,
           const std::vector<std::uint32_t>& ks, const std::vector<std::uint64_t>& failed, std::uint64_t runs,
           std::optional<double> days, std::optional<double> period) {
            // Here c1 is a single whole count, not drawn from strata, so this is the only pair of
            // lists to match.
            if (ks.size() != failed.size()) throw py::value_error("_extrapolate: ks and failed differ in length");
            const studies::Extrapolation x = studies::extrapolate(rate, bits, steps, c1, ks, failed, runs);
            py::dict out;
            out["upsets_per_run"] = x.mean;
            out["estimate"] = x.estimate;
            out["low"] = x.low;
            out["high"] = x.high;
            out["tail"] = x.tail;
            // Tests whether both were given, not their values, so 0.0 counts as given. With only
            // one of them the mission keys are left out without an error, and a caller must not
            // assume they exist.
            if (days && period) {
                const studies::MissionFailure m = studies::missionFailure(x, *days, steps, *period);
                out["passes"] = m.passes;
                out["mission_estimate"] = m.estimate;
                out["mission_low"] = m.low;
                out["mission_high"] = m.high;
            }
            return out;
        },
        py::arg("rate"), py::arg("bits"), py::arg("steps"), py::arg("c1"), py::arg("ks"), py::arg("failed"),
        py::arg("runs"), py::arg("days") = py::none(), py::arg("period") = py::none(),
        "_extrapolate(rate, bits, steps, c1, ks, failed, runs, days=None, period=None) -> dict\n\n"
        "The failure probability per run at rate (per bit per step) with its interval, and over days "
        "of passes of steps x period seconds.");
}

}  // namespace vesperlanthorn::python
