# ORMENTAPLAN_BUILD_FUZZ builds the libFuzzer targets of tests/fuzz (clang only; scripts/fuzz.sh
# configures it). Every library is instrumented for coverage, and address + undefined apply
# unless ORMENTAPLAN_SANITIZE names other sanitizers.
option(ORMENTAPLAN_BUILD_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(ORMENTAPLAN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORMENTAPLAN_BUILD_FUZZ needs clang: CC=clang-14 CXX=clang++-14")
  endif()
  if(NOT ORMENTAPLAN_SANITIZE)
    set(ORMENTAPLAN_SANITIZE "address,undefined" CACHE STRING
        "Sanitizers to build with, as a -fsanitize= list (for example address,undefined); empty: none" FORCE)
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
