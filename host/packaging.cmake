# SPDX-License-Identifier: GPL-3.0-or-later
# `cpack -G DEB` (or the `package` target) builds mivelo_<version>_<arch>.deb with the client only.
set(CPACK_PACKAGE_NAME mivelo)
set(CPACK_PACKAGE_VENDOR "Mivelo")
set(CPACK_PACKAGE_VERSION ${MIVELO_APP_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Budget personnel : revenus, dépenses, comptes et prélèvements")
set(CPACK_PACKAGE_CONTACT "Mivelo <contact@mivelo.fr>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Mivelo;client;/")
set(CPACK_PACKAGE_FILE_NAME "mivelo_${MIVELO_APP_VERSION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MIVELO_WEBSITE_URL}")
# Shared libraries from what the binaries link (Qt, libsodium, the keychain...), found by
# dpkg-shlibdeps; the program's own library is private to it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/app)
# What no binary links but the program needs: the window-system plug-ins of the toolkit, the SVG
# icon engine and the icon font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, fonts-material-design-icons-iconfont")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-inter")
include(CPack)

# The licence notice, in Debian's machine-readable copyright format, where Debian looks for it.
if(NOT WIN32)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/data/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME} COMPONENT client)
endif()
