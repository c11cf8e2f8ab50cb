cmake_minimum_required(VERSION 3.25)
# Refuses a call of strerror (or perror) in the project's sources: its text
# lives in one buffer shared by every thread, and readers and writers run in
# threads of their own. The one helper, systemErrorText (formats/error.h),
# uses strerror_r. Run as
#   cmake -DSOURCE_DIR=<project root> -P check_error_texts.cmake
file(GLOB_RECURSE files ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.c)
set(problems "")
set(checked 0)
foreach(file IN LISTS files)
  file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
  if(rel MATCHES "^build" OR rel STREQUAL "formats/error.cpp")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${file} calls REGEX "(^|[^_a-zA-Z0-9])(strerror|perror)[ \t]*\\(")
  foreach(line IN LISTS calls)
    string(STRIP "${line}" line)
    list(APPEND problems "${rel}: ${line}")
  endforeach()
endforeach()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "strerror is not safe beside other threads; use systemErrorText "
                      "(formats/error.h):\n  ${text}")
endif()
message(STATUS "${checked} sources checked, none calls strerror")
