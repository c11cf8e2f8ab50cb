# The version header names a git revision only for a source tree that is
# the top of a git checkout: not for a plain folder (a tarball), not for a
# folder somewhere inside another checkout.
#   cmake -DSCRIPT=<cmake/version_header.cmake> -DWORK_DIR=<scratch> -DSOURCE_DIR=<project>
#         -P version_check.cmake
function(revision_for source out)
  set(header ${WORK_DIR}/version_info.h)
  file(REMOVE ${header})
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${source} -DOUTPUT=${header}
                          -DVERSION=9.8.7 -DBUILD=test -P ${SCRIPT}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the version script failed for ${source}")
  endif()
  file(STRINGS ${header} lines REGEX "VESPERLANTHORN_(VERSION|REVISION)")
  if(NOT lines MATCHES "VESPERLANTHORN_VERSION \"9.8.7\"")
    message(FATAL_ERROR "no version in ${header}: ${lines}")
  endif()
  string(REGEX REPLACE ".*VESPERLANTHORN_REVISION \"([^\"]*)\".*" "\\1" revision "${lines}")
  set(${out} "${revision}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/tarball)
revision_for(${WORK_DIR}/tarball plain)
if(NOT plain STREQUAL "")
  message(FATAL_ERROR "a plain folder got the revision '${plain}'")
endif()
revision_for(${SOURCE_DIR}/command inside)
if(NOT inside STREQUAL "")
  message(FATAL_ERROR "a folder inside the checkout got the revision '${inside}'")
endif()
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    revision_for(${SOURCE_DIR} top)
    if(top STREQUAL "")
      message(FATAL_ERROR "the checkout ${SOURCE_DIR} got no revision")
    endif()
    message(STATUS "checkout: ${top}")
  endif()
endif()
message(STATUS "no revision outside a checkout")
