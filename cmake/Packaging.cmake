# Debian packages with CPack: "hazewright" (the window) and "hazewright-cli" (no Qt at all), each
# depending on the shared libraries its programs link, as dpkg-shlibdeps finds them.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hazewright)
set(CPACK_PACKAGE_VENDOR ${HAZEWRIGHT_VERSION_COMPANY})
set(CPACK_PACKAGE_CONTACT "QUORVEL <support@quorvel.com>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.quorvel.com/")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# The compiled-in paths (licence text, installed-location rule) assume this same prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL gui cli)
if(NOT HAZEWRIGHT_GUI)
  set(CPACK_COMPONENTS_ALL cli)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_GUI_PACKAGE_NAME hazewright)
# No linked library names it: the SVG icon engine that draws the window's icons is a Qt plug-in
# loaded at run time.
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_GUI_PACKAGE_SUGGESTS hazewright-cli)
# First line: the summary; the rest is the long description, which CPack indents.
set(CPACK_DEBIAN_GUI_DESCRIPTION "batch image blurring tool
Hazewright blurs many image files in one go. Add images to the list (by
dialog, by dropping them on the window or with the file manager's Open With),
set the blur intensity from 1 to 100, pick a save folder and one of two
engines, and press Blur Images: every image gets a blurred copy, and nothing
is ever overwritten.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME hazewright-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION "batch image blurring tool, command line
hazewright-cli blurs many image files in one go with the same engines, naming
and error texts as the Hazewright window, for scripts, large batches and
clusters. It needs no graphical libraries.")

include(CPack)
