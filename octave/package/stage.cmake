# Stages the Octave package's files and packs them into one top folder, as
# pkg install expects:
#   cmake -DMANIFEST=... -DSTAGE=... -DPACKAGE_DIR=... -DTARBALL=... -P stage.cmake
# MANIFEST holds one "destination|source" line per file, and a
# "destination|source|folder" line per folder of generated headers.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${STAGE})
file(STRINGS ${MANIFEST} entries)
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 destination)
  list(GET parts 1 source)
  list(LENGTH parts fields)
  if(fields EQUAL 3)
    file(COPY ${source}/ DESTINATION ${STAGE}/${PACKAGE_DIR}/${destination})
    continue()
  endif()
  get_filename_component(folder ${STAGE}/${PACKAGE_DIR}/${destination} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${source} ${STAGE}/${PACKAGE_DIR}/${destination} ONLY_IF_DIFFERENT)
endforeach()
# The tarball appears only when complete.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${TARBALL}.part --format=gnutar
                        "--mtime=2000-01-01 00:00:00 UTC" ${PACKAGE_DIR}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "could not pack ${TARBALL}: ${rc}")
endif()
file(RENAME ${TARBALL}.part ${TARBALL})
