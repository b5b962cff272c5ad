// The "app" scheme of the GTK backend: serves the application's assets to its pages.
#include <optional>
#include <string>
#include <vector>

#include "gtk/gtk_backend.hpp"

namespace webview::gtk {

// The request's path is the lookup key for the asset source.
void GtkBackend::serve(WebKitURISchemeRequest* request, gpointer self) {
  auto* b = static_cast<GtkBackend*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string key = path != nullptr ? path : "";
  auto core = b->core();
  std::optional<std::vector<std::uint8_t>> body;
  // When the core is gone or has no asset source, body stays empty and the request ends as 404.
  if (core && core->context.assets) body = core->context.assets->get(key);
  if (!body) {
    GError* error = g_error_new(g_quark_from_static_string("webview-asset-error-quark"), 404,
                                "Not Found: %s", key.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // g_bytes_new copies the data, so the response no longer needs body once this function returns.
  GBytes* bytes = g_bytes_new(body->data(), body->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string type(mime_type_for(key));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The type is set on the response and again as a Content-Type header in the headers given to it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Finishing the request keeps what it needs, so the local references are dropped here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace webview::gtk
