# The Debian package of the install: `cpack -G DEB` in the build folder (scripts/package) writes
# quorvale-desktop_<version>_amd64.deb. Included by the Linux build after its install rules.

# The package's maintainer, named in its control file, copyright file and changelog.
set(QUORVALE_PACKAGE_MAINTAINER "Quorvale <desktop@quorvale.app>" CACHE STRING
  "Maintainer of the Debian package (name <address>)")

# Debian's documentation files for the package.
set(debian_doc ${CMAKE_INSTALL_DATADIR}/doc/quorvale-desktop)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${debian_doc})
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
set(debian_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${debian_changelog}
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/changelog > ${debian_changelog}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${debian_changelog})
install(FILES ${debian_changelog} DESTINATION ${debian_doc})

set(CPACK_PACKAGE_NAME "quorvale-desktop")
set(CPACK_PACKAGE_VERSION "${QUORVALE_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quorvale")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Quorvale community and chat service")
# The summary is the description's first line; CPack indents these lines below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small native shell around the system web view (WebKitGTK) that gives the
Quorvale service a window of its own, with downloads to the Downloads folder,
desktop notifications and spelling in six languages.")
set(CPACK_PACKAGE_CONTACT "${QUORVALE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvale.app/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian-cpack.cmake)
# Beyond the linked libraries that the library scan finds: WebKit runs every web process through
# bubblewrap, with xdg-dbus-proxy in front of the session's buses; the update check loads libcurl
# at run time (dlopen, which the scan cannot see); TLS for the web view and the trusted CAs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy, libcurl4, glib-networking, ca-certificates")
# Spelling in the service's text fields: the dictionaries of the client's six languages.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "hunspell-en-us | hunspell-dictionary, hunspell-de-de, hunspell-fr, hunspell-es, hunspell-it, hunspell-ru")
include(CPack)
