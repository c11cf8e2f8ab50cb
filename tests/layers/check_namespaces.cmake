cmake_minimum_required(VERSION 3.25)
# Refuses a source whose namespace is not its folder's: above the block each
# folder has a namespace of its own (vesperlanthorn::<folder>, or one nested
# in it), so that a name says where it lives. The block's folders keep the
# one namespace vesperlanthorn (and the few nested in it they have); the
# tests and fuzz targets live where what they test does. A folder of C++
# sources not named here is refused too, so that a new one says which it is.
# Run as
#   cmake -DSOURCE_DIR=<project root> -P check_namespaces.cmake
#
# folder|its namespace
set(folders
  "formats|vesperlanthorn::formats"
  "simulation|vesperlanthorn::simulation"
  "processes|vesperlanthorn::processes"
  "studies|vesperlanthorn::studies"
  "command|vesperlanthorn::command"
  "upsets|vesperlanthorn::upsets"
  "flight|vesperlanthorn::flight"
  "single_copy|vesperlanthorn::single_copy"
  "kit|vesperlanthorn::kit"
  "plant|vesperlanthorn::plant"
  "environment|vesperlanthorn::environment"
  "disturbances|vesperlanthorn::disturbances"
  "orbit|vesperlanthorn::orbit"
  "host|vesperlanthorn::host"
  "python|vesperlanthorn::python"
  "octave|vesperlanthorn::octave"
  "benchmarks|vesperlanthorn::benchmarks")
# The block and what is checked elsewhere: not held to a folder's namespace.
set(exempt core control faults hostapi sfunction tests fuzz packaging)

foreach(entry IN LISTS folders)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(GET parts 1 ns)
  set(ns_${folder} ${ns})
  list(APPEND known ${folder})
endforeach()

file(GLOB_RECURSE files ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
set(problems "")
set(checked 0)
foreach(file IN LISTS files)
  file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
  if(rel MATCHES "^build" OR NOT rel MATCHES "/")
    continue()
  endif()
  string(REGEX REPLACE "/.*" "" top "${rel}")
  if(top IN_LIST exempt)
    continue()
  endif()
  if(NOT top IN_LIST known)
    list(APPEND problems "${rel}: the folder ${top}/ has no namespace in check_namespaces.cmake")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  set(want ${ns_${top}})
  file(READ ${file} text)
  # A forward declaration of a block type may stand in the block's own:
  # `namespace vesperlanthorn {`, one `struct X;` or `class X;`, `}`.
  string(REGEX REPLACE "namespace vesperlanthorn {\n(struct|class) [A-Za-z_0-9]+;\n}" "" text "${text}")
  string(REGEX MATCHALL "(^|\n)[ \t]*namespace[ \t]+vesperlanthorn[a-z_:]*[ \t]*{" opened "${text}")
  foreach(match IN LISTS opened)
    string(REGEX REPLACE ".*namespace[ \t]+(vesperlanthorn[a-z_:]*).*" "\\1" name "${match}")
    if(NOT (name STREQUAL want OR name MATCHES "^${want}::"))
      list(APPEND problems "${rel}: namespace ${name}, not ${want}")
    endif()
  endforeach()
endforeach()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "a source's namespace is its folder's:\n  ${text}")
endif()
message(STATUS "${checked} sources checked, each in its folder's namespace")
