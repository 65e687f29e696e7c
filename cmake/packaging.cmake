# Installing, in two components, as Debian splits a library:
#   progcut          the two commands, their manual pages (gzip'd), and in
#                    share/doc/progcut the copyright file (the licence), the
#                    changelog and the README;
#   libd88image-dev  the reader library, its headers, a CMake package (so
#                    that another project can find_package(d88image) and link
#                    d88image::disk_image) and a pkg-config file (d88image),
#                    with its own copyright file, changelog and the page
#                    that lists its calls (docs/library.md).
# On Windows the commands go to the top of the install with what a Windows
# user reads (cmake/windows_documents.cmake), and the library's files with
# library-LICENSE.txt and library.md. `cmake --install` installs both; cpack makes one .deb of
# each and one .tar.gz that holds both on Linux, one .zip of each on
# Windows.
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
# same source gives the same bytes. Where there is no gzip the file is
# installed as it is. Done at configure time: the sources are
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
# Its newest entry's trailer line names the maintainer, "Name <address>",
# as the packages' Maintainer field wants it too.
file(STRINGS cmake/debian_changelog D88_CHANGELOG_TRAILER REGEX "^ -- " LIMIT_COUNT 1)
if(NOT D88_CHANGELOG_TRAILER MATCHES "^ -- ([^<>]+ <[^<>@ ]+@[^<>@ ]+>)  ")
  message(FATAL_ERROR "cmake/debian_changelog: no maintainer \"Name <address>\" in its newest entry's "
                      "trailer line: ${D88_CHANGELOG_TRAILER}")
endif()
set(D88_MAINTAINER ${CMAKE_MATCH_1})
configure_file(cmake/debian_changelog ${PROJECT_BINARY_DIR}/doc/changelog COPYONLY)
d88_gzip(D88_CHANGELOG ${PROJECT_BINARY_DIR}/doc/changelog)

# A stripped install (--strip, and cpack's) is stripped as Debian strips:
# without the .comment section, in which each compiler and runtime object
# names its compiler. Only for ELF: a Windows program keeps those names in
# its data.
function(d88_strip_comment component file)
  if(CMAKE_OBJCOPY AND NOT WIN32 AND NOT APPLE)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
  endif()
endfunction()

