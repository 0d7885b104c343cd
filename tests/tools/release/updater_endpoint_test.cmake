# SPDX-License-Identifier: Apache-2.0
# The configure check of the update endpoint, run as cmake -P: the placeholders the updater fills
# in pass, anything else in braces stops the configure run.
#
#   cmake -DSOURCE_DIR=<source> -DWORK_DIR=<unused> -P updater_endpoint_test.cmake

include("${SOURCE_DIR}/cmake/UpdaterKey.cmake")

set(base "https://updates.example/api")
foreach(case
    "${base}/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}|"
    "${base}/latest.json|"
    "${base}/{{target}}{{target}}|"
    "${base}/{target}/{{current_version}}|single braces"
    "${base}/{{target}/x|single braces"
    "${base}/{{target}}}|single braces"
    "${base}/{{{target}}}|single braces"
    "${base}/}{{arch}}{|single braces"
    "${base}/{{version}}|the placeholder {{version}}"
    "${base}/{{Target}}|the placeholder {{Target}}"
    "${base}/{{}}|the placeholder {{}}")
  string(FIND "${case}" "|" bar REVERSE)
  string(SUBSTRING "${case}" 0 ${bar} endpoint)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${case}" ${after} -1 expected)
  ormentaplan_updater_endpoint_error(error "${endpoint}")
  if(expected STREQUAL "")
    if(NOT error STREQUAL "")
      message(SEND_ERROR "${endpoint}: refused with '${error}'")
    endif()
  else()
    string(FIND "${error}" "${expected}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${endpoint}: got '${error}', expected '${expected}'")
    endif()
  endif()
endforeach()
