# Installs the build tree into a scratch prefix, then builds and runs a
# consumer project against it with find_package.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -P check_install.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(step
    "${CMAKE_COMMAND};-S;${SOURCE_DIR}/packaging/consumer;-B;${WORK_DIR}/build;-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix"
    "${CMAKE_COMMAND};--build;${WORK_DIR}/build"
    "${WORK_DIR}/build/consumer")
  execute_process(COMMAND ${step} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    message(FATAL_ERROR "${step} failed (${rc}):\n${out}")
  endif()
endforeach()
message(STATUS "consumer linked the installed block: ${out}")

# A law plugin built out of tree with vesperlanthorn_add_law, flown by the
# installed command.
set(law ${WORK_DIR}/law-build)
foreach(step
    "${CMAKE_COMMAND};-S;${SOURCE_DIR}/packaging/law_consumer;-B;${law};-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix"
    "${CMAKE_COMMAND};--build;${law}"
    "${WORK_DIR}/prefix/bin/vesperlanthorn;fly;${SOURCE_DIR}/packaging/law_consumer/detumble.toml;--law;${law}/librate_damper.so")
  execute_process(COMMAND ${step} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    message(FATAL_ERROR "${step} failed (${rc}):\n${out}")
  endif()
endforeach()
foreach(line "law                rate-damper (plugin ${law}/librate_damper.so)"
             "mission            met")
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the out-of-tree law's flight does not say \"${line}\":\n${out}")
  endif()
endforeach()
message(STATUS "the installed command flew a law built out of tree: ${out}")
