cmake_minimum_required(VERSION 3.25)
# Reads every source file of the layers and refuses an include that goes up:
# a file may include headers of its own layer and of the layers below it
# (what its target links), tests and their fixtures (`*_test`, `*_fixtures`)
# also the test support. Run as
#   cmake -DSOURCE_DIR=<project root> -P check_includes.cmake
#
# The layers, bottom up: name|folder|the layers it builds on directly.
set(layers
  "core|core"
  "control|control|core"
  "faults|faults|core"
  "core/step|core/step|control,faults"
  "hostapi|hostapi"
  "mex|hostapi/mex"
  "sfunction|sfunction|core/step,hostapi,mex"
  "host|host|sfunction"
  "single_copy|single_copy|core"
  "kit|kit|core"
  "plant|plant"
  "environment|environment"
  "disturbances|disturbances|plant,environment"
  "orbit|orbit|environment"
  "formats|formats"
  "simulation|simulation|formats,core/step"
  "processes|processes|formats,core"
  "upsets|upsets|simulation,processes,single_copy"
  "studies|studies|simulation,processes,upsets,flight"
  "flight|flight|simulation,plant,kit,disturbances,orbit"
  "command|command|studies,flight,environment,orbit,host"
  "python|python|studies,flight,environment,orbit,host"
  "octave|octave|studies,simulation,host"
  "benchmarks|benchmarks|simulation,single_copy,flight,disturbances,kit,host"
  "fuzz|fuzz|command,studies,simulation,flight,orbit,host"
  "test_support|tests/support|core/step"
  "test_block_path|tests/support/block_path|simulation,host")

set(names "")
foreach(entry IN LISTS layers)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 folder)
  list(LENGTH parts n)
  set(deps "")
  if(n GREATER 2)
    list(GET parts 2 deps)
    string(REPLACE "," ";" deps "${deps}")
  endif()
  list(APPEND names ${name})
  set(folder_${name} ${folder})
  set(deps_${name} ${deps})
endforeach()

# Everything a layer may include: itself and, transitively, what it builds on.
foreach(name IN LISTS names)
  set(reach ${name})
  set(queue ${deps_${name}})
  while(queue)
    list(POP_FRONT queue next)
    if(NOT next IN_LIST reach)
      list(APPEND reach ${next})
      list(APPEND queue ${deps_${next}})
    endif()
  endwhile()
  set(reach_${name} ${reach})
endforeach()

# The layer whose headers an include path names.
function(layer_of path out)
  set(result "")
  if(path MATCHES "^(mex|matrix|mex_host)\\.h$")
    set(result mex)
  elseif(path MATCHES "^core/step/")
    set(result core/step)
  elseif(path MATCHES "^test_support/")
    set(result test_support)
  elseif(path MATCHES "^([a-z_]+)/")
    set(prefix ${CMAKE_MATCH_1})
    if(prefix IN_LIST names)
      set(result ${prefix})
    endif()
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(problems "")
set(checked 0)
foreach(name IN LISTS names)
  set(folder ${SOURCE_DIR}/${folder_${name}})
  file(GLOB_RECURSE files ${folder}/*.cpp ${folder}/*.h)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
    # A subfolder that is a layer of its own is checked as that layer.
    set(owner ${name})
    foreach(other IN LISTS names)
      string(LENGTH "${folder_${other}}" len_other)
      string(LENGTH "${folder_${owner}}" len_owner)
      if(rel MATCHES "^${folder_${other}}/" AND len_other GREATER len_owner)
        set(owner ${other})
      endif()
    endforeach()
    if(NOT owner STREQUAL name)
      continue()
    endif()
    set(allowed ${reach_${name}})
    if(rel MATCHES "_(test|fixtures)\\.(cpp|h)$" OR rel MATCHES "^tests/")
      list(APPEND allowed test_support ${reach_test_support})
    endif()
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" path "${line}")
      layer_of("${path}" target)
      math(EXPR checked "${checked} + 1")
      if(target STREQUAL "")
        continue()  # a header beside the file, in its own folder
      endif()
      if(NOT target IN_LIST allowed)
        list(APPEND problems "${rel}: includes \"${path}\" (layer ${target}), above layer ${name}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "includes against the layering:\n  ${text}")
endif()
message(STATUS "${checked} includes checked, none goes up a layer")
