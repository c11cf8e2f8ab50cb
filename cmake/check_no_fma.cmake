# One source compiled for this machine (-march=native) with the IEEE flags
# of vesperlanthorn::ieee must contain no fused multiply-add instruction, so
# that its results do not depend on the instruction set. With CONTROL set,
# the same source compiled without -fno-tree-vectorize shows that the check
# sees them when the machine has them.
#   cmake -DCXX=... -DSOURCE=<file.cpp> "-DINCLUDES=<dir>|<dir>..."
#         "-DFLAGS=<flag>|<flag>..." -DWORK=<dir> [-DCONTROL=ON]
#         -P check_no_fma.cmake
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK})
get_filename_component(name ${SOURCE} NAME_WE)
string(REPLACE "|" ";" includes "${INCLUDES}")
list(TRANSFORM includes PREPEND -I)
string(REPLACE "|" ";" flags "${FLAGS}")

function(fused_instructions flags tag out)
  set(object ${WORK}/${name}-${tag}.o)
  execute_process(COMMAND ${CXX} -std=c++20 -O3 -march=native ${flags} ${includes}
                          -c ${SOURCE} -o ${object}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot compile ${SOURCE}: ${err}")
  endif()
  execute_process(COMMAND objdump -d --no-show-raw-insn ${object} OUTPUT_VARIABLE text)
  string(REGEX MATCHALL "\tvfn?m(add|sub)[a-z0-9]*" found "${text}")
  list(LENGTH found n)
  set(${out} ${n} PARENT_SCOPE)
endfunction()

if(NOT "-fno-tree-vectorize" IN_LIST flags)
  message(FATAL_ERROR "the IEEE flags lack -fno-tree-vectorize: ${flags}")
endif()
fused_instructions("${flags}" ieee count)
if(count GREATER 0)
  message(FATAL_ERROR "${name}: ${count} fused multiply-adds with -march=native")
endif()
if(CONTROL)
  set(control_flags ${flags})
  list(REMOVE_ITEM control_flags -fno-tree-vectorize)
  fused_instructions("${control_flags}" control fused)
  if(fused EQUAL 0)
    message(STATUS "${name}: no fused multiply-add even without -fno-tree-vectorize on this machine")
  else()
    message(STATUS "${name}: ${fused} fused multiply-adds without -fno-tree-vectorize, none with it")
  endif()
endif()
