# A control law as a plugin for `fly --law PATH` (kit/plugin.h): a shared
# library of the sources, compiled with the project's IEEE flags (through
# vesperlanthorn::kit, which links vesperlanthorn::ieee), everything hidden
# but the entry point. Used in the tree and from the installed package.
#   vesperlanthorn_add_law(<name> <source>...)
# gives lib<name>.so in the target's binary folder.
function(vesperlanthorn_add_law name)
  if(NOT ARGN)
    message(FATAL_ERROR "vesperlanthorn_add_law(${name}): no sources")
  endif()
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE vesperlanthorn::kit)
  set_target_properties(${name} PROPERTIES
    CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
endfunction()
