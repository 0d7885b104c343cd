# SPDX-License-Identifier: Apache-2.0
# The updater's module (features/updater): its place in an installed prefix, in the build tree,
# and the path programs use to find it, relative to their own directory. A bundle keeps the
# installed layout, so the one relative path serves all three.
include(GNUInstallDirs)
set(ORMENTAPLAN_MODULE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/ormentaplan-desktop")
cmake_path(ABSOLUTE_PATH ORMENTAPLAN_MODULE_INSTALL_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           NORMALIZE OUTPUT_VARIABLE module_full_dir)
file(RELATIVE_PATH ORMENTAPLAN_MODULE_RELATIVE_DIR "${CMAKE_INSTALL_FULL_BINDIR}" "${module_full_dir}")
# The product program is built in app/; the module sits where an installed program would look.
cmake_path(ABSOLUTE_PATH ORMENTAPLAN_MODULE_RELATIVE_DIR BASE_DIRECTORY "${PROJECT_BINARY_DIR}/app"
           NORMALIZE OUTPUT_VARIABLE ORMENTAPLAN_MODULE_BUILD_DIR)
string(REGEX REPLACE "/$" "" ORMENTAPLAN_MODULE_BUILD_DIR "${ORMENTAPLAN_MODULE_BUILD_DIR}")
unset(module_full_dir)

# Code that goes into the module as well as into the program: position-independent, and
# compiled as if nothing interposed its symbols, as in the program.
function(ormentaplan_module_code target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
endfunction()

# Programs built in other folders of the build tree find the module through a link that gives
# their folder the same relative path to it.
function(ormentaplan_link_updater_module program_dir)
  cmake_path(ABSOLUTE_PATH ORMENTAPLAN_MODULE_RELATIVE_DIR BASE_DIRECTORY "${program_dir}"
             NORMALIZE OUTPUT_VARIABLE dir)
  string(REGEX REPLACE "/$" "" dir "${dir}")
  if(dir STREQUAL ORMENTAPLAN_MODULE_BUILD_DIR OR IS_SYMLINK "${dir}")
    return()
  endif()
  cmake_path(GET dir PARENT_PATH parent)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${ORMENTAPLAN_MODULE_BUILD_DIR}" "${dir}" SYMBOLIC)
endfunction()
