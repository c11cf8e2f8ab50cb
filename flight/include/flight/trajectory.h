// The trajectory file: one row per control step of the flight (see
// docs/formats.md). The block's inputs and outputs use the
// scenario's and the output file's column names; every double is written
// in the shortest form that reads back to the same bits.
#pragma once

#include <array>
#include <string_view>

#include "flight/flight.h"
#include "formats/output_file.h"

namespace vesperlanthorn::flight {

inline constexpr std::size_t trajectoryColumnCount = 54;

// The column names, in file order: units in the names of the flight's own
// columns (time_s, rate_x_rad_s, pointing_error_rad, ...).
const std::array<std::string_view, trajectoryColumnCount>& trajectoryColumns();
// The same columns as trajectories written before the units were in the
// names call them (time, rate_0, pointing_error, ...), for readers of
// stored files.
const std::array<std::string_view, trajectoryColumnCount>& legacyTrajectoryColumns();
// Whether a column holds a whole number (step, phase, mode, in7, in8, faults).
bool isTrajectoryIntegerColumn(std::size_t column);

// A row's values in column order (the integers as doubles), for front ends
// that keep the trajectory as numbers.
void trajectoryValues(const FlightRow& row, double* values);

// A mission with the environment's tables writes these after the others:
// in_saa, in_eclipse (0 or 1) and the disturbance torque (N m, body axes).
// Without them the file is as it always was.
inline constexpr std::size_t environmentColumnCount = 5;
const std::array<std::string_view, environmentColumnCount>& environmentColumns();
void environmentValues(const FlightRow& row, double* values);

void writeTrajectoryHeader(formats::OutputFile& file, bool environment = false);
void writeTrajectoryRow(formats::OutputFile& file, const FlightRow& row, bool environment = false);

}  // namespace vesperlanthorn::flight
