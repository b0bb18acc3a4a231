# The probe of trusting a certificate for a host in a web context; tests/e2e/tls_trust.test.mjs runs it
# against the service stand-in under a virtual display.
add_executable(tls_trust_probe tls_trust_probe.cpp)
target_link_libraries(tls_trust_probe PRIVATE brevant_platform_gtk PkgConfig::BREVANT_GTK)
