# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE). Without dpkg-shlibdeps
# (Debian's dpkg-dev) CPack lists none of the libraries the executable links, and says so only in
# passing: a package that installs without the web view. Such a package is refused here.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(quorvale_dpkg_shlibdeps dpkg-shlibdeps)
  if(NOT quorvale_dpkg_shlibdeps)
    message(FATAL_ERROR "dpkg-shlibdeps (Debian's dpkg-dev) is needed to list the package's libraries: "
                        "install dpkg-dev (scripts/setup test does)")
  endif()
endif()
