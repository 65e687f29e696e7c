# What the Windows zip of the tools holds beside the programs, at its top,
# each text with the CR LF line ends of Windows' editors: LICENSE.txt,
# README.txt, and the manual pages as plain text (progcut-manual.txt,
# d88info-manual.txt), rendered here by groff where it is installed: a
# Windows machine has no man, the project no web page to point to, and so
# the zip carries the manual of the very version it holds, the pages as
# they hold on Windows (d88_configure_page in cmake/packaging.cmake). The
# library's zip holds library-LICENSE.txt and library.md, the page that
# lists its calls, beside the library's files.
# The manual texts are UTF-8 (the pages hold Japanese) and begin with a
# byte order mark, by which Windows' editors know UTF-8.

# Writes `text` to `file` with CR LF line ends, after `prefix`.
function(d88_write_windows_text file prefix text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${file} "${prefix}${text}")
endfunction()

set(D88_WINDOWS_DIR ${PROJECT_BINARY_DIR}/windows)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
d88_write_windows_text(${D88_WINDOWS_DIR}/LICENSE.txt "" "${license}")
set(D88_WINDOWS_DOCUMENTS ${D88_WINDOWS_DIR}/LICENSE.txt ${D88_WINDOWS_DIR}/README.txt)

find_program(D88_GROFF groff)
mark_as_advanced(D88_GROFF)
if(D88_GROFF)
  string(ASCII 239 187 191 utf8_bom)
  foreach(page progcut d88info)
    # -K utf8: the pages are UTF-8, said so, since preconv would otherwise
    # guess (a page with a single kanji reads as Thai); -P-cbou: no escape
    # sequences and no overstriking, plain characters only; -rHY=0: no
    # hyphens added.
    execute_process(COMMAND ${D88_GROFF} -K utf8 -t -man -Tutf8 -P-cbou -rHY=0 ${PROJECT_BINARY_DIR}/man/${page}.1
                    OUTPUT_VARIABLE text RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "groff could not render man/${page}.1 as text")
    endif()
    d88_write_windows_text(${D88_WINDOWS_DIR}/${page}-manual.txt "${utf8_bom}" "${text}")
    list(APPEND D88_WINDOWS_DOCUMENTS ${D88_WINDOWS_DIR}/${page}-manual.txt)
  endforeach()
  set(D88_WINDOWS_MANUAL
"The manual, every option, message, exit status and listing of both, is
beside this file: progcut-manual.txt and d88info-manual.txt.")
else()
  set(D88_WINDOWS_MANUAL
"The manual, every option, message, exit status and listing of both, is in
the source, man/progcut.1.in and man/d88info.1.in: this build had no groff
to render it as text.")
endif()
# Configured as a string: configure_file's NEWLINE_STYLE would leave the
# line ends of the texts put into it as they are.
file(READ cmake/windows_readme.txt.in readme)
string(CONFIGURE "${readme}" readme @ONLY)
d88_write_windows_text(${D88_WINDOWS_DIR}/README.txt "" "${readme}")
# A change to either source configures again, as configure_file's would.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE cmake/windows_readme.txt.in)

# The library's page, for those who build on the library's zip.
file(READ ${PROJECT_SOURCE_DIR}/docs/library.md library)
d88_write_windows_text(${D88_WINDOWS_DIR}/library.md "" "${library}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS docs/library.md)

install(FILES ${D88_WINDOWS_DOCUMENTS} DESTINATION . COMPONENT progcut)
# The library's licence named for it: both zips unpack into one folder.
install(FILES ${D88_WINDOWS_DIR}/LICENSE.txt DESTINATION . RENAME library-LICENSE.txt COMPONENT libd88image-dev)
install(FILES ${D88_WINDOWS_DIR}/library.md DESTINATION . COMPONENT libd88image-dev)
