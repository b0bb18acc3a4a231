/*
 * Loads a certificate from a file and makes a web context accept it for one named host. A file
 * that cannot be read or parsed comes back as an error text naming the file, the host and GLib's
 * reason, and the context is left unchanged.
 */
#include "platform/gtk/trusted_certificate.hpp"

#include <gio/gio.h>

#include <cstdlib>

#include "platform/concat.hpp"

namespace brevant::platform::gtk {

Status trust_certificate_for_host(WebKitWebContext* context, const std::string& host,
                                  const std::filesystem::path& certificate_file) {
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(certificate_file.c_str(), &error);
  if (certificate == nullptr) {
    std::string reason = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return std::unexpected(concat("cannot trust the certificate ", certificate_file.string(), " for ", host, ": ", reason));
  }
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
  // This drops only the reference made by loading; the context holds what it needs.
  g_object_unref(certificate);
  return {};
}

#ifdef BREVANT_TRUST_STANDIN_CERTIFICATE
Status trust_stand_in_certificate(WebKitWebContext* context) {
  const char* file = std::getenv("BREVANT_STANDIN_CERT");
  if (file == nullptr || *file == '\0') return {};
  return trust_certificate_for_host(context, "localhost", file);
}
#endif

}  // namespace brevant::platform::gtk
