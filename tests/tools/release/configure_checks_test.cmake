# SPDX-License-Identifier: Apache-2.0
# Configures the whole project the way a vendor does. A release key in a wrong form (the secret
# key file's base64) stops the configure run with the expected form named; the form minisign
# shows (RW...) compiles in the key file's base64. Without an AppImage runtime the appimage target
# says what is missing; a file that is no type-2 runtime stops the configure run, and so does an
# update endpoint with a placeholder the updater does not fill in.
#
#   cmake -DSOURCE_DIR=<source> -DWORK_DIR=<empty folder> -P configure_checks_test.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND minisign -G -W -p "${WORK_DIR}/key.pub" -s "${WORK_DIR}/key.key"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "minisign could not make a key pair")
endif()
execute_process(COMMAND base64 -w0 "${WORK_DIR}/key.key" OUTPUT_VARIABLE secret)
execute_process(COMMAND base64 -w0 "${WORK_DIR}/key.pub" OUTPUT_VARIABLE pub)
file(STRINGS "${WORK_DIR}/key.pub" pub_lines)
list(GET pub_lines 1 key_line)

function(configure name key out_status out_log)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/${name}"
            "-DORMENTAPLAN_UPDATER_PUBKEY=${key}" -DORMENTAPLAN_BUILD_TESTS=OFF
            -DORMENTAPLAN_BUILD_BENCH=OFF ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_status} "${status}" PARENT_SCOPE)
  set(${out_log} "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_in log)
  string(REPLACE "\n" " " flat "${log}")
  foreach(expected ${ARGN})
    string(FIND "${flat}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the output does not say \"${expected}\":\n${log}")
    endif()
  endforeach()
endfunction()

configure(wrong "${secret}" status log)
if(status EQUAL 0)
  message(FATAL_ERROR "a secret key as the release key configured:\n${log}")
endif()
expect_in("${log}" "ORMENTAPLAN_UPDATER_PUBKEY is not a minisign public key"
          "tools/release/make-key")
if(EXISTS "${WORK_DIR}/wrong/Makefile" OR EXISTS "${WORK_DIR}/wrong/build.ninja")
  message(FATAL_ERROR "the refused configure run wrote a build system")
endif()

configure(key_line "${key_line}" status log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the RW key line did not configure:\n${log}")
endif()
file(READ "${WORK_DIR}/key_line/app/ormentaplan-desktop.generated/compiled_deployment.cpp" source)
string(FIND "${source}" "R\"__(${pub})__\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the program does not carry the key file's base64:\n${source}")
endif()

# No runtime named: the target exists and fails at once with the way to get one.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}/key_line" --target appimage
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "the appimage target succeeded without a runtime:\n${out}${err}")
endif()
expect_in("${out}${err}" "ORMENTAPLAN_APPIMAGE_RUNTIME is not set" "type-2 runtime"
          "runtime-x86_64")

# A runtime that is the bare program, or a text file: refused when configured.
file(WRITE "${WORK_DIR}/runtime.txt" "#!/bin/sh\n")
foreach(runtime "${WORK_DIR}/runtime.txt" /usr/bin/true "${WORK_DIR}/missing")
  get_filename_component(name "${runtime}" NAME)
  configure("runtime-${name}" "" status log "-DORMENTAPLAN_APPIMAGE_RUNTIME=${runtime}")
  if(status EQUAL 0)
    message(FATAL_ERROR "${runtime} configured as the AppImage runtime")
  endif()
  expect_in("${log}" "ORMENTAPLAN_APPIMAGE_RUNTIME" "RELEASING.md")
endforeach()

# An ELF file with the type-2 magic is taken.
execute_process(
  COMMAND sh -c "cp /usr/bin/true runtime-x86_64 && printf 'AI\\002' | dd of=runtime-x86_64 bs=1 seek=8 conv=notrunc 2>/dev/null"
  WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status)
configure(runtime "" status log "-DORMENTAPLAN_APPIMAGE_RUNTIME=${WORK_DIR}/runtime-x86_64")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a type-2 runtime did not configure:\n${log}")
endif()

# An endpoint with a single-brace placeholder stops the configure run, naming the placeholders.
configure(endpoint "" status log
          "-DORMENTAPLAN_UPDATER_ENDPOINT=https://updates.example/{target}/{{current_version}}")
if(status EQUAL 0)
  message(FATAL_ERROR "an endpoint with {target} configured:\n${log}")
endif()
expect_in("${log}" "The update endpoint of ormentaplan-desktop" "single braces"
          "{{bundle_type}}, each in double braces")
