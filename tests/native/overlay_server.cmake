# The overlay server: records, feed, listener and commands.
brevant_test(overlay_server_test
  SOURCES overlay_records_test.cpp overlay_feed_test.cpp overlay_listener_test.cpp
    overlay_router_test.cpp overlay_websocket_test.cpp
  LIBS brevant_overlay_server)

# The server the browser test (tests/e2e/overlay_browser.test.mjs) drives.
add_executable(overlay_test_server overlay_test_server.cpp)
target_link_libraries(overlay_test_server PRIVATE brevant_overlay_server)
