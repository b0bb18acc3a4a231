# Fan-out of the overlay server's caption feed to WebSocket clients on loopback.
add_executable(overlay_fanout_bench overlay_fanout_bench.cpp)
target_include_directories(overlay_fanout_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/native)
target_link_libraries(overlay_fanout_bench PRIVATE brevant_overlay_server)

# Side by side with a Node `ws` broadcast server: scripts/bench-overlay-feed runs both through one loader.
add_executable(overlay_feed_bench_server overlay_feed_bench_server.cpp)
target_link_libraries(overlay_feed_bench_server PRIVATE brevant_overlay_server)
add_executable(overlay_feed_loader overlay_feed_loader.cpp)
target_link_libraries(overlay_feed_loader PRIVATE Threads::Threads)
