# Download verification and install: Content-Length, minisign on libsodium, the AppImage
# replacement (tar.gz through libarchive) and the Debian/RPM package paths.
target_sources(ormentaplan_updater_core PRIVATE
  content_length.hpp content_length.cpp
  minisign.hpp minisign.cpp
  appimage_install.hpp appimage_install.cpp
  package_install.hpp package_install.cpp
  release_download.hpp release_download.cpp)
target_link_libraries(ormentaplan_updater_core PRIVATE PkgConfig::SODIUM PkgConfig::ARCHIVE)
