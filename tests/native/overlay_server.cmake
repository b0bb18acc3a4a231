# The overlay server: records, feed, listener and commands.
set(overlay_test_support)
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/platform/CMakeLists.txt)
  # Until the platform library exists the tests supply the log entry points.
  set(overlay_test_support overlay_log_fallback.cpp)
endif()

brevant_test(overlay_server_test
  SOURCES overlay_records_test.cpp overlay_feed_test.cpp overlay_listener_test.cpp ${overlay_test_support}
  LIBS brevant_overlay_server)
