# The caption engine in headless Chromium (Node; needs npm ci in interface/ and tests/e2e/). Run on demand with
# `cmake --build build --target caption_engine_bench`; never part of the default build or of CI.
find_program(NODE node)
if(NODE)
  add_custom_target(caption_engine_bench
    COMMAND ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/caption_engine/run.mjs
    USES_TERMINAL)
endif()
