# The overlay server's HTTP side: heads, replies, access rules, pages.
brevant_test(overlay_http_test SOURCES overlay_http_test.cpp LIBS brevant_overlay_http)
# The table of tab paths that the interface's own router is tested with too.
target_compile_definitions(overlay_http_test PRIVATE
  TAB_PATH_CASES="${PROJECT_SOURCE_DIR}/interface/src/kernel/tabPath.cases.json")
target_link_libraries(overlay_http_test PRIVATE nlohmann_json::nlohmann_json)
