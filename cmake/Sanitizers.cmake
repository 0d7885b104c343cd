# SPDX-License-Identifier: Apache-2.0
# ORMENTAPLAN_SANITIZE=address,undefined (any -fsanitize= list) builds every target with the
# sanitizers, except targets that set the property ORMENTAPLAN_NO_SANITIZE: a static
# executable cannot link the sanitizer runtimes. A finding ends the program, so tests fail on it.
set(ORMENTAPLAN_SANITIZE "" CACHE STRING
    "Sanitizers to build with, as a -fsanitize= list (for example address,undefined); empty: none")

if(NOT ORMENTAPLAN_SANITIZE STREQUAL "")
  set(sanitized "$<NOT:$<BOOL:$<TARGET_PROPERTY:ORMENTAPLAN_NO_SANITIZE>>>")
  set(sanitize_flags -fsanitize=${ORMENTAPLAN_SANITIZE} -fno-omit-frame-pointer)
  add_compile_options("$<${sanitized}:${sanitize_flags}>")
  add_link_options("$<${sanitized}:${sanitize_flags}>")

  # The sanitizers' default options, compiled in so no run depends on its environment.
  add_library(ormentaplan_sanitizer_defaults STATIC "${CMAKE_CURRENT_LIST_DIR}/sanitizer_defaults.cpp")
  set_target_properties(ormentaplan_sanitizer_defaults PROPERTIES ORMENTAPLAN_NO_SANITIZE ON)
  link_libraries(ormentaplan_sanitizer_defaults)
  add_link_options("$<${sanitized}:-Wl,--undefined=__lsan_default_suppressions>"
                   "$<${sanitized}:-Wl,--undefined=__ubsan_default_options>")
  unset(sanitized)
  unset(sanitize_flags)
endif()
