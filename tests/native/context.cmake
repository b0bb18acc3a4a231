pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
brevant_test(context_tests
  SOURCES context_config_test.cpp context_assets_test.cpp
  LIBS brevant_context brevant_platform PkgConfig::BROTLIENC)
