# What the Windows build installs and packs: dorantek-<version>-win64.zip (`cpack`
# in the build directory) with the program, the README and the manual as text, and
# the license. The text files get CR LF line ends, made here from the sources.
find_program(GROFF_FOR_MANUAL groff REQUIRED)
set(dorantekCrlf ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
add_custom_command(OUTPUT dorantek.txt
  COMMAND ${GROFF_FOR_MANUAL} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/docs/dorantek.1 > dorantek.lf.txt
  COMMAND ${CMAKE_COMMAND} -DINPUT=dorantek.lf.txt -DOUTPUT=dorantek.txt -P ${dorantekCrlf}
  DEPENDS docs/dorantek.1 ${dorantekCrlf} VERBATIM)
foreach(text README.md:README.txt LICENSE:LICENSE.txt)
  string(REPLACE ":" ";" text ${text})
  list(GET text 0 source)
  list(GET text 1 target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${source} -DOUTPUT=${target}
            -P ${dorantekCrlf}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${dorantekCrlf} VERBATIM)
endforeach()
add_custom_target(manual_text ALL DEPENDS dorantek.txt README.txt LICENSE.txt)

install(TARGETS dorantek RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt
              ${CMAKE_BINARY_DIR}/dorantek.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME dorantek)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Compiles the file lists of a bulletin-board system")
# The package version of project(VERSION), as in the Debian package's name.
set(CPACK_PACKAGE_FILE_NAME "dorantek-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
