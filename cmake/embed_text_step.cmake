# SPDX-License-Identifier: Apache-2.0
# Build step of ormentaplan_embed_text: INPUT, OUTPUT and FUNCTION are set on the command line.
file(READ "${INPUT}" text)
string(FIND "${text}" ")__text__\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
string(REPLACE "::" ";" parts "${FUNCTION}")
list(POP_BACK parts name)
list(JOIN parts "::" namespace)
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace ${namespace} {\n\nstd::string_view ${name}() {\n    static constexpr std::string_view text = R\"__text__(${text})__text__\";\n    return text;\n}\n\n}  // namespace ${namespace}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
