# SPDX-License-Identifier: Apache-2.0
# ORMENTAPLAN_BUILD_FUZZ builds the libFuzzer targets of tests/fuzz (clang only; scripts/fuzz.sh
# configures it). Every target is instrumented for coverage, and address + undefined apply
# unless ORMENTAPLAN_SANITIZE names other sanitizers. Targets that set ORMENTAPLAN_NO_SANITIZE
# (the static launcher) stay uninstrumented too: without a sanitizer run-time nothing would
# define the coverage callbacks they call.
option(ORMENTAPLAN_BUILD_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(ORMENTAPLAN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORMENTAPLAN_BUILD_FUZZ needs clang: CC=clang-14 CXX=clang++-14")
  endif()
  if(NOT ORMENTAPLAN_SANITIZE)
    set(ORMENTAPLAN_SANITIZE "address,undefined" CACHE STRING
        "Sanitizers to build with, as a -fsanitize= list (for example address,undefined); empty: none" FORCE)
  endif()
  add_compile_options(
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:ORMENTAPLAN_NO_SANITIZE>>>:-fsanitize=fuzzer-no-link>")
endif()
