# The Octave package vesperlanthorn-X.Y.Z.tar.gz, staged from the same
# sources as the modules above: `pkg install` unpacks it and runs make in
# its src/, which builds both MEX files with mkoctfile and the project's
# floating-point flags. Included from octave/CMakeLists.txt.

set(vesperlanthorn_package_dir vesperlanthorn-${PROJECT_VERSION})
set(vesperlanthorn_package_tarball ${CMAKE_CURRENT_BINARY_DIR}/${vesperlanthorn_package_dir}.tar.gz)
set(VESPERLANTHORN_OCTAVE_PACKAGE ${vesperlanthorn_package_tarball}
    CACHE INTERNAL "The Octave package the build makes")

# Every file of the package: "destination|source", destinations relative to
# the package folder. The sources keep their place in the project under
# src/, so that the includes resolve as in the project's own build.
function(vesperlanthorn_package_add destination source)
  set_property(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} APPEND PROPERTY package_manifest
               "${destination}|${source}")
endfunction()
function(vesperlanthorn_package_source source)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
  vesperlanthorn_package_add(src/${rel} ${source})
endfunction()

set(library_sources ${vesperlanthorn_octave_block_sources} ${CMAKE_CURRENT_SOURCE_DIR}/host_call_octave.cpp)
set(package_headers "")
foreach(root IN LISTS vesperlanthorn_octave_block_roots)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${root}/*.h)
  list(APPEND package_headers ${headers})
endforeach()
# And the libraries' private headers beside their sources.
foreach(target IN LISTS vesperlanthorn_octave_library_targets)
  get_target_property(dir ${target} SOURCE_DIR)
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  list(APPEND package_headers ${headers})
endforeach()
list(REMOVE_DUPLICATES package_headers)
list(FILTER package_headers EXCLUDE REGEX "_test\\.h$")
set(sfunction_entry ${PROJECT_SOURCE_DIR}/sfunction/mex_entry.cpp)
file(GLOB package_functions CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/inst/*.m)
file(GLOB package_mex_help CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/mex_help/*.m)
foreach(source IN LISTS library_sources package_headers VESPERLANTHORN_OCTAVE_MODULE_SOURCES
                        package_mex_help)
  vesperlanthorn_package_source(${source})
endforeach()
foreach(source ${sfunction_entry} ${CMAKE_CURRENT_SOURCE_DIR}/module/module.h
               ${CMAKE_CURRENT_SOURCE_DIR}/module/exports.map ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
  vesperlanthorn_package_source(${source})
endforeach()
foreach(source IN LISTS package_functions)
  get_filename_component(name ${source} NAME)
  vesperlanthorn_package_add(inst/${name} ${source})
endforeach()

# The Makefile names the sources as the project does, relative to src/.
function(vesperlanthorn_relative out)
  set(result "")
  foreach(path IN LISTS ARGN)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
    list(APPEND result ${rel})
  endforeach()
  list(JOIN result " \\\n    " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()
vesperlanthorn_relative(VL_LIBRARY_SOURCES ${library_sources})
vesperlanthorn_relative(VL_SIMULATION_SOURCES ${VESPERLANTHORN_OCTAVE_MODULE_SOURCES})
vesperlanthorn_relative(VL_SFUNCTION_ENTRY ${sfunction_entry})
set(include_flags "")
foreach(root IN LISTS vesperlanthorn_octave_block_roots)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${root})
  list(APPEND include_flags -I${rel})
endforeach()
# The headers the build generates (the geomagnetic table, the version), as
# this build made them, under src/build/; and what the system's libraries
# need.
set(package_generated "")
foreach(folder IN LISTS vesperlanthorn_octave_generated_dirs)
  file(RELATIVE_PATH rel ${PROJECT_BINARY_DIR} ${folder})
  list(APPEND package_generated "src/build/${rel}|${folder}|folder")
  list(APPEND include_flags -Ibuild/${rel})
endforeach()
list(APPEND include_flags ${vesperlanthorn_octave_external_cflags})
list(JOIN include_flags " " VL_INCLUDE_FLAGS)
list(JOIN vesperlanthorn_octave_external_ldflags " " VL_LINK_FLAGS)
list(JOIN VESPERLANTHORN_IEEE_FLAGS " " VL_IEEE_FLAGS)
# DESCRIPTION's date: the day of the build, or SOURCE_DATE_EPOCH's.
string(TIMESTAMP VL_PACKAGE_DATE "%Y-%m-%d" UTC)
set(generated ${CMAKE_CURRENT_BINARY_DIR}/package-files)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/package/Makefile.in ${generated}/Makefile @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/package/DESCRIPTION.in ${generated}/DESCRIPTION @ONLY)
vesperlanthorn_package_add(src/Makefile ${generated}/Makefile)
vesperlanthorn_package_add(DESCRIPTION ${generated}/DESCRIPTION)
foreach(name COPYING PKG_ADD PKG_DEL)
  vesperlanthorn_package_add(${name} ${CMAKE_CURRENT_SOURCE_DIR}/package/${name})
endforeach()

get_property(entries DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY package_manifest)
set(package_inputs "")  # the files; the generated folders come from the build's targets
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 1 source)
  list(APPEND package_inputs ${source})
endforeach()
list(APPEND entries ${package_generated})
list(JOIN entries "\n" manifest_text)
file(CONFIGURE OUTPUT ${generated}/manifest.txt CONTENT "${manifest_text}\n" @ONLY)

add_custom_command(OUTPUT ${vesperlanthorn_package_tarball}
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${generated}/manifest.txt
          -DSTAGE=${CMAKE_CURRENT_BINARY_DIR}/package-stage
          -DPACKAGE_DIR=${vesperlanthorn_package_dir}
          -DTARBALL=${vesperlanthorn_package_tarball}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/package/stage.cmake
  DEPENDS ${package_inputs} ${generated}/manifest.txt ${CMAKE_CURRENT_SOURCE_DIR}/package/stage.cmake
  COMMENT "Octave package ${vesperlanthorn_package_dir}.tar.gz")
add_custom_target(vesperlanthorn_octave_package ALL DEPENDS ${vesperlanthorn_package_tarball})
# The generated headers exist once the libraries are built.
add_dependencies(vesperlanthorn_octave_package ${vesperlanthorn_octave_library_targets})
install(FILES ${vesperlanthorn_package_tarball} DESTINATION ${CMAKE_INSTALL_LIBDIR}/vesperlanthorn/octave)
