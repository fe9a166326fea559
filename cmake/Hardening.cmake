# Debian's hardening set for every program of an optimised build, whoever builds it: position
# independent executables, full RELRO with immediate binding, stack protector and stack clash
# checks, fortified libc calls and, on x86-64, control-flow protection.
#
# Sanitizer and fuzzing builds keep their own instrumentation only: fortified calls would bypass
# the sanitizers' checks of the same functions.

option(HAZEWRIGHT_HARDENING "Harden the programs of Release, RelWithDebInfo and MinSizeRel builds" ON)

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(HAZEWRIGHT_HARDENING AND NOT HAZEWRIGHT_SANITIZE AND NOT HAZEWRIGHT_FUZZ)
  set(_hw_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  set(_hw_compile -fstack-protector-strong -fstack-clash-protection -Wformat
    -Werror=format-security)
  # A distribution's own flags may already choose a level (dpkg-buildflags passes it in
  # CPPFLAGS, which debhelper adds to CFLAGS and CXXFLAGS); a second definition would clash.
  if(NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
    list(APPEND _hw_compile -D_FORTIFY_SOURCE=2)
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    list(APPEND _hw_compile -fcf-protection)
  endif()
  add_compile_options("$<${_hw_optimised}:${_hw_compile}>")
  add_link_options("$<${_hw_optimised}:LINKER:-z,relro,-z,now>")
endif()
