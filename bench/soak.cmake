# The floor the outputs soak compares each extra caption window with: caption windows as a bare WebKitGTK program
# makes them (scripts/bench-outputs-soak). A benchmark target only; nothing of the application links or ships it.
pkg_check_modules(BREVANT_BENCH_CAPTION_FLOOR IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
if(BREVANT_BENCH_CAPTION_FLOOR_FOUND)
  add_executable(caption_window_floor soak/caption_window_floor.c)
  target_link_libraries(caption_window_floor PRIVATE PkgConfig::BREVANT_BENCH_CAPTION_FLOOR)
endif()
