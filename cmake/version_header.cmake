# Writes the version header (see VesperlanthornVersion.cmake):
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... -DBUILD=... -P version_header.cmake
set(revision "")
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE)
  # Only a checkout whose top is the source tree counts: a tarball unpacked
  # inside some other repository must not report that repository's revision.
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
  if(rc EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12
                      OUTPUT_VARIABLE revision RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_QUIET)
      if(NOT rc EQUAL 0)
        set(revision "")
      endif()
    endif()
  endif()
endif()
if(OUTPUT MATCHES "\\.py$")
  file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT [[
# Generated at build time by cmake/version_header.cmake.
__version__ = "@VERSION@"
revision = "@revision@"  # the git revision built from; empty outside a checkout
build = "@BUILD@"
]] @ONLY)
else()
  file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT [[
// Generated at build time by cmake/version_header.cmake.
#pragma once
#define VESPERLANTHORN_VERSION "@VERSION@"
#define VESPERLANTHORN_REVISION "@revision@"
#define VESPERLANTHORN_BUILD "@BUILD@"
]] @ONLY)
endif()
