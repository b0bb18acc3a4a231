/* The bare WebKitGTK programs' one page: a constant HTML text served from the "floor" scheme, a secure and
 * CORS-enabled scheme as the application's own. */
#pragma once

#include <string.h>

#include <webkit2/webkit2.h>

static void floor_page_serve(WebKitURISchemeRequest* request, gpointer page) {
  size_t length = strlen(page);
  GInputStream* body = g_memory_input_stream_new_from_data(page, (gssize)length, NULL);
  webkit_uri_scheme_request_finish(request, body, (gint64)length, "text/html");
  g_object_unref(body);
}

/* Serves `page` (which outlives the context) at every address of the "floor" scheme of `context`. */
static inline void floor_page_register(WebKitWebContext* context, const char* page) {
  webkit_web_context_register_uri_scheme(context, "floor", floor_page_serve, (gpointer)page, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
}
