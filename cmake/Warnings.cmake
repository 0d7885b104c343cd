# SPDX-License-Identifier: Apache-2.0
# Warnings are high for every target of the program; they turn into errors only when asked
# (ORMENTAPLAN_WERROR, which CI sets), so any build type or compiler a packager picks builds.
option(ORMENTAPLAN_WERROR "Treat compiler warnings as errors" OFF)

add_library(ormentaplan_warnings INTERFACE)
target_compile_options(ormentaplan_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
# GCC 12 reports -Wrestrict false positives inside std::string assignments at -O2 (GCC bug
# 105329); drop this once the toolchain is GCC 13.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(ormentaplan_warnings INTERFACE -Wno-restrict)
endif()
if(ORMENTAPLAN_WERROR)
  target_compile_options(ormentaplan_warnings INTERFACE -Werror)
endif()
