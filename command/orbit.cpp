// `vesperlanthorn orbit`: SGP4 positions and velocities (TEME) of every
// satellite of a two-line element file at times since each one's epoch.
// The whole file is read and checked before anything is written, so that
// bad input leaves no output, not even on standard output.
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/arguments.h"
#include "command/subcommands.h"
#include "formats/csv.h"
#include "formats/error.h"
#include "formats/number_format.h"
#include "formats/output_file.h"
#include "orbit/sgp4.h"
#include "orbit/tle.h"

namespace vesperlanthorn::command {

using formats::InUsage;
using formats::Option;
using formats::OutputFile;
using formats::ToolError;
using formats::declaredOptions;
using formats::formatDouble;
using formats::inputName;
using formats::maxDoubleChars;
using formats::openInput;
using formats::outputOption;
using formats::parseArguments;
using formats::parseDouble;
using formats::quoted;
using formats::usageError;

namespace {

// Expands --minutes into a list of times, reads all element sets into initialised satellites, then
// writes one CSV row per satellite and time. Parsing the arguments fills OrbitArgs, minutesOption
// doing the range work, and orbitMain holds both lists in memory before it opens the output. Rows
// go out satellite by satellite, with the times in the order given, and the output is committed
// only after the last one. This header fixes the nine columns that both kinds of row in orbitMain
// must match.
constexpr std::string_view orbitHeader = "satnum,tsince_min,x_km,y_km,z_km,vx_km_s,vy_km_s,vz_km_s,error";
// Far above any real use (a week at one-second steps is 604 801 times),
// low enough that a slip of the keyboard does not fill the disk.
constexpr double maxTimes = 1e8;

// START:STOP:STEP as the times START + k STEP, k = 0, 1, ... up to STOP
// (within a millionth of a step, so that 0:1440:0.1 ends at 1440).
std::vector<double> minutesOption(const std::string& text) {
    // usageError does not return, so no vector is ever produced; the return type only lets callers
    // write return bad(...).
    const auto bad = [&](const std::string& why) -> std::vector<double> {
        usageError("--minutes " + quoted(text) + ": " + why);
    };
    double v[3];
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        // The first two fields end at a colon and the third runs to the end of the text. For
        // 0:1440:0.1 the fields start at 0, 2 and 7; a third colon is refused when i is 2.
        const std::size_t colon = i < 2 ? text.find(':', start) : text.size();
        if (i == 2 && text.find(':', start) != std::string::npos) {
            return bad("expected START:STOP:STEP (minutes since the epoch)");
        }
        if (colon == std::string::npos) return bad("expected START:STOP:STEP (minutes since the epoch)");
        const std::string_view field = std::string_view(text).substr(start, colon - start);
        const std::optional<double> d = parseDouble(field);
        if (!d || !std::isfinite(*d)) {
            return bad(std::string(i == 0 ? "START" : i == 1 ? "STOP" : "STEP") + " " + quoted(field) +
                       " is not a finite number");
        }
        v[i] = *d;
        start = colon + 1;
    }
    const double first = v[0], last = v[1], step = v[2];
    // Must come before the division by step below.
    if (step == 0.0) return bad("STEP is 0");
    // A negative product means the signs differ. START equal to STOP gives 0 and passes, yielding
    // a single time whatever the step's sign.
    if ((last - first) * step < 0.0) return bad("STEP goes away from STOP");
    // The quotient counts whole steps and the 1 adds START itself: 0:10:3 gives floor(3.33) + 1 =
    // 4 times, 0, 3, 6 and 9. The small addition keeps a quotient rounded to just under a whole
    // number from losing the last time.
    const double count = std::floor((last - first) / step + 1e-6) + 1.0;
    // Written as a negated comparison so that NaN is refused too. An infinite count, from a
    // difference that overflows, also stops here, before the cast to an integer that could not
    // hold it.
    if (!(count <= maxTimes)) return bad("more than 100000000 times");
    std::vector<double> times(static_cast<std::size_t>(count));
    // Each time is computed from k rather than by adding step repeatedly, so rounding errors do
    // not build up along the list.
    for (std::size_t k = 0; k < times.size(); ++k) times[k] = first + static_cast<double>(k) * step;
    return times;
}

void appendNumber(std::string& row, double v) {
    char text[maxDoubleChars];
    // The digits go through a stack buffer sized for the longest number, and formatDouble's result
    // marks where the append ends.
    row.append(text, formatDouble(v, text));
}

struct OrbitArgs {
    std::optional<std::string> output;
    // Holds the expanded times, not the text; empty means the option was not given, which
    // orbitMain refuses.
    std::optional<std::vector<double>> minutes;
};

std::vector<Option> orbitOptions(OrbitArgs& a) {
    return {
        {.name = "--minutes",
         .value = "START:STOP:STEP",
         .help = "the times, minutes (STEP may be negative,\n"
                 "towards a STOP before START).",
         .apply = [&a](const std::string& v) { a.minutes = minutesOption(v); },
         .usage = InUsage::required},
        outputOption(a.output, "OUT.csv", "the file to write (standard output without it)."),
    };
}

int orbitMain(const std::vector<std::string>& args) {
    OrbitArgs a;
    std::optional<std::string> input;
    parseArguments(args, orbitOptions(a), input, "element set file");
    const std::optional<std::string>& output = a.output;
    const std::optional<std::vector<double>>& minutes = a.minutes;
    // The optionals are dereferenced without further checks below, which relies on usageError not
    // returning.
    if (!input || !minutes) {
        usageError("orbit needs the element set file and the times: vesperlanthorn orbit TLE.txt --minutes "
                   "START:STOP:STEP [-o OUT.csv]");
    }

    std::vector<orbit::Sgp4Satellite> satellites;
    {
        // Owns the stream when openInput opens a file; in is only a reference, so this must live
        // until the text has been read.
        std::unique_ptr<std::ifstream> file;
        std::istream& in = openInput(*input, "element set file", file);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) throw ToolError(inputName(*input) + ": cannot be read");
        try {
            for (const orbit::TwoLineElements& e : orbit::parseTleText(text, inputName(*input))) {
                satellites.push_back(orbit::sgp4Init(e));
            }
        } catch (const orbit::TleError& e) {
            // Rethrown as ToolError, the type this command uses for its other input failures.
            throw ToolError(e.what());
        }
        // Reached when the text parses but holds no set, for example only blank or '#' lines.
        if (satellites.empty()) throw ToolError(inputName(*input) + ": no element set in the file");
    }

