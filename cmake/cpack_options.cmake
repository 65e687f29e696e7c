# Read by cpack for each generator. A Debian package installs under /usr,
# as two packages, each with its own description: the summary CPack would
# otherwise put in front of both is left out.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
