# Results are fixed to the last bit, whatever the instruction set: the one
# home of the flags that keep IEEE binary64 arithmetic in the order the
# sources write it. Every library links vesperlanthorn::ieee (see
# vesperlanthorn_library), so everything built from them gets the flags;
# builds outside CMake (the Octave package's Makefile) take
# VESPERLANTHORN_IEEE_FLAGS.
#  -ffp-contract=off    no contraction of a product and a sum into an FMA
#  -fno-fast-math       nothing that relaxes IEEE arithmetic
#  -fno-tree-vectorize  GCC 12's vectoriser fuses a pair of products joined
#                       by a subtraction and an addition (a Hamilton product,
#                       a cross product, a rotation) into vfmaddsub under
#                       -march=native even with -ffp-contract=off
set(VESPERLANTHORN_IEEE_FLAGS -ffp-contract=off -fno-fast-math -fno-tree-vectorize)

add_library(vesperlanthorn_ieee INTERFACE)
add_library(vesperlanthorn::ieee ALIAS vesperlanthorn_ieee)
target_compile_options(vesperlanthorn_ieee INTERFACE ${VESPERLANTHORN_IEEE_FLAGS})
set_target_properties(vesperlanthorn_ieee PROPERTIES EXPORT_NAME ieee)

# One test per source of <target>, <prefix>.no_fused_multiply_add_with_march_native.<name>:
# the source compiled for this machine with the flags above holds no fused
# multiply-add (cmake/check_no_fma.cmake). The CONTROL sources have the
# pattern GCC fuses, so their test also says whether it would without
# -fno-tree-vectorize. GCC only: it is the compiler whose vectoriser fuses.
#   vesperlanthorn_no_fma_tests(<prefix> <target> [CONTROL <file.cpp>...])
function(vesperlanthorn_no_fma_tests prefix target)
  cmake_parse_arguments(PARSE_ARGV 2 fma "" "" "CONTROL")
  if(NOT VESPERLANTHORN_TESTS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  string(REPLACE ";" "|" flags "${VESPERLANTHORN_IEEE_FLAGS}")
  set(includes "$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,|>")
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME_WE)
    set(control OFF)
    if(source IN_LIST fma_CONTROL)
      set(control ON)
    endif()
    add_test(NAME ${prefix}.no_fused_multiply_add_with_march_native.${name}
             COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER}
                     -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/${source} "-DINCLUDES=${includes}"
                     "-DFLAGS=${flags}" -DWORK=${CMAKE_CURRENT_BINARY_DIR}/fma-check
                     -DCONTROL=${control} -P ${PROJECT_SOURCE_DIR}/cmake/check_no_fma.cmake)
  endforeach()
endfunction()
