cmake_minimum_required(VERSION 3.25)
# The installed package imports with Debian's /usr/bin/python3 by itself:
# installs the python component into a scratch prefix, imports it from there
# and runs a step, and checks that the same folder under the default prefix
# /usr/local is on that interpreter's own sys.path (no PYTHONPATH needed).
#   cmake -DPYTHON=... -DBUILD_DIR=... -DWORK_DIR=... -DPACKAGE_DIR=<lib/python3.X/dist-packages>
#         -P check_install.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}
                        --component python
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install --component python failed")
endif()
set(site ${WORK_DIR}/${PACKAGE_DIR})
foreach(file __init__.py _frames.py _version.py)
  if(NOT EXISTS ${site}/vesperlanthorn/${file})
    message(FATAL_ERROR "not installed: ${site}/vesperlanthorn/${file}")
  endif()
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONPATH PYTHONNOUSERSITE=1 PYTHONDONTWRITEBYTECODE=1
          "PYTHONPATH=${site}" ${PYTHON} -c
          "import vesperlanthorn as vl; assert vl.__file__.startswith('${site}/'), vl.__file__; out = vl.step(vl.default_scenario()[0]); assert list(out.out1) == [2.5e-05, 0.0, -1.5e-05], out; print(vl.__version__)"
  WORKING_DIRECTORY ${WORK_DIR}  # not the build tree, which holds a package too
  RESULT_VARIABLE rc OUTPUT_VARIABLE version ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed package does not import:\n${err}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONPATH --unset=PYTHONHOME PYTHONNOUSERSITE=1 ${PYTHON}
          -c "import sys; print('\\n'.join(sys.path))"
  OUTPUT_VARIABLE path RESULT_VARIABLE rc)
string(REPLACE "\n" ";" path "${path}")
if(NOT "/usr/local/${PACKAGE_DIR}" IN_LIST path)
  message(FATAL_ERROR "/usr/local/${PACKAGE_DIR} is not on ${PYTHON}'s own sys.path: ${path}")
endif()
message(STATUS "vesperlanthorn ${version} imports from ${site}; /usr/local/${PACKAGE_DIR} is on sys.path")
