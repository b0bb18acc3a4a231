brevant_test(dispatcher_test SOURCES dispatcher_test.cpp LIBS brevant_shell)
