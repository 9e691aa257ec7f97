# The Windows build's executable and tests (included from the top-level CMakeLists.txt).

include(cmake/win32_shell.cmake)

if(QUORVALE_WEBVIEW2)
  add_executable(quorvale_desktop WIN32 src/main.cpp ${generated_dir}/quorvale.rc)
  # The core calls the shell's entry point: it comes first on the link line.
  target_link_libraries(quorvale_desktop PRIVATE quorvale_client_lib quorvale_shell_win32)
  # The loader is shipped beside the executable, which loads it from there.
  add_custom_command(TARGET quorvale_desktop POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${webview2_loader} $<TARGET_FILE_DIR:quorvale_desktop>)
else()
  add_executable(quorvale_desktop WIN32 src/main.cpp src/shell/win32/no_web_view_shell.cpp ${generated_dir}/quorvale.rc)
endif()
# windres reads these while compiling the resource script; CMake cannot see that by itself.
set_source_files_properties(${generated_dir}/quorvale.rc PROPERTIES OBJECT_DEPENDS "${QUORVALE_ICON_FILE};${QUORVALE_MANIFEST_FILE}")
target_link_libraries(quorvale_desktop PRIVATE quorvale_client_lib)

if(QUORVALE_BUILD_TESTS)
  # GoogleTest from Debian's sources, built for the target.
  set(INSTALL_GTEST OFF)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  enable_testing()
  add_subdirectory(tests/unit)
  add_subdirectory(tests/windows)
endif()

# The setup program and its tests under Wine.
include(packaging/windows/setup.cmake)
