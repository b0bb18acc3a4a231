# The overlay server's HTTP side: heads, replies, access rules, pages.
brevant_test(obs_http_test SOURCES obs_http_test.cpp LIBS brevant_obs_http)
