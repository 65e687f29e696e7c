# Installing, in two components, as Debian splits a library:
#   progcut          the two commands, their manual pages (gzip'd), and in
#                    share/doc/progcut the copyright file (the licence), the
#                    changelog and the README;
#   libd88image-dev  the reader library, its headers, a CMake package (so
#                    that another project can find_package(d88image) and link
#                    d88image::disk_image) and a pkg-config file (d88image),
#                    with its own copyright file and changelog.
# `cmake --install` installs both; cpack makes one .deb of each, and one
# archive that holds both.
include(CMakePackageConfigHelpers)

# Debian keeps libraries in lib/<multiarch tuple>, where GNUInstallDirs puts
# them only for the prefix /usr: a build for the default /usr/local would
# make a .deb with a /usr/lib that no other Debian library uses. So on
# Debian the library's files go to the tuple's folder under any prefix,
# unless another library folder than plain lib was asked for.
set(D88_LIBDIR ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT CMAKE_CROSSCOMPILING AND EXISTS /etc/debian_version
   AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(D88_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(D88_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc)

# gzip -9n, as Debian wants manual pages and changelogs: the most
# compression, and neither a name nor a time stamp in the header, so that the
# same source gives the same bytes. Where there is no gzip (Windows) the
# file is installed as it is. Done at configure time: the sources are
# configured files, and a change to one configures again.
find_program(D88_GZIP gzip)
mark_as_advanced(D88_GZIP)
function(d88_gzip out file)
  if(D88_GZIP)
    execute_process(COMMAND ${D88_GZIP} -9nkf ${file} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "gzip failed on ${file}")
    endif()
    set(${out} ${file}.gz PARENT_SCOPE)
  else()
    set(${out} ${file} PARENT_SCOPE)
  endif()
endfunction()

# The changelog's newest entry names the version being built: a release
# adds its entry first.
file(STRINGS cmake/debian_changelog D88_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT D88_CHANGELOG_TOP MATCHES "^progcut \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian_changelog does not begin with an entry for ${PROJECT_VERSION}: "
                      "${D88_CHANGELOG_TOP}")
endif()
configure_file(cmake/debian_changelog ${PROJECT_BINARY_DIR}/doc/changelog COPYONLY)
d88_gzip(D88_CHANGELOG ${PROJECT_BINARY_DIR}/doc/changelog)

# The tools.
install(TARGETS progcut d88info RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT progcut)
foreach(page progcut.1 d88info.1)
  configure_file(man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  d88_gzip(installed ${PROJECT_BINARY_DIR}/man/${page})
  install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT progcut)
endforeach()
install(FILES README.md ${D88_CHANGELOG} DESTINATION ${D88_DOCDIR}/progcut COMPONENT progcut)

# The library.
set_target_properties(disk_image PROPERTIES EXPORT_NAME disk_image)
install(TARGETS disk_image EXPORT d88imageTargets
  ARCHIVE DESTINATION ${D88_LIBDIR} COMPONENT libd88image-dev
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libd88image-dev)
set(D88_PACKAGE_DIR ${D88_LIBDIR}/cmake/d88image)
install(EXPORT d88imageTargets NAMESPACE d88image:: DESTINATION ${D88_PACKAGE_DIR}
  COMPONENT libd88image-dev)
configure_package_config_file(cmake/d88imageConfig.cmake.in
  ${PROJECT_BINARY_DIR}/d88imageConfig.cmake INSTALL_DESTINATION ${D88_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/d88imageConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/d88imageConfig.cmake ${PROJECT_BINARY_DIR}/d88imageConfigVersion.cmake
  DESTINATION ${D88_PACKAGE_DIR} COMPONENT libd88image-dev)
# Relocatable: the prefix is found from where the file lies, so that the
# same file serves an install anywhere and the packages below.
file(RELATIVE_PATH D88_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${D88_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" D88_PC_TO_PREFIX "${D88_PC_TO_PREFIX}")
configure_file(cmake/d88image.pc.in ${PROJECT_BINARY_DIR}/d88image.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/d88image.pc DESTINATION ${D88_LIBDIR}/pkgconfig COMPONENT libd88image-dev)
install(FILES ${D88_CHANGELOG} DESTINATION ${D88_DOCDIR}/libd88image-dev COMPONENT libd88image-dev)

# Each package's copyright file is the licence.
foreach(component progcut libd88image-dev)
  install(FILES LICENSE DESTINATION ${D88_DOCDIR}/${component} RENAME copyright COMPONENT ${component})
endforeach()

# Packages: cpack in the build directory makes, named with the version, a
# .tar.gz and two .deb (progcut and libd88image-dev) on Linux, and a .zip
# from the Windows build. Make them from a Release build: that is the one
# with Debian's hardening flags.
set(CPACK_PACKAGE_NAME progcut)
set(CPACK_PACKAGE_VENDOR "the progcut authors")
# Debian wants the maintainer as "Name <address>". The project has no
# address yet, so lintian reports malformed-contact on both packages: the
# one tag CI lets pass, until there is one to give here.
set(CPACK_PACKAGE_CONTACT "the progcut authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut the program block out of D88 floppy-disk images")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_COMPONENTS_ALL progcut libd88image-dev)
# The first line is the summary; Debian wants the rest in lines of at most 80.
set(CPACK_COMPONENT_PROGCUT_DESCRIPTION
"cut the program block out of D88 floppy-disk images
progcut cuts the 16,384-byte program block out of a floppy-disk image in
the D88 layout and writes it, byte for byte, to a file named PROG. A
damaged disk is salvaged: what cannot be read stays zero, and a read error
of the system is never taken for the end of the file.
d88info lists the disk images, tracks and sector IDs of a D88 file, and
which parts of the block each disk image holds.")
set(CPACK_COMPONENT_LIBD88IMAGE-DEV_DESCRIPTION
"reader library for D88 floppy-disk images (development files)
disk_image reads disk images in the D88 layout: it indexes the disk images
of a file, reads sectors by their IDs, singly or as runs across tracks, and
lists the sector IDs of a track. It prints nothing and throws nothing.
This package holds the static library, its C++20 headers, a CMake package
(find_package(d88image)) and a pkg-config file (d88image).")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PROGCUT_PACKAGE_NAME progcut)
  set(CPACK_DEBIAN_PROGCUT_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_LIBD88IMAGE-DEV_PACKAGE_NAME libd88image-dev)
  set(CPACK_DEBIAN_LIBD88IMAGE-DEV_PACKAGE_SECTION libdevel)
  # Computed from the binaries by dpkg-shlibdeps (dpkg-dev).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_options.cmake)
endif()
include(CPack)
