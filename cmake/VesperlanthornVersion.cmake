# The version the tools report: the project's version, the git revision when
# the source tree is a git checkout of its own, and how it was built.
#   vesperlanthorn_version_header(<target> <header>)
# makes <target> generate <header> (a C++ header of three string macros, or
# for a name ending in .py a Python module of three strings) at every build, so that a new commit shows without a new configure step; the
# header is rewritten only when its text changes, so nothing recompiles
# otherwise. A tarball, or a tree without git, gives an empty revision.
set(VESPERLANTHORN_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/version_header.cmake)

function(vesperlanthorn_version_header target header)
  set(compiler ${CMAKE_CXX_COMPILER_ID})
  if(compiler STREQUAL "GNU")
    set(compiler GCC)
  endif()
  set(build "${compiler} ${CMAKE_CXX_COMPILER_VERSION}, ${CMAKE_BUILD_TYPE}")
  if(VESPERLANTHORN_SANITIZE)
    string(APPEND build ", AddressSanitizer and UBSan")
  endif()
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${header}
            -DVERSION=${PROJECT_VERSION} "-DBUILD=${build}" -P ${VESPERLANTHORN_VERSION_SCRIPT}
    BYPRODUCTS ${header}
    VERBATIM)
endfunction()
