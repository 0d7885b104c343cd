# SPDX-License-Identifier: Apache-2.0
# The Debian package, made from this build tree by `cmake --build <build> --target package`
# (CPack's DEB generator): what `cmake --install` puts under /usr, stripped, with dependencies
# that dpkg-shlibdeps reads from the libraries' shared-library information, and the program's
# bundle-kind marker set to the package's, so its updates go through the system's package tool.
include(GNUInstallDirs)

set(ORMENTAPLAN_DEB_MAINTAINER "Ormentaplan GmbH <desktop@ormentaplan.de>" CACHE STRING
    "Maintainer field of the Debian package (name <address>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Ormentaplan GmbH")
set(CPACK_PACKAGE_CONTACT "${ORMENTAPLAN_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORMENTAPLAN_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Ormentaplan web application")
# The extended description; CPack puts the summary above it and indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Ormentaplan Desktop shows the hosted Ormentaplan application in a window of
its own, keeps its sign-in and site data between starts, shows the
application's notifications on the desktop and opens ormentaplan: links.
Its web content runs in the web engine's sandbox.")
set(CPACK_DEBIAN_PACKAGE_SECTION "web")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORMENTAPLAN_SITE_ORIGIN}/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The web process's sandbox, the link handler's tools, the update's privilege helper and the
# update transfers' trust store are programs and files, which no library information names.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bubblewrap, xdg-dbus-proxy, ca-certificates, pkexec, xdg-utils, desktop-file-utils")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Install scripts see /usr as the prefix (the menu entry names /usr/bin/ormentaplan-desktop), and
# the staging folder only as DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
set(CPACK_OUTPUT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackConfig.cmake")
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake")

# Debian's own rules for what it installs: compressed manual page and changelog, and the marker.
set(ORMENTAPLAN_DEB_CHANGELOG_SOURCE "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/package/prepare-deb.cmake" CONTENT
"set(PATCH_TOOL \"$<TARGET_FILE:ormentaplan-bundle-patch>\")
set(PACKAGE \"${PROJECT_NAME}\")
set(VERSION \"${PROJECT_VERSION}\")
set(MAINTAINER \"${ORMENTAPLAN_DEB_MAINTAINER}\")
set(CHANGELOG \"${ORMENTAPLAN_DEB_CHANGELOG_SOURCE}\")
set(STRIP \"${CMAKE_STRIP}\")
set(MODULE \"${ORMENTAPLAN_MODULE_INSTALL_DIR}/$<TARGET_FILE_NAME:ormentaplan_updater_io>\")
set(BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(MANDIR \"${CMAKE_INSTALL_MANDIR}\")
set(DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/prepare_deb_step.cmake\")
")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_BINARY_DIR}/package/prepare-deb.cmake")

include(CPack)
