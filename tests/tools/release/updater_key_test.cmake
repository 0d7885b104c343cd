# SPDX-License-Identifier: Apache-2.0
# The configure check of the release key, run as cmake -P with a key pair made by the real
# minisign: what it accepts and turns into the key file's base64, and what it stops on.
#
#   cmake -DSOURCE_DIR=<source> -DWORK_DIR=<empty folder> -P updater_key_test.cmake

include("${SOURCE_DIR}/cmake/UpdaterKey.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND minisign -G -W -p "${WORK_DIR}/key.pub" -s "${WORK_DIR}/key.key"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "minisign could not make a key pair")
endif()

function(base64_of out)
  execute_process(COMMAND sh -c "{ ${ARGN}; } | base64 -w0" WORKING_DIRECTORY "${WORK_DIR}"
                  OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot make a fixture: ${ARGN}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

base64_of(pub "cat key.pub")
file(STRINGS "${WORK_DIR}/key.pub" pub_lines)
list(GET pub_lines 1 key_line)
base64_of(pub_crlf "sed 's/$/\\r/' key.pub")
base64_of(secret "cat key.key")
base64_of(comment_only "head -n 1 key.pub")
base64_of(unix_line "printf 'untrusted comment: x\\n%s' \"$(tail -n 1 key.pub)\"")
string(SUBSTRING "${key_line}" 0 40 short_line)
base64_of(short_file "printf 'untrusted comment: x\\n%s\\n' ${short_line}")
base64_of(other_algorithm "printf 'EX'; head -c 40 /dev/zero")
base64_of(other_algorithm_file "printf 'untrusted comment: x\\n%s\\n' ${other_algorithm}")
base64_of(latin1_comment "printf 'untrusted comment: Schl\\374ssel\\n%s\\n' ${key_line}")

set(failures 0)
# check(<description> <value> <expected key> <expected error fragment or "">)
function(check description value expected_key expected_error)
  ormentaplan_updater_pubkey(key error "${value}")
  set(ok TRUE)
  if(expected_error STREQUAL "")
    if(NOT error STREQUAL "" OR NOT key STREQUAL expected_key)
      set(ok FALSE)
    endif()
  else()
    string(FIND "${error}" "${expected_error}" at)
    if(at EQUAL -1 OR NOT key STREQUAL "")
      set(ok FALSE)
    endif()
  endif()
  if(NOT ok)
    message(SEND_ERROR "${description}: got key '${key}', error '${error}'")
  endif()
endfunction()

check("empty: no key, no error" "" "" "")
check("the key file's base64, as make-key prints it" "${pub}" "${pub}" "")
check("surrounded by white space" "  ${pub}\n" "${pub}" "")
check("CR LF line ends" "${pub_crlf}" "${pub_crlf}" "")
check("no final line feed" "${unix_line}" "${unix_line}" "")
# minisign writes the same comment, so the file made from the key line is the file itself.
check("the RW line minisign shows" "${key_line}" "${pub}" "")
check("text that is no base64" "not a key" "" "it is not base64")
check("the key file's text instead of its base64" "untrusted comment: x\n${key_line}" ""
      "it is not base64")
check("base64 without its padding" "${pub}=" "" "it is not base64")
check("only the comment line" "${comment_only}" "" "no second line")
check("the secret key file" "${secret}" "" "not the base64 of a 42-byte minisign key")
check("a cut key line" "${short_file}" "" "not the base64 of a 42-byte minisign key")
check("a cut RW line" "${short_line}" "" "not the base64 of a 42-byte minisign key")
check("another algorithm" "${other_algorithm_file}" "" "not an Ed25519 key")
check("a comment that is not ASCII" "${latin1_comment}" "" "not a key file")
string(REPEAT "QUFB" 1100 huge)
check("far longer than a key" "${huge}" "" "longer than")

# Key ids whose top bytes are below 0x10, written as minisign writes them: the whole 64-bit
# number in upper-case hex without leading zeros (the key bytes themselves are not examined).
foreach(fixed
    "F0BD2A1B2C3D4E5|\\345\\324\\303\\262\\241\\322\\013\\017"
    "B0C0D0E0F1011|\\021\\020\\017\\016\\015\\014\\013\\000"
    "102030405060708|\\010\\007\\006\\005\\004\\003\\002\\001"
    "0|\\000\\000\\000\\000\\000\\000\\000\\000")
  string(REPLACE "|" ";" fixed "${fixed}")
  list(GET fixed 0 fixed_id)
  list(GET fixed 1 fixed_bytes)
  base64_of(fixed_line "printf 'Ed${fixed_bytes}'; head -c 32 /dev/zero")
  base64_of(fixed_file
            "printf 'untrusted comment: minisign public key %s\\n%s\\n' ${fixed_id} ${fixed_line}")
  check("the RW line of key id ${fixed_id}" "${fixed_line}" "${fixed_file}" "")
endforeach()
