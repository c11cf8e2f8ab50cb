#include "flight/trajectory.h"

#include <charconv>
#include <iterator>

#include "formats/number_format.h"

namespace vesperlanthorn::flight {
namespace {

// The columns after the block's inputs and outputs.
constexpr std::size_t leadingColumns = 12;  // step .. pointing_error
constexpr std::size_t inputColumns = simulation::scenarioColumnCount;

// The flight's own columns carry their unit in the name; the block's port
// columns keep the block's names. Values stay in rad, rad/s and SI units.
constexpr std::string_view leading[leadingColumns] = {
    "step", "time_s", "phase", "mode", "rate_x_rad_s", "rate_y_rad_s", "rate_z_rad_s",
    "q_0",  "q_1",    "q_2",   "q_3",  "pointing_error_rad"};
constexpr std::string_view trailing[] = {
    "dipole_x_am2",         "dipole_y_am2",         "dipole_z_am2",
    "wheel_torque_x_nm",    "wheel_torque_y_nm",    "wheel_torque_z_nm",
    "wheel_momentum_x_nms", "wheel_momentum_y_nms", "wheel_momentum_z_nms",
    "faults"};
// The names trajectories were written with before they carried units.
constexpr std::string_view legacyLeading[leadingColumns] = {
    "step", "time", "phase", "mode", "rate_0", "rate_1", "rate_2",
    "q_0",  "q_1",  "q_2",   "q_3",  "pointing_error"};
constexpr std::string_view legacyTrailing[] = {
    "dipole_0",         "dipole_1",         "dipole_2",         "wheel_torque_0", "wheel_torque_1",
    "wheel_torque_2",   "wheel_momentum_0", "wheel_momentum_1", "wheel_momentum_2", "faults"};
static_assert(leadingColumns + inputColumns + std::size(simulation::outputColumns) + std::size(trailing) ==
              trajectoryColumnCount);

std::array<std::string_view, trajectoryColumnCount> makeColumns(
    const std::string_view (&first)[leadingColumns], const std::string_view (&last)[10]) {
    std::array<std::string_view, trajectoryColumnCount> c{};
    std::size_t i = 0;
    for (std::string_view name : first) c[i++] = name;
    for (std::string_view name : simulation::scenarioColumns) c[i++] = name;
    for (std::string_view name : simulation::outputColumns) c[i++] = name;
    for (std::string_view name : last) c[i++] = name;
    return c;
}

// Which columns hold whole numbers: step, phase, mode, in7, in8, faults.
constexpr bool isInteger(std::size_t column) {
    return column == 0 || column == 2 || column == 3 ||
           column == leadingColumns + inputColumns - 2 ||
           column == leadingColumns + inputColumns - 1 || column == trajectoryColumnCount - 1;
}

}  // namespace

const std::array<std::string_view, trajectoryColumnCount>& trajectoryColumns() {
    static const std::array<std::string_view, trajectoryColumnCount> columns =
        makeColumns(leading, trailing);
    return columns;
}

const std::array<std::string_view, trajectoryColumnCount>& legacyTrajectoryColumns() {
    static const std::array<std::string_view, trajectoryColumnCount> columns =
        makeColumns(legacyLeading, legacyTrailing);
    return columns;
}

bool isTrajectoryIntegerColumn(std::size_t column) { return isInteger(column); }

void trajectoryValues(const FlightRow& r, double* v) {
    *v++ = static_cast<double>(r.step);
    *v++ = r.time;
    *v++ = static_cast<double>(r.phase + 1);
    *v++ = r.mode;
    for (int k = 0; k < 3; ++k) *v++ = r.rate[k];
    for (int k = 0; k < 4; ++k) *v++ = r.attitude[k];
    *v++ = r.pointingError;
    for (double x : r.inputs.value) *v++ = x;
    *v++ = r.inputs.in7;
    *v++ = r.inputs.in8;
    for (double x : r.outputs) *v++ = x;
    for (int k = 0; k < 3; ++k) *v++ = r.dipole[k];
    for (int k = 0; k < 3; ++k) *v++ = r.wheelTorque[k];
    for (int k = 0; k < 3; ++k) *v++ = r.wheelMomentum[k];
    *v = static_cast<double>(r.faults);
}

const std::array<std::string_view, environmentColumnCount>& environmentColumns() {
    static constexpr std::array<std::string_view, environmentColumnCount> columns = {
        "in_saa", "in_eclipse", "disturbance_torque_x_nm", "disturbance_torque_y_nm",
        "disturbance_torque_z_nm"};
    return columns;
}

void environmentValues(const FlightRow& r, double* v) {
    *v++ = r.inSaa ? 1.0 : 0.0;
    *v++ = r.inEclipse ? 1.0 : 0.0;
    for (int k = 0; k < 3; ++k) *v++ = r.disturbance[k];
}

void writeTrajectoryHeader(formats::OutputFile& file, bool environment) {
    const auto& columns = trajectoryColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) file.write(",");
        file.write(columns[i]);
    }
    if (environment) {
        for (std::string_view name : environmentColumns()) {
            file.write(",");
            file.write(name);
        }
    }
    file.write("\n");
}

void writeTrajectoryRow(formats::OutputFile& file, const FlightRow& row, bool environment) {
    double values[trajectoryColumnCount];
    trajectoryValues(row, values);
    char text[(trajectoryColumnCount + environmentColumnCount) * (formats::maxDoubleChars + 1) + 1];
    char* p = text;
    for (std::size_t i = 0; i < trajectoryColumnCount; ++i) {
        if (i > 0) *p++ = ',';
        if (isInteger(i)) {
            // Exact: every one of them is below 2^53.
            p = std::to_chars(p, p + 24, static_cast<std::uint64_t>(values[i])).ptr;
        } else {
            p += formats::formatDouble(values[i], p);
        }
    }
    if (environment) {
        *p++ = ',';
        *p++ = row.inSaa ? '1' : '0';
        *p++ = ',';
        *p++ = row.inEclipse ? '1' : '0';
        for (int k = 0; k < 3; ++k) {
            *p++ = ',';
            p += formats::formatDouble(row.disturbance[k], p);
        }
    }
    *p++ = '\n';
    file.write(text, static_cast<std::size_t>(p - text));
}

}  // namespace vesperlanthorn::flight
