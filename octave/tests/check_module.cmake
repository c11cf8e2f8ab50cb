# Checks how an Octave module was built: compiled against Octave's mex.h
cmake_minimum_required(VERSION 3.25)
# and never against our stand-in, and exporting its MEX entry points
# (EXPORTS) and nothing else.
#   cmake -DMODULE=... -DINCLUDE_LIST=... -DOCTAVE_INCLUDE_DIR=...
#         -DSTANDIN_INCLUDE_DIR=... -DNM=... -DEXPORTS=a;b -P check_module.cmake

file(STRINGS "${INCLUDE_LIST}" include_dirs)
if(NOT OCTAVE_INCLUDE_DIR IN_LIST include_dirs)
  message(FATAL_ERROR "Octave's include directory ${OCTAVE_INCLUDE_DIR} is not among the module's: ${include_dirs}")
endif()
foreach(dir IN LISTS include_dirs)
  string(FIND "${dir}/" "${STANDIN_INCLUDE_DIR}/" at)
  if(at EQUAL 0)
    message(FATAL_ERROR "the module is compiled with the MEX stand-in's include directory ${dir}")
  endif()
endforeach()

execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  # Only code and data count; the linker's own version node is not ours.
  if(line MATCHES "^[0-9a-fA-F]+ [TtDdBbRrWwVvi] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exported)
list(SORT EXPORTS)
if(NOT exported STREQUAL EXPORTS)
  message(FATAL_ERROR "the module should export exactly ${EXPORTS}, it exports: ${exported}")
endif()
message(STATUS "module ok: compiled against ${OCTAVE_INCLUDE_DIR}, exports ${exported}")
