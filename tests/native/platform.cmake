brevant_test(platform_test
  SOURCES platform_app_test.cpp platform_context_thread_test.cpp platform_languages_test.cpp platform_log_test.cpp
    platform_window_commands_test.cpp platform_caption_windows_test.cpp platform_download_test.cpp
    platform_process_group_test.cpp platform_page_events_test.cpp platform_page_message_test.cpp
  LIBS brevant_platform)

add_executable(platform_instance_helper platform_instance_helper.cpp)
target_link_libraries(platform_instance_helper PRIVATE brevant_platform)
brevant_test(platform_single_instance_test SOURCES platform_single_instance_test.cpp LIBS brevant_platform)
target_compile_definitions(platform_single_instance_test
  PRIVATE BREVANT_INSTANCE_HELPER="$<TARGET_FILE:platform_instance_helper>")
add_dependencies(platform_single_instance_test platform_instance_helper)

# The desktop back end needs a display: the test runs under a virtual one with a session bus of its own.
add_executable(platform_gtk_test platform_gtk_test.cpp)
target_link_libraries(platform_gtk_test PRIVATE brevant_platform_gtk PkgConfig::BREVANT_GLIB GTest::gtest GTest::gtest_main)
foreach(case PageTalksToTheNativeSideOverTheBridge PostedWorkThatThrowsIsLoggedAndTheLoopGoesOn
    AnchorDownloadOfADataImageIsSavedBesideAnExistingFile ADownloadWithNoDirectoryToSaveInIsLoggedAsFailedOnly
    WebProcessEnvironmentIsSettledAsTheBackEndIsMade EventsForABusyPageWaitAndReachItTogether
    APagesDeepOrHugeMessageIsRefusedAndTheApplicationGoesOn)
  add_test(NAME PlatformGtk.${case}
    COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session --
      $<TARGET_FILE:platform_gtk_test> --gtest_filter=GtkBackend.${case})
  set_tests_properties(PlatformGtk.${case} PROPERTIES LABELS native TIMEOUT 120 ENVIRONMENT "NO_AT_BRIDGE=1")
endforeach()
add_dependencies(brevant_native_tests platform_gtk_test)

# A caption window on the virtual display, inspected through Xlib and dragged through XTest.
pkg_check_modules(BREVANT_X11_TEST REQUIRED IMPORTED_TARGET x11 xext xtst)
add_executable(platform_gtk_caption_test platform_gtk_caption_test.cpp)
target_link_libraries(platform_gtk_caption_test PRIVATE brevant_platform_gtk PkgConfig::BREVANT_GLIB
  PkgConfig::BREVANT_X11_TEST GTest::gtest GTest::gtest_main)
add_test(NAME PlatformGtk.CaptionWindowOnX11
  COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- $<TARGET_FILE:platform_gtk_caption_test>)
set_tests_properties(PlatformGtk.CaptionWindowOnX11 PROPERTIES LABELS native TIMEOUT 120 ENVIRONMENT "NO_AT_BRIDGE=1")
add_test(NAME PlatformGtk.CaptionWindowOnX11AtScale2
  COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- $<TARGET_FILE:platform_gtk_caption_test>)
set_tests_properties(PlatformGtk.CaptionWindowOnX11AtScale2 PROPERTIES LABELS native TIMEOUT 120
  ENVIRONMENT "NO_AT_BRIDGE=1;GDK_SCALE=2")
add_dependencies(brevant_native_tests platform_gtk_caption_test)
