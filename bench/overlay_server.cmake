# Fan-out of the overlay server's caption feed to WebSocket clients on loopback.
add_executable(overlay_fanout_bench overlay_fanout_bench.cpp)
target_include_directories(overlay_fanout_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/native)
target_link_libraries(overlay_fanout_bench PRIVATE brevant_overlay_server)