    // Opened only after every set has been parsed and initialised, which keeps bad input from
    // producing output.
    OutputFile file(output.value_or("-"));
    file.write(std::string(orbitHeader) + "\n");
    std::string row;
    std::size_t failed = 0;
    for (const orbit::Sgp4Satellite& sat : satellites) {
        for (const double t : *minutes) {
            row = std::to_string(sat.satnum);
            row += ',';
            appendNumber(row, t);
            orbit::Sgp4State s;
            const orbit::Sgp4Error e =
                sat.initError != orbit::Sgp4Error::none ? sat.initError : orbit::sgp4Propagate(sat, t, s);
            if (e == orbit::Sgp4Error::none) {
                for (const double v : {s.position[0], s.position[1], s.position[2], s.velocity[0], s.velocity[1],
                                       s.velocity[2]}) {
                    row += ',';
                    appendNumber(row, v);
                }
                // The trailing comma leaves the ninth column, error, empty.
                row += ",\n";
            } else {
                // Seven commas follow satnum and tsince_min: they enclose six empty columns and
                // put the code in the ninth, as in 5,0,,,,,,,1.
                row += ",,,,,,," + std::to_string(static_cast<int>(e)) + "\n";
                // Failed rows are counted for the summary but do not change the exit status.
                ++failed;
            }
            file.write(row);
        }
    }
    file.commit();
    // The summary is printed only when the rows went to a named file, so standard output never
    // mixes it with CSV.
    if (output && *output != "-") {
        const std::size_t rows = satellites.size() * minutes->size();
        std::printf("%s: %zu %s, %zu %s, %zu failed\n", output->c_str(), satellites.size(),
                    satellites.size() == 1 ? "satellite" : "satellites", rows, rows == 1 ? "row" : "rows", failed);
    }
    return 0;
}

}  // namespace

const Subcommand orbitSubcommand{
    "orbit",
    "TLE.txt",
    R"(  SGP4 (with its deep-space part for periods of 225 minutes and more,
  WGS-72 constants) for each satellite of TLE.txt ("-": standard input),
  two-line element sets each optionally under a title line of up to 24
  columns; blank lines and lines starting '#' are skipped. The times are
  START, START + STEP, ... up to STOP, in minutes since each satellite's
  epoch. Writes
  satnum,tsince_min,x_km,y_km,z_km,vx_km_s,vy_km_s,vz_km_s,error,
  one row per satellite and time, position (km) and velocity (km/s) in
  TEME (true equator, mean equinox of date), error empty. A
  propagation that fails leaves the six columns empty and gives its code
  in error: 1 mean eccentricity outside [-0.001, 1), 2 mean motion not
  above 0, 3 perturbed eccentricity outside [0, 1], 4 semi-latus rectum
  below 0, 6 decayed (radius under one Earth radius); a set that fails at
  its epoch has its code in every row. Bad input (a wrong checksum, a
  field off its columns, a line missing) stops with the file, line and
  column, nothing written.
)",
    declaredOptions<OrbitArgs, orbitOptions>,
    orbitMain,
};

}  // namespace vesperlanthorn::command
