/*
 * Answers page requests for the app's own scheme from files embedded in the program.
 * register_app_scheme gives WebKit the serve callback and a small heap object holding the file
 * span; each request then passes an address check, a lookup and a read of the contents, and is
 * finished once, with a response or through fail. Only the span is stored, so the file table must
 * outlive the registration.
 */
#include "shell/gtk/app_scheme.hpp"

#include "shell/page_protocol.hpp"

#include <string>

namespace fl::shell::gtk {
namespace {

struct SchemeFiles {
    std::span<const config::EmbeddedFile> files;
};

// The three refusals in serve carry the same error code and differ only in text. WebKit does not
// take over the error, so it is freed here.
void fail(WebKitURISchemeRequest* request, const char* text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* files = static_cast<const SchemeFiles*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_app_url(uri)) return fail(request, "not an app address");
    const auto path = app_path(uri);
    const auto* file = config::find_embedded(files->files, path);
    if (!file) return fail(request, "no such file");
    auto bytes = config::file_contents(*file);
    if (!bytes) return fail(request, "damaged file");
    // g_bytes_new copies the contents: WebKit may read the stream after serve has returned and
    // `bytes` is gone.
    auto* gbytes = g_bytes_new(bytes->data(), bytes->size());
    auto* stream = g_memory_input_stream_new_from_bytes(gbytes);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
    const std::string type(config::media_type_of(config::mime_type_for(path)));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
    // These headers replace the answer's own, so they carry the type again: without it the
    // nosniff rule refused every stylesheet and pages rendered unstyled.
    soup_message_headers_append(headers, "Content-Type", std::string(config::mime_type_for(path)).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "ferrylane://app");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request holds the response and the response holds the stream, so only the references
    // made here are dropped. The headers are not among them, as the response took those over.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(gbytes);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, std::span<const config::EmbeddedFile> files) {
    const std::string scheme(app_scheme);
    // WebKit owns the SchemeFiles from here and deletes it through the last argument when it drops
    // the callback.
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), serve, new SchemeFiles{files},
        [](gpointer data) { delete static_cast<SchemeFiles*>(data); });
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Lets pages make CORS requests to the scheme, which the Access-Control-Allow-Origin header
    // set in serve then answers.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace fl::shell::gtk