# The tools' description, the first line its summary: the Debian package's
# (whose lines may hold 80 characters at most) and the Windows README's.
set(D88_TOOLS_SUMMARY "cut the program block out of D88 floppy-disk images")
set(D88_TOOLS_DESCRIPTION
"progcut cuts the 16,384-byte program block out of a floppy-disk image in
the D88 layout and writes it, byte for byte, to a file named PROG. A
damaged disk is salvaged: what cannot be read stays zero, and a read error
of the system is never taken for the end of the file.
d88info lists the disk images, tracks and sector IDs of a D88 file, and
which parts of the block each disk image holds.")

# The tools.
if(WIN32)
  set(D88_TOOLS_DIR .)
else()
  set(D88_TOOLS_DIR ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS progcut d88info RUNTIME DESTINATION ${D88_TOOLS_DIR} COMPONENT progcut)
foreach(tool progcut d88info)
  d88_strip_comment(progcut ${D88_TOOLS_DIR}/$<TARGET_FILE_NAME:${tool}>)
endforeach()
# Each page as it holds on the system built for: a page's lines between
# `.\" [posix]` and `.\" [end]` are for POSIX systems alone, those between
# `.\" [windows]` and `.\" [end]` for Windows alone; the markers go.
if(WIN32)
  set(D88_PAGE_SYSTEM windows)
  set(D88_PAGE_OTHER posix)
else()
  set(D88_PAGE_SYSTEM posix)
  set(D88_PAGE_OTHER windows)
endif()
function(d88_configure_page page)
  file(READ man/${page}.in text)
  set(end "\n.\\\" [end]\n")
  foreach(region ${D88_PAGE_SYSTEM} ${D88_PAGE_OTHER})
    set(start "\n.\\\" [${region}]\n")
    string(LENGTH "${start}" startLength)
    string(LENGTH "${end}" endLength)
    string(FIND "${text}" "${start}" at)
    while(at GREATER -1)
      string(SUBSTRING "${text}" 0 ${at} before)
      math(EXPR from "${at} + ${startLength}")
      string(SUBSTRING "${text}" ${from} -1 rest)
      string(FIND "${rest}" "${end}" stop)
      string(FIND "${rest}" "\n.\\\" [" next)
      if(stop EQUAL -1 OR NOT next EQUAL stop)
        message(FATAL_ERROR "man/${page}.in: a [${region}] region without its [end] before another marker")
      endif()
      string(SUBSTRING "${rest}" 0 ${stop} inside)
      math(EXPR from "${stop} + ${endLength}")
      string(SUBSTRING "${rest}" ${from} -1 after)
      if(region STREQUAL D88_PAGE_SYSTEM)
        set(text "${before}\n${inside}\n${after}")
      else()
        set(text "${before}\n${after}")
      endif()
      string(FIND "${text}" "${start}" at)
    endwhile()
  endforeach()
  if(text MATCHES "\n\\.\\\\\" \\[")
    message(FATAL_ERROR "man/${page}.in: a marker outside the [posix] and [windows] regions")
  endif()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/man/${page} CONTENT "${text}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS man/${page}.in)
endfunction()
foreach(page progcut.1 d88info.1)
  d88_configure_page(${page})
endforeach()
if(WIN32)
  include(cmake/windows_documents.cmake)
else()
  foreach(page progcut.1 d88info.1)
    d88_gzip(installed ${PROJECT_BINARY_DIR}/man/${page})
    install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT progcut)
  endforeach()
  install(FILES README.md ${D88_CHANGELOG} DESTINATION ${D88_DOCDIR}/progcut COMPONENT progcut)
endif()

# The library, and the system unit below it, which its archive calls.
install(TARGETS disk_image system_file EXPORT d88imageTargets
  ARCHIVE DESTINATION ${D88_LIBDIR} COMPONENT libd88image-dev
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libd88image-dev)
foreach(library disk_image system_file)
  d88_strip_comment(libd88image-dev ${D88_LIBDIR}/$<TARGET_FILE_NAME:${library}>)
  # A stripped install leaves the archive's symbols, which a program links
  # by, and drops its debugging sections (a build with debugging
  # information, as the Windows one is, has them in every object).
  if(CMAKE_STRIP)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${D88_LIBDIR}/$<TARGET_FILE_NAME:${library}>\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT libd88image-dev)
  endif()
endforeach()
set(D88_PACKAGE_DIR ${D88_LIBDIR}/cmake/d88image)
install(EXPORT d88imageTargets NAMESPACE d88image:: DESTINATION ${D88_PACKAGE_DIR}
  COMPONENT libd88image-dev)
