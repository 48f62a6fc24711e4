# Runs at install time, when the prefix is known: P/bin/Kadrel and the desktop
# entry whose command names it.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(MAKE_DIRECTORY "${root}/bin" "${root}/share/applications")
message(STATUS "Installing: ${root}/bin/Kadrel")
file(CREATE_LINK "../${KADREL_INSTALL_DIR}/Kadrel" "${root}/bin/Kadrel" SYMBOLIC)

# Exec's argument is quoted: inside the quotes " ` $ and \ take a backslash,
# and the entry's string escaping then doubles every backslash; % is %%.
set(exe "${CMAKE_INSTALL_PREFIX}/bin/Kadrel")
string(REPLACE "\\" "\\\\\\\\" exe "${exe}")
string(REPLACE "\"" "\\\\\"" exe "${exe}")
string(REPLACE "`" "\\\\`" exe "${exe}")
string(REPLACE "$" "\\\\$" exe "${exe}")
string(REPLACE "%" "%%" exe "${exe}")
file(READ "${KADREL_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@KADREL_EXECUTABLE@" "${exe}" entry "${entry}")
message(STATUS "Installing: ${root}/share/applications/kadrel.desktop")
file(WRITE "${root}/share/applications/kadrel.desktop" "${entry}")
