// `vesperlanthorn field`: the IGRF-13 geomagnetic field at a list of points
// and dates. Every row is read and checked before anything is written, so
// that bad input leaves no output, not even on standard output.
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "formats/arguments.h"
#include "command/subcommands.h"
#include "environment/calendar.h"
#include "environment/geodesy.h"
#include "environment/igrf.h"
#include "formats/csv.h"
#include "formats/error.h"
#include "formats/number_format.h"
#include "formats/output_file.h"

namespace vesperlanthorn::command {

using formats::CsvLineReader;
using formats::Option;
using formats::OutputFile;
using formats::ToolError;
using formats::declaredOptions;
using formats::describeBadDouble;
using formats::formatDouble;
using formats::inputName;
using formats::maxDoubleChars;
using formats::openInput;
using formats::outputOption;
using formats::parseArguments;
using formats::parseDouble;
using formats::quoted;
using formats::splitFields;
using formats::usageError;

namespace {

namespace env = environment;

// Evaluates the field in two passes. PointsReader parses and range-checks the rows into a vector,
// then fieldMain walks that vector, calls the field model and formats each result. The geocentric
// flag must reach both passes, because it sets the lowest altitude the reader accepts and the
// coordinate type handed to the model. A bad row leaves as a ToolError carrying the reader's
// position, so the second pass only meets values already in range. Points stay in the units they
// were read in and turn into radians only at the model call.
constexpr std::string_view pointsHeader = "date,lat_deg,lon_deg,alt_km";
// The column order here must match the order in which fieldMain appends its values, with the total
// last.
constexpr std::string_view fieldHeader =
    "date,lat_deg,lon_deg,alt_km,b_north_nt,b_east_nt,b_down_nt,b_total_nt";
// Indexed like the fields of a row and used only in error messages. Keep the order of
// pointsHeader, since nothing else ties the two together.
constexpr const char* columns[] = {"date", "lat_deg", "lon_deg", "alt_km"};
constexpr std::size_t columnCount = 4;
constexpr double degree = std::numbers::pi / 180.0;

// Angles in degrees and altitude in km, as read. A date given in ISO form is already converted, so
// the output echoes it as a decimal year.
struct Point {
    double year;  // decimal
    double latitude;
    double longitude;
    double altitude;
};

// The lowest altitude taken: the point must stay on its own side of the
// Earth's centre (for the ellipsoid, where the normal through the equator
// meets the axis).
double lowestAltitude(bool geocentric) {
    // b is the semi-minor axis, about 6356.75 km, so b * b / a is about 6335.44 km, the
    // ellipsoid's smallest radius of curvature. That one limit is applied at every latitude.
    const double b = env::wgs84::semiMajorAxis * (1.0 - env::wgs84::flattening);
    return geocentric ? -env::igrf13::referenceRadius : -(b * b) / env::wgs84::semiMajorAxis;
}

class PointsReader {
public:
    PointsReader(const std::string& path, bool geocentric) : geocentric_(geocentric) {
        // openInput is handed file_ to keep an opened stream alive for as long as the reader needs
        // it.
        lines_ = std::make_unique<CsvLineReader>(openInput(path, "points file", file_), inputName(path));
        std::string_view header;
        if (!lines_->next(header)) {
            throw ToolError(lines_->name() + ": the file is empty (line 1: expected the header line " +
                            std::string(pointsHeader) + ")");
        }
        // The match is exact: reordered or renamed columns are refused, not mapped.
        if (header != pointsHeader) {
            fail("wrong header " + quoted(header) + ", expected " + std::string(pointsHeader));
        }
    }

    // Returns false at the end of the input and leaves p alone then; a bad row throws instead of
    // being skipped.
    bool next(Point& p) {
        std::string_view row;
        do {
            if (!lines_->next(row)) return false;
        } while (row.empty());
        // The spare slot lets a fifth field be noticed; with four slots a row that is too long
        // could pass for a complete one.
        std::string_view fields[columnCount + 1];
        const std::size_t count = splitFields(row, fields, columnCount + 1);
        if (count != columnCount) {
            fail("expected " + std::to_string(columnCount) + " columns (" + std::string(pointsHeader) +
                 "), found " + std::to_string(count));
        }
        p.year = date(fields[0]);
        p.latitude = number(fields[1], 1);
        // number() has already refused NaN, which would slip through here because both comparisons
        // are false for it.
        if (p.latitude < -90.0 || p.latitude > 90.0) {
            fail(label(1) + ": " + formatDouble(p.latitude) + " is outside -90 to 90");
        }
        // Longitude has no range check: 370 is taken and echoed as 370.
        p.longitude = number(fields[2], 2);
        p.altitude = number(fields[3], 3);
        // The limit itself is refused too: a geocentric -6371.2 would put the point at radius 0.
        if (p.altitude <= lowestAltitude(geocentric_)) {
            fail(label(3) + ": " + formatDouble(p.altitude) + " is at or below the Earth's centre (" +
                 (geocentric_ ? "radius 6371.2 km + alt_km must be above 0"
                              : "alt_km must be above " + formatDouble(lowestAltitude(false))) +
                 ")");
        }
        return true;
    }

private:
    // where() gives the file and the line last read, so call this while the offending row is still
    // the current one.
    [[noreturn]] void fail(const std::string& what) const { throw ToolError(lines_->where() + ": " + what); }
    // Turns the zero-based index into the column a user counts: label(1) is "column 2 (lat_deg)".
    static std::string label(std::size_t i) {
        return "column " + std::to_string(i + 1) + " (" + columns[i] + ")";
    }
    double number(std::string_view text, std::size_t column) const {
        const std::optional<double> v = parseDouble(text);
        if (!v) fail(label(column) + ": " + describeBadDouble(text));
        // Words such as inf and nan parse as doubles, so they need a refusal of their own.
        if (!std::isfinite(*v)) fail(label(column) + ": " + quoted(text) + " is not a finite number");
        return *v;
    }
    double date(std::string_view text) const {
        double year = 0.0;
        // The ISO form is tried first: 2020-07-01 is day 183 of a leap year, so it becomes 2020 +
        // 182/366, about 2020.497. An impossible date such as 2021-02-29 fails here and as a
        // number, and ends in the last branch.
        if (const std::optional<env::UtcTime> t = env::parseIsoDate(text)) {
            year = env::decimalYear(t->year, t->month, t->day);
        } else if (const std::optional<double> v = parseDouble(text)) {
            if (!std::isfinite(*v)) fail(label(0) + ": " + quoted(text) + " is not a finite number");
            year = *v;
        } else {
            fail(label(0) + ": expected a decimal year (2020.5) or a date (2020-07-01), found " +
                 quoted(text));
        }
        // Checked on the converted year, so both spellings obey one rule: 2030-01-02 becomes about
        // 2030.003 and is refused.
        if (!env::igrfCovers(year)) {
            fail(label(0) + ": " + quoted(text) + " is outside the years 1900 to 2030 that IGRF-13 is taken for");
        }
        return year;
    }

