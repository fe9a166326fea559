# Whether the JPEG saver's own one-pass optimal-table coder (imaging/codecs/jpeg_huffman.cpp) is
# built. It plugs into libjpeg's entropy encoder interface (jpegint.h, libjpeg's header for its own
# modules) and calls jpeg_gen_optimal_table, which no installed header declares; both are private
# to libjpeg and may change in any release. So it is built only against a libjpeg-turbo it was
# verified with, whose entropy module has the size it was verified with; anywhere else, or with
# HAZEWRIGHT_OWN_JPEG_CODER=OFF, libjpeg's own optimize_coding makes the very same bytes in two
# passes. Sets HAZEWRIGHT_OWN_JPEG_CODER_BUILT.

option(HAZEWRIGHT_OWN_JPEG_CODER
  "Build the one-pass optimal-table JPEG coder (only against a verified libjpeg-turbo)" ON)
# LIBJPEG_TURBO_VERSION_NUMBER of each verified release: 2.1.5 (Debian 12).
set(HAZEWRIGHT_JPEG_VERIFIED_VERSIONS 2001005)
# struct jpeg_entropy_encoder as verified: three method pointers.
math(EXPR HAZEWRIGHT_JPEG_VERIFIED_ENTROPY_SIZE "3 * ${CMAKE_SIZEOF_VOID_P}")

set(HAZEWRIGHT_OWN_JPEG_CODER_BUILT OFF)
if(HAZEWRIGHT_OWN_JPEG_CODER)
  include(CheckCSourceCompiles)
  include(CheckTypeSize)
  include(CheckFunctionExists)
  include(CMakePushCheckState)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_INCLUDES ${JPEG_INCLUDE_DIRS})
  set(CMAKE_REQUIRED_LIBRARIES ${JPEG_LIBRARIES})
  set(CMAKE_REQUIRED_QUIET ON)

  set(_hw_version_test "0")
  foreach(version ${HAZEWRIGHT_JPEG_VERIFIED_VERSIONS})
    string(APPEND _hw_version_test " || LIBJPEG_TURBO_VERSION_NUMBER == ${version}")
  endforeach()
  check_c_source_compiles("
#include <stdio.h>
#include <jpeglib.h>
#if !defined(LIBJPEG_TURBO_VERSION_NUMBER) || !(${_hw_version_test})
#error not a verified libjpeg-turbo
#endif
int main(void) { return 0; }" HAZEWRIGHT_JPEG_VERIFIED_VERSION)

  set(CMAKE_EXTRA_INCLUDE_FILES stdio.h jpeglib.h jpegint.h)
  check_type_size("struct jpeg_entropy_encoder" HAZEWRIGHT_JPEG_ENTROPY_SIZE LANGUAGE C)
  unset(CMAKE_EXTRA_INCLUDE_FILES)
  check_function_exists(jpeg_gen_optimal_table HAZEWRIGHT_JPEG_GEN_OPTIMAL_TABLE)
  cmake_pop_check_state()

  if(NOT HAZEWRIGHT_JPEG_VERIFIED_VERSION)
    message(STATUS "JPEG coder: libjpeg's own (libjpeg-turbo is not one of the verified "
      "releases ${HAZEWRIGHT_JPEG_VERIFIED_VERSIONS})")
  elseif(NOT HAZEWRIGHT_JPEG_ENTROPY_SIZE STREQUAL HAZEWRIGHT_JPEG_VERIFIED_ENTROPY_SIZE)
    message(STATUS "JPEG coder: libjpeg's own (its entropy module takes "
      "'${HAZEWRIGHT_JPEG_ENTROPY_SIZE}' bytes, verified with ${HAZEWRIGHT_JPEG_VERIFIED_ENTROPY_SIZE})")
  elseif(NOT HAZEWRIGHT_JPEG_GEN_OPTIMAL_TABLE)
    message(STATUS "JPEG coder: libjpeg's own (libjpeg exports no jpeg_gen_optimal_table)")
  else()
    set(HAZEWRIGHT_OWN_JPEG_CODER_BUILT ON)
    message(STATUS "JPEG coder: our one-pass coder")
  endif()
else()
  message(STATUS "JPEG coder: libjpeg's own (HAZEWRIGHT_OWN_JPEG_CODER=OFF)")
endif()
