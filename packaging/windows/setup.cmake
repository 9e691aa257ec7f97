# The Windows setup program, Quorvale_<version>_x64-setup.exe in the build folder (included by the
# Windows build; needs the WebView2 shell and Debian's nsis). It installs the stripped executable
# with WebView2Loader.dll; packaging/windows/setup.nsi says what else it does.

find_program(QUORVALE_MAKENSIS makensis)
if(NOT TARGET quorvale_shell_win32 OR NOT QUORVALE_MAKENSIS)
  message(STATUS "The setup program is not built: it needs the WebView2 shell and makensis (nsis)")
  return()
endif()

get_target_property(webview2_loader quorvale_shell_win32 WEBVIEW2_LOADER)
set(QUORVALE_SETUP_NAME ${QUORVALE_PRODUCT_NAME}_${QUORVALE_VERSION}_x64-setup.exe)
set(setup_files ${CMAKE_BINARY_DIR}/setup-files)
set(setup_sources
  ${CMAKE_CURRENT_LIST_DIR}/setup.nsi ${CMAKE_CURRENT_LIST_DIR}/texts.nsh ${CMAKE_CURRENT_LIST_DIR}/make-setup
  ${QUORVALE_ICON_FILE})
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/${QUORVALE_SETUP_NAME}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${setup_files}
  COMMAND ${CMAKE_STRIP} -o ${setup_files}/quorvale_desktop.exe $<TARGET_FILE:quorvale_desktop>
  # Microsoft's signed loader, as the SDK has it.
  COMMAND ${CMAKE_COMMAND} -E copy ${webview2_loader} ${setup_files}/WebView2Loader.dll
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/make-setup ${QUORVALE_VERSION} ${setup_files}
    ${CMAKE_BINARY_DIR}/${QUORVALE_SETUP_NAME}
  DEPENDS quorvale_desktop ${webview2_loader} ${setup_sources}
  COMMENT "Building the setup program ${QUORVALE_SETUP_NAME}"
  VERBATIM)
add_custom_target(quorvale_setup ALL DEPENDS ${CMAKE_BINARY_DIR}/${QUORVALE_SETUP_NAME})

if(QUORVALE_BUILD_TESTS AND TARGET http_test)
  # The update check finds and fetches this setup program on the local download site (http_test).
  target_compile_definitions(http_test PRIVATE QUORVALE_SETUP_EXE="${CMAKE_BINARY_DIR}/${QUORVALE_SETUP_NAME}")
  add_dependencies(http_test quorvale_setup)
endif()
if(QUORVALE_BUILD_TESTS)
  # Release signing (packaging/sign) of the stripped executable and the setup program.
  add_test(NAME windows_signing
    COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/sign_test.sh
      ${setup_files}/quorvale_desktop.exe ${CMAKE_BINARY_DIR}/${QUORVALE_SETUP_NAME})
endif()
if(QUORVALE_BUILD_TESTS AND TARGET message_box_closer)
  # Installs, starts, upgrades and uninstalls under Wine: on the display, since the installed client
  # shows its message box there (scripts/build-windows runs the label wine_display one at a time).
  add_test(NAME windows_setup
    COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/setup_test.sh
      ${CMAKE_BINARY_DIR}/${QUORVALE_SETUP_NAME} ${setup_files} $<TARGET_FILE:message_box_closer>)
  set_tests_properties(windows_setup PROPERTIES LABELS wine_display TIMEOUT 600)
endif()
