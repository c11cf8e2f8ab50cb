cmake_minimum_required(VERSION 3.25)
# Follows the links of every target (the table the configure step writes:
# "target|type|folder|link,link,...", project targets only) and refuses a
# library that reaches our host, the S-function or the MEX stand-in. Those
# three are the block path as the host-free build has it; only the
# programs, the Python module and the test support may link them: the tool
# libraries step through the simulation's block-path interface, and the Octave modules
# compile the MEX glue against Octave's mex.h. Run as
#   cmake -DTABLE=<link_table.txt> -P check_links.cmake
set(block_path vesperlanthorn_host vesperlanthorn_sfunction vesperlanthorn_mex_standin)

file(STRINGS ${TABLE} lines)
set(targets "")
foreach(line IN LISTS lines)
  string(REPLACE "|" ";" parts "${line}")
  list(GET parts 0 target)
  list(GET parts 1 type_${target})
  list(GET parts 2 folder_${target})
  list(GET parts 3 links)
  string(REPLACE "," ";" links_${target} "${links}")
  list(APPEND targets ${target})
endforeach()

# Everything `target` links, directly or through others, each with the
# chain that reaches it (via_<name>).
# Breadth first, so the first of `reached` that is anything is the nearest.
macro(reach start)
  set(reached "")
  set(reach_queue ${start})
  set(via_${start} ${start})
  while(reach_queue)
    list(POP_FRONT reach_queue reach_from)
    foreach(reach_next IN LISTS links_${reach_from})
      if(NOT reach_next IN_LIST reached AND NOT reach_next STREQUAL start)
        list(APPEND reached ${reach_next})
        set(via_${reach_next} "${via_${reach_from}} -> ${reach_next}")
        list(APPEND reach_queue ${reach_next})
      endif()
    endforeach()
  endwhile()
endmacro()

set(problems "")
set(checked 0)
foreach(target IN LISTS targets)
  set(type ${type_${target}})
  if(NOT type MATCHES "_LIBRARY$" OR target IN_LIST block_path
     OR target STREQUAL "vesperlanthorn_python" OR folder_${target} MATCHES "^tests/")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  reach(${target})
  foreach(next IN LISTS reached)
    if(next IN_LIST block_path)
      list(APPEND problems "${via_${next}}")
      break()
    endif()
  endforeach()
endforeach()

# No front end links another: the Python module reaches the studies, the
# simulation and the rest below them, never the command's library.
set(front_ends vesperlanthorn_python vesperlanthorn_command)
foreach(front_end IN LISTS front_ends)
  if(NOT front_end IN_LIST targets)
    continue()
  endif()
  reach(${front_end})
  foreach(other IN LISTS front_ends)
    if(NOT other STREQUAL front_end AND other IN_LIST reached)
      list(APPEND problems "${via_${other}} (one front end links another)")
    endif()
  endforeach()
endforeach()

# The walk sees what it must: through aliases and private links, over
# several folders.
foreach(control "vesperlanthorn_host|vesperlanthorn_mex_standin"
                "vesperlanthorn|vesperlanthorn_host"
                "vesperlanthorn_studies|vesperlanthorn_step"
                "vesperlanthorn|vesperlanthorn_command")
  string(REPLACE "|" ";" pair "${control}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  if(NOT from IN_LIST targets)
    list(APPEND problems "${from} is missing from the table")
    continue()
  endif()
  reach(${from})
  if(NOT to IN_LIST reached)
    list(APPEND problems "${from} should reach ${to}, but the walk does not find it")
  endif()
endforeach()
if(checked LESS 15)
  list(APPEND problems "only ${checked} libraries in the table")
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "links against the block path's direction:\n  ${text}")
endif()
message(STATUS "${checked} libraries checked, none links the host, the S-function "
               "or the MEX stand-in")
