# Read by cpack for each generator, in the process that then installs the
# package's files: D88_PACKAGE_GENERATOR tells that install that cpack runs
# it, and for which package (cmake/install_pkgconfig.cmake.in).
set(ENV{D88_PACKAGE_GENERATOR} ${CPACK_GENERATOR})
# A Debian package installs under /usr, as two packages, each with its own
# description: the summary CPack would otherwise put in front of both is
# left out.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
