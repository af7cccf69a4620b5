# Run by `cmake --install`: writes the desktop entry with the installed executable's path in its
# Exec line, quoted and escaped as desktop entries must be, so that any prefix works.
set(executable "${CMAKE_INSTALL_PREFIX}/bin/Zarvo")
foreach(reserved "\\" "\"" "`" "$")
  string(REPLACE "${reserved}" "\\${reserved}" executable "${executable}")
endforeach()
string(REPLACE "%" "%%" executable "${executable}")
# A string value escapes its backslashes once more.
string(REPLACE "\\" "\\\\" ZARVO_EXEC "\"${executable}\"")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/zarvo.desktop")
message(STATUS "Installing: ${entry}")
configure_file(${ZARVO_DESKTOP_ENTRY} ${entry} @ONLY)
