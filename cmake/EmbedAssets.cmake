# SPDX-License-Identifier: Apache-2.0
# ormentaplan_embed_assets(<output.cpp> <site-url> <icon> <dir>...)
# Generates the asset table source; reruns when any file in the folders changes.
function(ormentaplan_embed_assets output site_url icon)
  set(deps ${icon})
  foreach(dir ${ARGN})
    if(NOT dir STREQUAL "")
      file(GLOB_RECURSE files CONFIGURE_DEPENDS "${dir}/*")
      list(APPEND deps ${files})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${output}
    COMMAND embed_assets ${output} ${site_url} ${icon} ${ARGN}
    DEPENDS embed_assets ${deps}
    COMMENT "Embedding front-end assets"
    VERBATIM)
endfunction()
