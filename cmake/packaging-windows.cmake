# What the Windows build installs and packs: dorantek-<version>-win64.zip (`cpack`
# in the build directory) with the program, the README and the manual as text, and
# the license.
find_program(GROFF_FOR_MANUAL groff REQUIRED)
add_custom_command(OUTPUT dorantek.txt
  COMMAND ${GROFF_FOR_MANUAL} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/docs/dorantek.1 > dorantek.txt
  DEPENDS docs/dorantek.1 VERBATIM)
add_custom_target(manual_text ALL DEPENDS dorantek.txt)

install(TARGETS dorantek RUNTIME DESTINATION .)
install(FILES README.md DESTINATION . RENAME README.txt)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${CMAKE_BINARY_DIR}/dorantek.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME dorantek)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Compiles the file lists of a bulletin-board system")
# The package version of project(VERSION), as in the Debian package's name.
set(CPACK_PACKAGE_FILE_NAME "dorantek-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