    bool geocentric_;
    // Declared before lines_ so that it is destroyed after it; lines_ reads from this stream.
    std::unique_ptr<std::ifstream> file_;
    std::unique_ptr<CsvLineReader> lines_;
};

void appendNumber(std::string& row, double v) {
    // formatDouble fills the buffer and returns the length, so no terminator is needed.
    char text[maxDoubleChars];
    row.append(text, formatDouble(v, text));
}

struct FieldArgs {
    std::optional<std::string> output;
    bool geocentric = false;
};

// The options hold references into a, which must outlive the parsing.
std::vector<Option> fieldOptions(FieldArgs& a) {
    return {
        outputOption(a.output, "OUT.csv", "the file to write (standard output without it)."),
        {.name = "--geocentric",
         .help = "latitudes geocentric, alt_km the radius minus\n"
                 "6371.2 km (the field's reference radius).",
         .apply = [&a](const std::string&) { a.geocentric = true; }},
    };
}

int fieldMain(const std::vector<std::string>& args) {
    FieldArgs a;
    std::optional<std::string> input;
    parseArguments(args, fieldOptions(a), input, "points file");
    const std::optional<std::string>& output = a.output;
    const bool geocentric = a.geocentric;
    if (!input) usageError("field needs the points file: vesperlanthorn field POINTS.csv [-o OUT.csv]");

    std::vector<Point> points;
    {
        // The enclosing block closes the input before the output is opened.
        PointsReader reader(*input, geocentric);
        Point p{};
        while (reader.next(p)) points.push_back(p);
    }

    OutputFile file(output.value_or("-"));
    file.write(std::string(fieldHeader) + "\n");
    // Coefficients depend only on the year, so a run of rows with one date computes them once. The
    // empty optional equals no year, which forces the first computation. Years 2020, 2020, 2021
    // cost two computations; 2020, 2021, 2020 cost three.
    std::optional<double> coefficientYear;
    env::GaussCoefficients k{};
    std::string row;
    for (const Point& p : points) {
        if (coefficientYear != p.year) {
            k = env::igrfCoefficients(p.year);
            coefficientYear = p.year;
        }
        const env::NorthEastDown b =
            geocentric ? env::igrfField(k, env::Geocentric{p.latitude * degree, p.longitude * degree,
                                                           env::igrf13::referenceRadius + p.altitude})
                       : env::igrfField(k, env::Geodetic{p.latitude * degree, p.longitude * degree, p.altitude});
        row.clear();
        // Seven values, each followed by a comma; the total then closes the row without one.
        for (double v : {p.year, p.latitude, p.longitude, p.altitude, b.north, b.east, b.down}) {
            appendNumber(row, v);
            row += ',';
        }
        appendNumber(row, env::magnitude(b));
        row += '\n';
        file.write(row);
    }
    // Reached only when every row was written; an exception before this point skips it.
    file.commit();
    // Without a file the rows themselves go to standard output, and this line would end up among
    // them.
    if (output && *output != "-") {
        std::printf("%s: %zu %s\n", output->c_str(), points.size(), points.size() == 1 ? "point" : "points");
    }
    return 0;
}

}  // namespace

const Subcommand fieldSubcommand{
    "field",
    "POINTS.csv",
    R"(  The geomagnetic field of IGRF-13 (degree 13, with its secular
  variation) at each point of POINTS.csv ("-": standard input), whose
  header is date,lat_deg,lon_deg,alt_km. date is a decimal year (2020.5)
  or a date (2020-07-01, taken as year + (day of year - 1) / days in that
  year), 1900 to 2030 (beyond 2025 the 2020-25 secular variation is
  carried on); latitude and altitude are geodetic (WGS84, km above the
  ellipsoid) unless --geocentric; longitude east, in degrees. Writes
  date,lat_deg,lon_deg,alt_km,b_north_nt,b_east_nt,b_down_nt,b_total_nt,
  one row per point, the date as a decimal year, the field in nT in the
  local north-east-down frame of the same kind (geodetic: along the
  ellipsoid's normal; geocentric: along the radius). Bad input (a date
  outside 1900 to 2030, a latitude outside -90 to 90, a value that is not
  finite, a wrong header) stops with the file and line, nothing written.
)",
    declaredOptions<FieldArgs, fieldOptions>,
    fieldMain,
};

}  // namespace vesperlanthorn::command