configure_package_config_file(cmake/d88imageConfig.cmake.in
  ${PROJECT_BINARY_DIR}/d88imageConfig.cmake INSTALL_DESTINATION ${D88_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/d88imageConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/d88imageConfig.cmake ${PROJECT_BINARY_DIR}/d88imageConfigVersion.cmake
  DESTINATION ${D88_PACKAGE_DIR} COMPONENT libd88image-dev)
# d88image.pc is written when it is installed, for the prefix it goes to
# (cmake/install_pkgconfig.cmake.in).
file(RELATIVE_PATH D88_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${D88_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" D88_PC_TO_PREFIX "${D88_PC_TO_PREFIX}")
configure_file(cmake/install_pkgconfig.cmake.in ${PROJECT_BINARY_DIR}/install_pkgconfig.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/install_pkgconfig.cmake COMPONENT libd88image-dev)
if(NOT WIN32)
  install(FILES docs/library.md ${D88_CHANGELOG} DESTINATION ${D88_DOCDIR}/libd88image-dev
    COMPONENT libd88image-dev)
  # Each package's copyright file is the licence.
  foreach(component progcut libd88image-dev)
    install(FILES LICENSE DESTINATION ${D88_DOCDIR}/${component} RENAME copyright COMPONENT ${component})
  endforeach()
endif()

# The Debian package that holds the C++ library this compiler links: the
# library's objects call into it and carry its ABI in their names, so that
# a program built on libdisk_image.a needs it. Empty where dpkg does not
# know (no Debian, or a library installed by hand).
function(d88_cxx_library_package out)
  set(${out} "" PARENT_SCOPE)
  find_program(D88_DPKG_QUERY dpkg-query)
  mark_as_advanced(D88_DPKG_QUERY)
  set(library libstdc++.so)
  if(CMAKE_CXX_FLAGS MATCHES "-stdlib=libc\\+\\+")
    set(library libc++.so)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT D88_DPKG_QUERY OR NOT IS_ABSOLUTE "${path}")
    return()
  endif()
  # Lexically only: the link's target belongs to the runtime's package.
  cmake_path(NORMAL_PATH path)
  execute_process(COMMAND ${D88_DPKG_QUERY} -S ${path} OUTPUT_VARIABLE owner ERROR_QUIET)
  if(owner MATCHES "^([a-z0-9][a-z0-9+.-]+)[:,]")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  endif()
endfunction()

# Packages: cpack in the build directory makes, named with the version, a
# .tar.gz and two .deb (progcut and libd88image-dev) on Linux, and two .zip
# from the Windows build. Make them from a Release build: that is the one
# with Debian's hardening flags.
set(CPACK_PACKAGE_NAME progcut)
set(CPACK_PACKAGE_VENDOR "the progcut authors")
set(CPACK_PACKAGE_CONTACT ${D88_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${D88_TOOLS_SUMMARY})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(D88_PACKAGE_PLATFORM ${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${D88_PACKAGE_PLATFORM})
set(CPACK_COMPONENTS_ALL progcut libd88image-dev)
set(CPACK_COMPONENT_PROGCUT_DESCRIPTION "${D88_TOOLS_SUMMARY}\n${D88_TOOLS_DESCRIPTION}")
set(CPACK_COMPONENT_LIBD88IMAGE-DEV_DESCRIPTION
"reader library for D88 floppy-disk images (development files)
disk_image reads disk images in the D88 layout: it indexes the disk images
of a file, reads sectors by their IDs, singly or as runs across tracks, and
lists the sector IDs of a track. It prints nothing and throws nothing.
This package holds the static library, its C++20 headers, a CMake package
(find_package(d88image)) and a pkg-config file (d88image).")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_options.cmake)
if(WIN32)
  # The tools for those who use them, the library for those who build on
  # it; both unpack into one folder named for the tools' zip, the layout
  # that cmake --install gives.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_ARCHIVE_PROGCUT_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
  set(CPACK_ARCHIVE_LIBD88IMAGE-DEV_FILE_NAME libd88image-dev-${D88_PACKAGE_PLATFORM})
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PROGCUT_PACKAGE_NAME progcut)
  set(CPACK_DEBIAN_PROGCUT_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_LIBD88IMAGE-DEV_PACKAGE_NAME libd88image-dev)
  set(CPACK_DEBIAN_LIBD88IMAGE-DEV_PACKAGE_SECTION libdevel)
  # The programs' dependencies are computed from them by dpkg-shlibdeps
  # (dpkg-dev); the library's, which it cannot read, below.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  d88_cxx_library_package(D88_CXX_LIBRARY_PACKAGE)
  if(D88_CXX_LIBRARY_PACKAGE)
    set(CPACK_DEBIAN_LIBD88IMAGE-DEV_PACKAGE_DEPENDS ${D88_CXX_LIBRARY_PACKAGE})
  endif()
endif()
include(CPack)
