# A Debian package of what "cmake --install" installs: "cpack -G DEB" in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvelle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Orvelle developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "look into RAR archives and unpack them")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvelle opens RAR archives (RAR 1.5 to RAR 5, multi-volume, solid, encrypted) and self-extracting
executables, shows their information, comment and files, and extracts all or some of them.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY orvelle)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(ORVELLE_PACKAGE_MAINTAINER "The Orvelle developers <developers@orvelle.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVELLE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvelle.org")
# Libraries the program and the engine link come from dpkg-shlibdeps; the engine's own folder is
# searched for it as well, so that it is not taken for a missing system library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/bin")
# Loaded at run time, so no linker record names it: Qt's SVG plug-in draws the program's icon.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# The face the window was laid out for; without it the window uses the desktop's sans-serif face.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, xdg-utils")
include(CPack)
