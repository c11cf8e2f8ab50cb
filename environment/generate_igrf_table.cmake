cmake_minimum_required(VERSION 3.25)
# Turns the IAGA table of IGRF-13 Gauss coefficients into a C++ header, so
# that the numbers are compiled from their published decimal text. Run as
#   cmake -DTABLE=<igrf13coeffs.txt> -DHEADER=<out.h> -P generate_igrf_table.cmake
# Refuses a table that is not exactly the 195 rows of degrees 1 to 13 in
# IAGA's order (g n 0, then g n m and h n m for m = 1 to n), each with the
# 25 epochs 1900.0 to 2020.0 and the 2020-25 secular variation.
set(epochs 25)
set(columns 29)  # g/h, n, m, the epochs, the secular variation
set(degree 13)

file(STRINGS ${TABLE} lines)
set(rows "")
set(expect_kind g)
set(expect_n 1)
set(expect_m 0)
set(count 0)
set(header_seen OFF)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#" OR line MATCHES "^c/s")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields n_fields)
  if(line MATCHES "^g/h")
    set(want "g/h;n;m")
    foreach(i RANGE 0 24)
      math(EXPR year "1900 + 5 * ${i}")
      list(APPEND want "${year}.0")
    endforeach()
    list(APPEND want "2020-25")
    if(NOT fields STREQUAL want)
      message(FATAL_ERROR "${TABLE}: the epoch line is not 1900.0 to 2020.0 and 2020-25: ${line}")
    endif()
    set(header_seen ON)
    continue()
  endif()
  if(NOT header_seen)
    message(FATAL_ERROR "${TABLE}: a coefficient row before the epoch line: ${line}")
  endif()
  if(NOT n_fields EQUAL columns)
    message(FATAL_ERROR "${TABLE}: ${n_fields} columns, expected ${columns}: ${line}")
  endif()
  list(GET fields 0 kind)
  list(GET fields 1 n)
  list(GET fields 2 m)
  if(NOT kind STREQUAL expect_kind OR NOT n STREQUAL expect_n OR NOT m STREQUAL expect_m)
    message(FATAL_ERROR "${TABLE}: expected ${expect_kind} ${expect_n} ${expect_m}, found: ${line}")
  endif()
  list(SUBLIST fields 3 -1 values)
  foreach(v IN LISTS values)
    if(NOT v MATCHES "^-?[0-9]+(\\.[0-9]+)?$")
      message(FATAL_ERROR "${TABLE}: ${v} is not a decimal number: ${line}")
    endif()
  endforeach()
  list(JOIN values ", " joined)
  string(APPEND rows "    {'${kind}', ${n}, ${m}, {${joined}}},\n")
  math(EXPR count "${count} + 1")
  # The next row in IAGA's order.
  if(kind STREQUAL "g" AND NOT m STREQUAL "0")
    set(expect_kind h)
  elseif(m STREQUAL n)
    set(expect_kind g)
    math(EXPR expect_n "${n} + 1")
    set(expect_m 0)
  else()
    set(expect_kind g)
    math(EXPR expect_m "${m} + 1")
  endif()
endforeach()
math(EXPR want_rows "${degree} * (${degree} + 2)")
if(NOT count EQUAL want_rows)
  message(FATAL_ERROR "${TABLE}: ${count} coefficient rows, expected ${want_rows}")
endif()

file(WRITE ${HEADER}.tmp "// Generated from environment/data/igrf13coeffs.txt by
// environment/generate_igrf_table.cmake; do not edit.
#pragma once

namespace vesperlanthorn::environment::igrf13_table {

struct Row {
    char kind;  // 'g' or 'h'
    int n;
    int m;
    double values[${epochs} + 1];  // nT at 1900.0, 1905.0, ..., 2020.0; then nT/yr for 2020-25
};

inline constexpr int rowCount = ${count};
inline constexpr Row rows[rowCount] = {
${rows}};

}  // namespace vesperlanthorn::environment::igrf13_table
")
file(COPY_FILE ${HEADER}.tmp ${HEADER} ONLY_IF_DIFFERENT)
file(REMOVE ${HEADER}.tmp)
