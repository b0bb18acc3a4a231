/*
 * Answers web view requests for the application's own addresses out of an AssetResolver.
 * register_asset_scheme hands WebKit the serve callback with the resolver as its data; serve
 * checks the address, looks up the path and finishes the request with either a response or an
 * error. The address builder and the check share one origin constant, so pages built here pass the
 * check.
 */
#include "platform/gtk/asset_scheme.hpp"

#include "platform/concat.hpp"

namespace brevant::platform::gtk {
namespace {

constexpr const char* scheme = "brevant";
constexpr std::string_view origin = "brevant://localhost/";

void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const AssetResolver*>(data);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_uri(uri)) {
    fail(request, G_IO_ERROR_PERMISSION_DENIED, concat(uri, " is not an address of the application"));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // An empty resolver is answered as not found instead of being called.
  auto asset = assets ? assets(path) : std::nullopt;
  if (!asset) {
    fail(request, G_IO_ERROR_NOT_FOUND, concat("no embedded asset at ", path));
    return;
  }
  // g_bytes_new copies the data, so WebKit can go on reading the stream after the local asset is
  // gone.
  GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (asset->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy->c_str());
  }
  // The response takes ownership of the headers, which is why they are not released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's own references are dropped; the response holds the stream, and the stream
  // holds the bytes.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::string app_page_uri(std::string_view asset_url) {
  while (asset_url.starts_with('/')) asset_url.remove_prefix(1);
  return std::string(origin) + std::string(asset_url);
}

bool is_app_uri(std::string_view uri) { return uri.starts_with(origin); }

void register_asset_scheme(WebKitWebContext* context, const AssetResolver* assets) {
  // The const_cast is only for the untyped data pointer; serve reads it back as const. With no
  // destroy function given, WebKit never frees the resolver.
  webkit_web_context_register_uri_scheme(context, scheme, serve, const_cast<AssetResolver*>(assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace brevant::platform::gtk
