#pragma once
// Trusting one certificate for one host in a web context's TLS connections: the test build's web views reach
// the local service stand-in, whose certificate no authority signed, and nothing else gains from it.

#include <filesystem>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/result.hpp"

namespace brevant::platform::gtk {

// Connections of the context's web views to `host` accept the certificate in `certificate_file` (PEM).
Status trust_certificate_for_host(WebKitWebContext* context, const std::string& host,
                                  const std::filesystem::path& certificate_file);

#ifdef BREVANT_TRUST_STANDIN_CERTIFICATE
// The test build's start: trusts for "localhost" the certificate file that BREVANT_STANDIN_CERT names;
// nothing when it is unset or empty.
Status trust_stand_in_certificate(WebKitWebContext* context);
#endif

}  // namespace brevant::platform::gtk
