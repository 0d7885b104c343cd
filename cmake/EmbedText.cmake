# SPDX-License-Identifier: Apache-2.0
# ormentaplan_embed_text(<output.cpp> <function-name> <file>)
# Makes a source defining `std::string_view <function-name>()` with the file's text, so page
# scripts are written as plain .js files.
function(ormentaplan_embed_text output function_name file)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${output} -DFUNCTION=${function_name}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_text_step.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/embed_text_step.cmake
    VERBATIM)
endfunction()

# ormentaplan_embed_binary(<output.cpp> <function-name> <file or "">)
# Makes a source defining `std::span<const unsigned char> <function-name>()` with the file's
# bytes; an empty file name gives an empty span.
function(ormentaplan_embed_binary output function_name file)
  set(deps ${PROJECT_SOURCE_DIR}/cmake/embed_binary_step.cmake)
  if(file)
    list(APPEND deps ${file})
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${output} -DFUNCTION=${function_name}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_binary_step.cmake
    DEPENDS ${deps}
    VERBATIM)
endfunction()
