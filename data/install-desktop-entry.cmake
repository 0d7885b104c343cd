# SPDX-License-Identifier: Apache-2.0
# Writes the menu entry at install time with the program's full path on its Exec line. Set
# before it runs: ORMENTAPLAN_ENTRY_TEMPLATE, _NAME, _BINDIR and _DATADIR.

function(_ormentaplan_install_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

_ormentaplan_install_dir(bindir "${ORMENTAPLAN_ENTRY_BINDIR}")
_ormentaplan_install_dir(datadir "${ORMENTAPLAN_ENTRY_DATADIR}")
set(program "${bindir}/ormentaplan-desktop")

# Desktop entries quote an argument holding reserved characters; inside the quotes ", `, $ and \
# take a backslash, which the entry's string escaping doubles in turn. A percent sign is doubled.
string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31
       127 control_characters)
if(program MATCHES "[${control_characters}]")
  message(FATAL_ERROR "The program path ${program} holds a control character: a menu entry "
                      "could not start it. Install to a prefix without one.")
endif()
string(REPLACE "%" "%%" program_text "${program}")
if(program_text MATCHES "^[A-Za-z0-9/._+,:@%-]+$")
  set(ORMENTAPLAN_EXEC "${program_text}")
else()
  set(escaped "${program_text}")
  string(REPLACE "\\" "\\\\\\\\" escaped "${escaped}")
  string(REPLACE "\"" "\\\\\"" escaped "${escaped}")
  string(REPLACE "`" "\\\\`" escaped "${escaped}")
  string(REPLACE "$" "\\\\$" escaped "${escaped}")
  set(ORMENTAPLAN_EXEC "\"${escaped}\"")
endif()

set(entry "$ENV{DESTDIR}${datadir}/applications/${ORMENTAPLAN_ENTRY_NAME}")
message(STATUS "Installing: ${entry}")
configure_file("${ORMENTAPLAN_ENTRY_TEMPLATE}" "${entry}" @ONLY)
file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
