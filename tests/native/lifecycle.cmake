brevant_test(lifecycle_test SOURCES lifecycle_test.cpp LIBS brevant_shell)
