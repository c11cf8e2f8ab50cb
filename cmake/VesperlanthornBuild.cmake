# The building blocks of every folder's CMakeLists.txt.

# A layer's library. Its public headers live in <folder>/include/<prefix>/,
# and that include root is the only one it exports: a file can include
# another layer's headers only when its target links that layer, so an
# include against the layering does not compile.
#   vesperlanthorn_library(<target> <export name> SOURCES ... [DEPENDS ...]
#                          [PRIVATE_DEPENDS ...] [INCLUDE_ROOT <dir>])
function(vesperlanthorn_library name export_name)
  cmake_parse_arguments(PARSE_ARGV 2 lib "" "INCLUDE_ROOT" "SOURCES;DEPENDS;PRIVATE_DEPENDS")
  if(NOT lib_INCLUDE_ROOT)
    set(lib_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  add_library(${name} STATIC ${lib_SOURCES})
  add_library(vesperlanthorn::${export_name} ALIAS ${name})
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${export_name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${lib_INCLUDE_ROOT}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vesperlanthorn>)
  target_link_libraries(${name} PUBLIC vesperlanthorn::ieee ${lib_DEPENDS}
                        PRIVATE ${lib_PRIVATE_DEPENDS})
endfunction()

# A GoogleTest binary registered with CTest, one CTest entry per test. It
# sees the include roots of what it links and its own folder (for test-only
# headers beside it). Nothing is defined when the tests are left out.
#   vesperlanthorn_test(<name> <source>... [LINK <library>...])
function(vesperlanthorn_test name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "" "LINK")
  if(VESPERLANTHORN_TESTS)
    add_executable(${name} ${test_UNPARSED_ARGUMENTS})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${test_LINK} vesperlanthorn::test_support
                          GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# An optional part that needs a program or package which may be missing: it
# is left out with one line naming what would add it, unless its REQUIRE
# option asks for it. A macro, so that its return() leaves the calling folder:
#   vesperlanthorn_optional_skip(<label> <require option> <reason>)
macro(vesperlanthorn_optional_skip label require reason)
  if(${require})
    message(FATAL_ERROR "${label}: ${reason}")
  endif()
  message(STATUS "${label}: left out, ${reason}")
  return()
endmacro()
