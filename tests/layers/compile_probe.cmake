# Compiles the probe with the include roots of one layer's target and one
# header, and checks that it compiles exactly when the header is the layer's
# own or below it: the build itself refuses an include that goes up.
#   cmake -DCXX=... -DPROBE=... -DINCLUDES=<dir|dir> -DHEADER=<path>
#         -DEXPECT=compiles|refused -P compile_probe.cmake
set(args -std=c++20 -fsyntax-only "-DPROBE_HEADER=\"${HEADER}\"")
string(REPLACE "|" ";" INCLUDES "${INCLUDES}")
foreach(dir IN LISTS INCLUDES)
  list(APPEND args "-I${dir}")
endforeach()
execute_process(COMMAND ${CXX} ${args} ${PROBE} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(EXPECT STREQUAL "compiles" AND NOT rc EQUAL 0)
  message(FATAL_ERROR "${HEADER} should compile with these include roots:\n${err}")
endif()
if(EXPECT STREQUAL "refused")
  if(rc EQUAL 0)
    message(FATAL_ERROR "${HEADER} compiled with include roots that should not reach it")
  endif()
  string(FIND "${err}" "No such file or directory" at)
  if(at LESS 0)
    message(FATAL_ERROR "${HEADER} failed for another reason than its include root:\n${err}")
  endif()
endif()
message(STATUS "${HEADER}: ${EXPECT}")
