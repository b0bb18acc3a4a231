brevant_test(setup_test SOURCES setup_test.cpp setup_log_pruning_test.cpp LIBS brevant_shell)
