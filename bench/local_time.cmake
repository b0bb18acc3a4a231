# The schedules' local-time benchmarks in Vitest's bench mode (needs npm ci in interface/). Run on demand with
# `cmake --build build --target local_time_bench`; never part of the default build or of CI.
find_program(NPX npx)
if(NPX)
  add_custom_target(local_time_bench
    COMMAND ${NPX} vitest bench --run --config ${CMAKE_CURRENT_SOURCE_DIR}/local_time/vitest.config.mjs
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/interface
    USES_TERMINAL)
endif()
