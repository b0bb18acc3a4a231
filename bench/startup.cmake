# The floor the start-up and idle benchmarks compare the application with: a bare WebKitGTK program
# (scripts/bench-startup; scripts/bench-idle runs it with --clock).
# A benchmark target only; nothing of the application links or ships it.
pkg_check_modules(BREVANT_BENCH_WEBKIT IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
if(BREVANT_BENCH_WEBKIT_FOUND)
  add_executable(webkit_startup_floor startup/webkit_floor.c)
  target_link_libraries(webkit_startup_floor PRIVATE PkgConfig::BREVANT_BENCH_WEBKIT)
endif()
