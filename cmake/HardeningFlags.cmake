# Debian's hardening flags (dpkg-buildflags with hardening=+all) for every build, so the tests run
# against the code as it is packaged. Optimisation and debug flags stay with the build type, and the
# file-prefix map is left out so the shared compiler cache hits across work trees. The sanitizer and
# fuzz builds keep everything except _FORTIFY_SOURCE, whose checked string functions hide the
# accesses ASan wants to see.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(qu_hardening_cflags -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
set(qu_hardening_cppflags -D_FORTIFY_SOURCE=2)
set(qu_hardening_ldflags -Wl,-z,relro -Wl,-z,now)
find_program(QU_DPKG_BUILDFLAGS dpkg-buildflags)
if(QU_DPKG_BUILDFLAGS)
  foreach(kind CXXFLAGS CPPFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${QU_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      continue()
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
    string(TOLOWER ${kind} kind)
    if(kind STREQUAL "cxxflags")
      set(qu_hardening_cflags ${flags})
    else()
      set(qu_hardening_${kind} ${flags})
    endif()
  endforeach()
endif()

if(QU_SANITIZE OR QU_TSAN OR QU_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  # Fortification needs optimisation and gets in the sanitizers' way.
  list(FILTER qu_hardening_cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
endif()
add_compile_options(${qu_hardening_cflags} ${qu_hardening_cppflags})
add_link_options(${qu_hardening_ldflags})
