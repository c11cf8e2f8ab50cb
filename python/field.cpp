// field(): the IGRF-13 geomagnetic field over numpy arrays of dates and
// positions, broadcast together, computed without the GIL (the field
// touches nothing of the block).
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "bindings.h"
#include "common.h"
#include "environment/calendar.h"
#include "environment/geodesy.h"
#include "environment/igrf.h"
#include "formats/number_format.h"

namespace vesperlanthorn::python {
namespace {

namespace env = environment;

constexpr double degree = std::numbers::pi / 180.0;

// As an example of the decimal year, 2020-07-01 is day 183 of a leap year's 366: 2020 + 182 / 366,
// about 2020.4973. Four scalars give a result of shape (4,).
constexpr const char* fieldDoc = R"(field(date, lat, lon, alt, geodetic=True) -> numpy.ndarray of shape (..., 4), float64

The geomagnetic field of IGRF-13 (degree 13, with its secular variation)
at each date and position, as `vesperlanthorn field` computes it, bit for
bit. The four arguments are broadcast together (numpy's rules); the result
has their shape plus a last axis of four: north, east, down and total, nT,
in the local north-east-down frame of the position's kind.

date: decimal years (year + (day of year - 1) / days in that year), or
dates as "YYYY-MM-DD" strings, numpy.datetime64 values or datetime.date
and datetime.datetime objects (a time of day counts as its fraction of
the day, UTC); 1900 to 2030 (beyond 2025 the
2020-25 secular variation is carried on).
lat, lon: degrees, east longitude; latitude -90 to 90.
alt: km; with geodetic=True latitude and altitude are geodetic (WGS84,
above the ellipsoid, the field along the ellipsoid's normal), with
geodetic=False geocentric (alt the radius minus 6371.2 km, the field
along the radius).

A date outside 1900 to 2030, a latitude outside -90 to 90, a value that is
not finite or a point at or below the Earth's centre raises ValueError
naming the argument and the index.
)";

// "[2, 1]" of a flat index in a C-ordered shape; "" for a scalar.
std::string indexText(py::ssize_t flat, const std::vector<py::ssize_t>& shape) {
    if (shape.empty()) return "";
    std::vector<py::ssize_t> index(shape.size());
    // Peels off the last axis first, since it varies fastest: flat index 5 in shape (2, 3) gives 5
    // % 3 = 2, then 5 / 3 = 1, hence [1, 2].
    for (std::size_t d = shape.size(); d-- > 0;) {
        index[d] = flat % shape[d];
        flat /= shape[d];
    }
    std::string text = "[";
    for (std::size_t d = 0; d < index.size(); ++d) text += (d ? ", " : "") + std::to_string(index[d]);
    return text + "]";
}

// Dates as decimal years: numbers as they are, text and datetime64 by the
// calendar.
py::array dateYears(py::handle date) {
    const py::module_ np = py::module_::import("numpy");
    py::array a = np.attr("asarray")(date);
    const char kind = a.dtype().kind();
    // Numeric arrays go back unconverted; field() turns them into doubles. Text, datetime64 and
    // object arrays are read item by item below.
    if (kind != 'U' && kind != 'S' && kind != 'M' && kind != 'O') return a;
    // In microseconds tolist() yields datetime.datetime objects, which the loop can read;
    // nanoseconds would come out as plain integers and pass for years. NaT becomes None.
    if (kind == 'M') a = a.attr("astype")("datetime64[us]");
    py::array_t<double> years(std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim()));
    // ravel() walks in C order, as the new array is laid out, so item i belongs at out[i] even
    // when the input has other strides.
    const py::list items = a.attr("ravel")().attr("tolist")();
    double* out = years.mutable_data();
    const py::module_ datetime = py::module_::import("datetime");
    const py::object datetimeType = datetime.attr("datetime");
    const py::object dateType = datetime.attr("date");
    const std::vector<py::ssize_t> shape(a.shape(), a.shape() + a.ndim());
    for (py::ssize_t i = 0; i < static_cast<py::ssize_t>(items.size()); ++i) {
        const py::handle item = items[static_cast<std::size_t>(i)];
        // datetime.datetime derives from datetime.date, so this branch takes both, and the inner
        // test adds the time of day where there is one.
        if (py::isinstance(item, dateType)) {
            env::UtcTime t;
            t.year = item.attr("year").cast<int>();
            t.month = item.attr("month").cast<int>();
            t.day = item.attr("day").cast<int>();
            if (py::isinstance(item, datetimeType)) {
                t.hour = item.attr("hour").cast<int>();
                t.minute = item.attr("minute").cast<int>();
                t.second = item.attr("second").cast<int>() + item.attr("microsecond").cast<int>() * 1e-6;
            }
            out[i] = env::decimalYear(t);
        } else if (py::isinstance<py::str>(item) || py::isinstance<py::bytes>(item)) {
            const std::string text = item.cast<std::string>();
            // Text is tried as a date before it is tried as a number; what is neither is refused
            // with its index.
            if (const auto t = env::parseIsoDate(text)) {
                out[i] = env::decimalYear(t->year, t->month, t->day);
            } else if (const auto v = formats::parseDouble(text)) {
                out[i] = *v;
            } else {
                throw py::value_error("field: date" + indexText(i, shape) +
                                      ": expected a decimal year (2020.5) or a date (2020-07-01), found " +
                                      reprOf(item));
            }
        } else if (item.is_none()) {
            throw py::value_error("field: date" + indexText(i, shape) + ": NaT or None is no date");
        } else {
            out[i] = realArgument(item, "field: date" + indexText(i, shape));
        }
    }
    return years;
}

// Works in stages: broadcast the arguments, convert each to contiguous doubles, check every point,
// then compute with the GIL released. Incompatible shapes raise numpy's own error from the
// broadcast.
py::array_t<double> field(py::handle date, py::handle lat, py::handle lon, py::handle alt, bool geodetic) {
    const py::module_ np = py::module_::import("numpy");
    const py::tuple arrays = np.attr("broadcast_arrays")(dateYears(date), lat, lon, alt);
    std::vector<py::array_t<double, py::array::c_style | py::array::forcecast>> values;
    static const char* names[] = {"date", "lat", "lon", "alt"};
    for (std::size_t j = 0; j < 4; ++j) {
        const py::handle a = arrays[j];
        // Broadcasting may repeat a value through zero strides. The C-ordered array made here lays
        // out each repeat, so that one flat index serves all four arguments. ensure() gives a null
        // object instead of throwing where the conversion fails.
        auto v = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
        if (!v) {
            PyErr_Clear();
            throw py::type_error(std::string("field: ") + names[j] + ": expected numbers, found " +
                                 dtypeText(py::reinterpret_borrow<py::array>(a)));
        }
        values.push_back(std::move(v));
    }
    const std::vector<py::ssize_t> shape(values[0].shape(), values[0].shape() + values[0].ndim());
    std::vector<py::ssize_t> resultShape = shape;
    resultShape.push_back(4);
    py::array_t<double> result(resultShape);
    const py::ssize_t count = values[0].size();
    const double* year = values[0].data();
    const double* latitude = values[1].data();
    const double* longitude = values[2].data();
    const double* altitude = values[3].data();

    // Everything checked before anything is computed.
    const double b = env::wgs84::semiMajorAxis * (1.0 - env::wgs84::flattening);
    // For geodetic input the limit is b*b/a below the ellipsoid, its smallest radius of curvature,
    // which the meridian has at the equator: with a = 6378.137 km and b about 6356.752 km, some
    // 6335.4 km down. For geocentric input it is the altitude at which the radius becomes zero.
    const double lowest = geodetic ? -(b * b) / env::wgs84::semiMajorAxis : -env::igrf13::referenceRadius;
    for (py::ssize_t i = 0; i < count; ++i) {
        const double v[4] = {year[i], latitude[i], longitude[i], altitude[i]};
        for (int j = 0; j < 4; ++j) {
            // This has to come before the range tests: a NaN is false in every ordering
            // comparison, so it would slip through the latitude and altitude limits.
            if (!std::isfinite(v[j])) {
                throw py::value_error(std::string("field: ") + names[j] + indexText(i, shape) + ": " +
                                      formats::formatDouble(v[j]) + " is not a finite number");
            }
        }
        const std::string where = indexText(i, shape);
        if (!env::igrfCovers(v[0])) {
            throw py::value_error("field: date" + where + ": " + formats::formatDouble(v[0]) +
                                  " is outside the years 1900 to 2030 that IGRF-13 is taken for");
        }
        if (v[1] < -90.0 || v[1] > 90.0) {
            throw py::value_error("field: lat" + where + ": " + formats::formatDouble(v[1]) +
                                  " is outside -90 to 90");
        }
        if (v[3] <= lowest) {
            throw py::value_error("field: alt" + where + ": " + formats::formatDouble(v[3]) +
                                  " is at or below the Earth's centre");
        }
    }
    double* out = result.mutable_data();
    {
        // From here on only raw pointers and C++ values are used; the arrays behind them stay
        // alive in values and result.
        py::gil_scoped_release release;
        env::GaussCoefficients k{};
        bool haveYear = false;
        double coefficientYear = 0.0;
        for (py::ssize_t i = 0; i < count; ++i, out += 4) {
            // The coefficients depend on the year alone, so neighbouring points with the same date
            // share them and a scalar date needs them once. Dates that alternate rebuild them at
            // each change.
            if (!haveYear || coefficientYear != year[i]) {
                k = env::igrfCoefficients(year[i]);
                coefficientYear = year[i];
                haveYear = true;
            }
            const double la = latitude[i] * degree, lo = longitude[i] * degree;
            // Geodetic takes the altitude above the ellipsoid, Geocentric the distance from the
            // centre, hence the added reference radius.
            const env::NorthEastDown f =
                geodetic ? env::igrfField(k, env::Geodetic{la, lo, altitude[i]})
                         : env::igrfField(k, env::Geocentric{la, lo, env::igrf13::referenceRadius + altitude[i]});
            out[0] = f.north;
            out[1] = f.east;
            out[2] = f.down;
            out[3] = env::magnitude(f);
        }
    }
    return result;
}

}  // namespace

void defineField(py::module_& m) {
    // The argument names are part of the Python interface, as callers may pass them by keyword.
    m.def("field", &field, py::arg("date"), py::arg("lat"), py::arg("lon"), py::arg("alt"),
          py::arg("geodetic") = true, fieldDoc);
}

}  // namespace vesperlanthorn::python
