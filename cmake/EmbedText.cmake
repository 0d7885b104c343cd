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
