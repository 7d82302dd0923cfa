# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE). The Debian
# package names the libraries the program links to in its Depends, which
# dpkg-shlibdeps (of dpkg-dev) reads from the program; without that tool CPack
# would make a package without them, which installs on a system that cannot run
# it. So cpack refuses to make one instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Searched as CPack's own Debian generator searches, which takes what is found here.
  find_program(SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
  if(NOT SHLIBDEPS_EXECUTABLE)
    message(FATAL_ERROR
      "dpkg-shlibdeps is not installed: without it the Debian package would name "
      "no dependencies. Install dpkg-dev (apt-get install dpkg-dev) and run cpack again.")
  endif()
endif()
