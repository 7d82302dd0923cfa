# What `cmake --install` puts where, and the Debian package made from the same files
# (`cpack` in the build directory): the program, its manual page, the README, the
# copyright and changelog files and the example systemd units with an environment file.
# Making the package needs dpkg-shlibdeps (dpkg-dev), which names its dependencies.
include(GNUInstallDirs)

set(DORANTEK_MAINTAINER "dorantek developers <dorantek@example.org>"
    CACHE STRING "The Debian package's maintainer: a name and a mail address")

find_program(GZIP_PROGRAM gzip REQUIRED)
set(dorantekPackageDir ${PROJECT_BINARY_DIR}/package)

# Debian wants the manual page and the changelog compressed with gzip -9n (no name,
# no time stamp, so that the same text gives the same package).
add_custom_command(
  OUTPUT ${dorantekPackageDir}/dorantek.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/dorantek.1
          ${dorantekPackageDir}/dorantek.1
  COMMAND ${GZIP_PROGRAM} -9nf ${dorantekPackageDir}/dorantek.1
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/dorantek.1
  VERBATIM)
add_custom_command(
  OUTPUT ${dorantekPackageDir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md
          -DOUTPUT=${dorantekPackageDir}/changelog.gz -DVERSION=${PROJECT_VERSION}
          -DMAINTAINER=${DORANTEK_MAINTAINER} -DGZIP=${GZIP_PROGRAM}
          -P ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.cmake
  VERBATIM)
add_custom_target(dorantek_docs ALL
  DEPENDS ${dorantekPackageDir}/dorantek.1.gz ${dorantekPackageDir}/changelog.gz)

# The copyright file in Debian's machine-readable format, with the license text of
# LICENSE: its copyright line, then the terms, each line indented, a blank line as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE dorantekLicense)
if(NOT dorantekLicense MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE: expected \"MIT License\", a copyright line and the terms")
endif()
set(DORANTEK_COPYRIGHT "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" DORANTEK_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" DORANTEK_LICENSE_TEXT "${DORANTEK_LICENSE_TEXT}")
string(REPLACE "\n" "\n " DORANTEK_LICENSE_TEXT "${DORANTEK_LICENSE_TEXT}")
file(CONFIGURE OUTPUT ${dorantekPackageDir}/copyright @ONLY CONTENT [[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: dorantek
Upstream-Contact: @DORANTEK_MAINTAINER@

Files: *
Copyright: @DORANTEK_COPYRIGHT@
License: Expat
 @DORANTEK_LICENSE_TEXT@
]])

install(TARGETS dorantek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${dorantekPackageDir}/dorantek.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${dorantekPackageDir}/copyright ${dorantekPackageDir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/systemd/dorantek@.timer
              ${PROJECT_SOURCE_DIR}/examples/systemd/board.env
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The nightly script for cron, copied by the sysop to where cron finds it.
install(FILES ${PROJECT_SOURCE_DIR}/examples/cron/dorantek-nightly
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The service names the program by its installed path, which is known only at
# install time: the package's prefix (/usr) differs from the build's (/usr/local).
set(dorantekUnitTemplate ${PROJECT_SOURCE_DIR}/examples/systemd/dorantek@.service.in)
string(CONFIGURE [[
set(bindir "@CMAKE_INSTALL_BINDIR@")
set(docdir "@CMAKE_INSTALL_DOCDIR@/examples")
foreach(dir bindir docdir)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
set(DORANTEK_BINARY "${bindir}/dorantek")
set(unit "$ENV{DESTDIR}${docdir}/dorantek@.service")
message(STATUS "Installing: ${unit}")
configure_file("@dorantekUnitTemplate@" "${unit}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit}")
]] dorantekUnitInstall @ONLY)
install(CODE "${dorantekUnitInstall}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorantek)
set(CPACK_PACKAGE_CONTACT "${DORANTEK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Compiles the file lists of a bulletin-board system")
set(CPACK_PACKAGE_DESCRIPTION [[
dorantek reads a bulletin-board system's area database (Filearea.bbs) and
the file list of every area (FILEAREA.<n>), looks each listed file up on
disk for its size and date, and writes four CP437 text lists with CR LF line
ends: all files, new files, a summary and a directory list.

It runs nightly in the board's directory, beside a DOS board in an emulator:
DOS drive letters map to host directories through DORANTEK_DRIVE_<X>
variables. Example systemd units are included.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# cpack stops with a message, and makes no package, without dpkg-shlibdeps.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/packaging-check.cmake)
find_program(DORANTEK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DORANTEK_DPKG_SHLIBDEPS)
  message(STATUS "dpkg-shlibdeps (dpkg-dev) is not installed: cpack will make no Debian package")
endif()
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  # The arm64 package of a cross build: dpkg-shlibdeps reads the dependencies from
  # the arm64 libraries installed beside the host's (multiarch).
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_STRIP_FILES ON)
include(CPack)
