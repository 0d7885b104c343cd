# SPDX-License-Identifier: Apache-2.0
# Download verification: Content-Length and minisign on libsodium.
target_sources(ormentaplan_updater_core PRIVATE
  content_length.hpp content_length.cpp
  download_progress.hpp download_progress.cpp
  minisign.hpp minisign.cpp
  release_download.hpp release_download.cpp)
target_link_libraries(ormentaplan_updater_core PRIVATE PkgConfig::SODIUM)

# The install: the AppImage replacement (tar.gz through libarchive) and the Debian/RPM package
# paths. Only the updater's module and the tests link it; the program reaches it through the
# module.
add_library(ormentaplan_updater_install STATIC
  appimage_install.hpp appimage_install.cpp
  package_install.hpp package_install.cpp)
target_link_libraries(ormentaplan_updater_install
  PUBLIC ormentaplan_updater_core
  PRIVATE PkgConfig::ARCHIVE PkgConfig::SODIUM
  PRIVATE ormentaplan_warnings)
ormentaplan_module_code(ormentaplan_updater_install)
