# Debian's hardening flags for the Release build, on a host that has
# dpkg-buildflags: the flags that its hardening=+all adds to the plain ones
# (today the stack protector, _FORTIFY_SOURCE, format checks, and relro and
# bindnow for the linker; whatever a newer dpkg adds comes along), each only
# where this compiler or linker takes it, and position-independent
# executables. Taken as the difference of two queries, so that dpkg's -g
# and -O2 and its prefix maps stay out and the build type's own flags rule.
# Included before any target is made: directory options reach only the
# targets made after them.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

find_program(D88_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(D88_DPKG_BUILDFLAGS)

# The words of `dpkg-buildflags --get kind` with hardening set to `setting`.
function(d88_dpkg_buildflags out kind setting)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${setting}
                    ${D88_DPKG_BUILDFLAGS} --get ${kind}
                  OUTPUT_VARIABLE words OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    set(words "")
  endif()
  separate_arguments(words UNIX_COMMAND "${words}")
  set(${out} ${words} PARENT_SCOPE)
endfunction()

# What hardening adds to the flags of `kind`.
function(d88_hardening_flags out kind)
  d88_dpkg_buildflags(with ${kind} +all)
  d88_dpkg_buildflags(without ${kind} -all)
  if(without)
    list(REMOVE_ITEM with ${without})
  endif()
  set(${out} ${with} PARENT_SCOPE)
endfunction()

if(D88_DPKG_BUILDFLAGS AND NOT CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  d88_hardening_flags(preprocessor CPPFLAGS)
  d88_hardening_flags(compiler CXXFLAGS)
  d88_hardening_flags(linker LDFLAGS)
  set(D88_HARDENING_TAKEN "")
  foreach(flag IN LISTS preprocessor compiler)
    string(MAKE_C_IDENTIFIER "D88_CXX_TAKES${flag}" check)
    # Each tried with those taken before it: -Werror=format-security is
    # refused without -Wformat.
    list(JOIN D88_HARDENING_TAKEN " " CMAKE_REQUIRED_FLAGS)
    check_cxx_compiler_flag(${flag} ${check})
    unset(CMAKE_REQUIRED_FLAGS)
    if(${check})
      add_compile_options($<$<CONFIG:Release>:${flag}>)
      list(APPEND D88_HARDENING_TAKEN ${flag})
    endif()
  endforeach()
  foreach(flag IN LISTS linker)
    string(MAKE_C_IDENTIFIER "D88_LINKER_TAKES${flag}" check)
    check_linker_flag(CXX ${flag} ${check})
    if(${check})
      add_link_options($<$<CONFIG:Release>:${flag}>)
      list(APPEND D88_HARDENING_TAKEN ${flag})
    endif()
  endforeach()
  check_pie_supported(OUTPUT_VARIABLE pieMessage LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    add_compile_options("$<$<CONFIG:Release>:${CMAKE_CXX_COMPILE_OPTIONS_PIE}>")
    add_link_options("$<$<CONFIG:Release>:${CMAKE_CXX_LINK_OPTIONS_PIE}>")
    list(APPEND D88_HARDENING_TAKEN ${CMAKE_CXX_LINK_OPTIONS_PIE})
  endif()
  list(REMOVE_DUPLICATES D88_HARDENING_TAKEN)
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    message(STATUS "Debian hardening for the Release build: ${D88_HARDENING_TAKEN}")
  endif()
endif()
