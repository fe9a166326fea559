# Embeds the program's version block (VS_VERSIONINFO layout) into an executable's own ELF section.
#
# Linux executables have no version resource, so the values are recorded at build time: a host
# tool turns them into a C++ source whose byte array lands in the ".hazewright.version" section,
# marked to be retained so that linking with --gc-sections keeps it although nothing refers to it.

set(HAZEWRIGHT_VERSION_COMPANY "QUORVEL")
set(HAZEWRIGHT_VERSION_PRODUCT "Hazewright")
set(HAZEWRIGHT_VERSION_PROGRAM_ID "com.quorvel.hazewright")
# U.S. English, code page 1252.
set(HAZEWRIGHT_VERSION_TRANSLATION "040904E4")

set(_hw_version_root "${CMAKE_CURRENT_LIST_DIR}/..")
# The block's fixed version has four numbers; the release has three, so the fourth is 0.
set(_hw_version_number
  "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

if(NOT TARGET hazewright_version_gen)
  add_executable(hazewright_version_gen
    ${_hw_version_root}/dialogs/tools/version_block_gen.cpp
    ${_hw_version_root}/dialogs/version_block.cpp)
  target_include_directories(hazewright_version_gen PRIVATE ${_hw_version_root})
  set_target_properties(hazewright_version_gen PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endif()

function(hazewright_embed_version target)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(file_name "${name}${CMAKE_EXECUTABLE_SUFFIX}")
  set(version "${_hw_version_number}")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp)
  # A cross build's tool is a program for the target, run here through its emulator.
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:hazewright_version_gen>
      ${source} ${version} ${HAZEWRIGHT_VERSION_TRANSLATION}
      "CompanyName=${HAZEWRIGHT_VERSION_COMPANY}"
      "FileDescription=${HAZEWRIGHT_VERSION_PRODUCT}"
      "FileVersion=${version}"
      "InternalName=${HAZEWRIGHT_VERSION_PRODUCT}"
      "LegalCopyright=${HAZEWRIGHT_VERSION_COMPANY}"
      "LegalTrademarks=${HAZEWRIGHT_VERSION_COMPANY}"
      "OriginalFilename=${file_name}"
      "ProgramID=${HAZEWRIGHT_VERSION_PROGRAM_ID}"
      "ProductName=${HAZEWRIGHT_VERSION_PRODUCT}"
      "ProductVersion=${version}"
      "Comments=${HAZEWRIGHT_VERSION_COMPANY}"
    DEPENDS hazewright_version_gen
    COMMENT "Generating the version block of ${file_name}"
    VERBATIM)
  set_source_files_properties(${source} PROPERTIES GENERATED ON SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${source})
endfunction()
