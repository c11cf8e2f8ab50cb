// The trajectory file: one row per control step of the flight (see
// docs/formats.md). The block's inputs and outputs use the
// scenario's and the output file's column names; every double is written
// in the shortest form that reads back to the same bits.
#pragma once

#include <array>
#include <string_view>

#include "flight/flight.h"
#include "harness/output_file.h"

namespace vesperlanthorn::flight {

inline constexpr std::size_t trajectoryColumnCount = 54;

// The column names, in file order.
const std::array<std::string_view, trajectoryColumnCount>& trajectoryColumns();

// A row's values in column order (the integers as doubles), for front ends
// that keep the trajectory as numbers.
void trajectoryValues(const FlightRow& row, double* values);

void writeTrajectoryHeader(tool::OutputFile& file);
void writeTrajectoryRow(tool::OutputFile& file, const FlightRow& row);

}  // namespace vesperlanthorn::flight
