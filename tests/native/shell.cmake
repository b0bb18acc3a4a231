brevant_test(shell_test SOURCES shell_test.cpp LIBS brevant_shell)
