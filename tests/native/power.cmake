pkg_check_modules(BREVANT_POWER_TEST_GIO REQUIRED IMPORTED_TARGET gio-2.0)

brevant_test(power_test SOURCES power_test.cpp LIBS brevant_power PkgConfig::BREVANT_POWER_TEST_GIO)
