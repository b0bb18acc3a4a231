# The overlay server: records, feed, listener and commands.
brevant_test(overlay_server_test
  SOURCES overlay_records_test.cpp overlay_feed_test.cpp overlay_listener_test.cpp
    overlay_router_test.cpp overlay_websocket_test.cpp
  LIBS brevant_overlay_server)

# The server the browser test (tests/e2e/overlay_browser.test.mjs) drives.
add_executable(overlay_test_server overlay_test_server.cpp)
target_link_libraries(overlay_test_server PRIVATE brevant_overlay_server)

# The same server over the application's embedded interface, for the browser-source page's own browser test.
if(BREVANT_BUILD_APP)
  add_executable(overlay_app_assets_server overlay_test_server.cpp)
  target_compile_definitions(overlay_app_assets_server PRIVATE OVERLAY_TEST_EMBEDDED_ASSETS)
  target_link_libraries(overlay_app_assets_server PRIVATE brevant_overlay_server brevant_assets)
endif()

# The admission tests that play several peers on the network, in a namespace that holds their addresses (they
# skip in the run above wherever this computer has too few addresses of its own).
add_test(NAME OverlayListenerAmongNetworkPeers
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-network-peers $<TARGET_FILE:overlay_server_test>
    --gtest_filter=OverlayListenerNetworkPeer*)
set_tests_properties(OverlayListenerAmongNetworkPeers PROPERTIES LABELS native SKIP_RETURN_CODE 77)
