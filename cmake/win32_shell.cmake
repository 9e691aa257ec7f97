# The Windows window shell (included by the Windows build): the Win32 window layer, always built and
# tested under Wine, and the WebView2 layer over it, built when the WebView2 SDK has been restored
# (scripts/webview2-sdk; QUORVALE_WEBVIEW2_SDK names the package's folder).

set(QUORVALE_WEBVIEW2_SDK "" CACHE PATH "Folder of the restored Microsoft.Web.WebView2 package")
set(webview2_include ${QUORVALE_WEBVIEW2_SDK}/build/native/include)
set(webview2_loader ${QUORVALE_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll)
if(QUORVALE_WEBVIEW2_SDK AND EXISTS ${webview2_include}/WebView2.h AND EXISTS ${webview2_loader})
  set(QUORVALE_WEBVIEW2 ON)
else()
  set(QUORVALE_WEBVIEW2 OFF)
  message(STATUS "The WebView2 shell is not built: no WebView2 SDK restored (scripts/webview2-sdk)")
endif()

add_library(quorvale_win32_window STATIC src/shell/ui_queue.cpp src/shell/win32/ui_thread.cpp src/shell/win32/native_window.cpp)
target_include_directories(quorvale_win32_window PUBLIC src ${generated_dir})
target_link_libraries(quorvale_win32_window PUBLIC quorvale_platform)
target_compile_options(quorvale_win32_window PRIVATE -Werror)

if(QUORVALE_WEBVIEW2)
  # WebView2.h includes "EventToken.h"; mingw-w64 has it in lower case. Written only when it changes,
  # so that configuring again does not rebuild the shell.
  file(CONFIGURE OUTPUT ${generated_dir}/webview2/EventToken.h CONTENT "#include <eventtoken.h>\n")
  add_custom_command(
    OUTPUT ${generated_dir}/win32_resources.cpp
    COMMAND quorvale_embed scripts ${generated_dir}/win32_resources.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/src/shell --namespace desktop::win32::resources
      -- page_bridge/bridge.js win32/relay.js load_error.html
    DEPENDS quorvale_embed src/shell/page_bridge/bridge.js src/shell/win32/relay.js src/shell/load_error.html
    COMMENT "Embedding the Windows shell's page texts")
  add_library(quorvale_shell_win32 STATIC
    src/shell/win32/win32_shell.cpp
    src/shell/win32/webview_events.cpp
    src/shell/win32/webview_loader.cpp
    ${generated_dir}/win32_resources.cpp)
  target_include_directories(quorvale_shell_win32 SYSTEM PRIVATE ${generated_dir}/webview2 ${webview2_include})
  target_compile_options(quorvale_shell_win32 PRIVATE -Werror)
  target_link_libraries(quorvale_shell_win32 PUBLIC quorvale_client_lib quorvale_shell_common quorvale_win32_rules
    quorvale_win32_window PRIVATE ole32 uuid shlwapi shell32 user32)
endif()

if(QUORVALE_BUILD_TESTS)
  # Real windows need a display. These tests carry the label wine_display: scripts/build-windows runs
  # them on an Xvfb server with a Wine prefix and wineserver of their own (QUORVALE_WINE_DISPLAY), one
  # at a time, after the others.
  add_executable(win32_window_test tests/windows/win32_window_test.cpp tests/windows/com_ptr_test.cpp
    ${generated_dir}/quorvale.rc)
  target_link_libraries(win32_window_test PRIVATE quorvale_win32_window GTest::gtest GTest::gtest_main uuid)
  target_compile_options(win32_window_test PRIVATE -Werror)
  include(GoogleTest)
  gtest_discover_tests(win32_window_test DISCOVERY_TIMEOUT 60 TEST_PREFIX "win32_window_test."
    PROPERTIES LABELS wine_display)
  if(QUORVALE_WEBVIEW2)
    add_executable(message_box_closer tests/windows/message_box_closer.cpp)
    add_test(NAME win32_startup_failure
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/startup_failure.sh
        $<TARGET_FILE:quorvale_desktop> $<TARGET_FILE:message_box_closer>)
    set_tests_properties(win32_startup_failure PROPERTIES LABELS wine_display)
  endif()
endif()
