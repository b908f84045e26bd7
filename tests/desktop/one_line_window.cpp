// one_line_window: the floor under the desktop program's start-up figure. A bare WebKitGTK window
// that loads a page of one line ("Hill database: 1 peaks") from a custom scheme, with the same
// web context, data directories, cache model, scheme registration, window size and settings as
// the desktop program, and the same way of noticing the line as its probe build: after the load
// finishes, the page's text is read every 20 ms in an isolated world. Prints, like the probe,
//   probe: Hill database: 1 peaks
//   probe: after S s
// with S the time since main started, and stays open until its window is closed. With
// TARNIK_TRACE_START set it reports its stages on stderr as the desktop program does.

#include "desktop/start_trace.hpp"

#include <cstdio>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* NAME = "tarnik-one-line";
constexpr const char* TITLE = "one line";
constexpr const char* PAGE =
    "<!DOCTYPE html><title>one line</title><p>Hill database: 1 peaks</p>\n";

gint64 start = 0;

void serve(WebKitURISchemeRequest* request, gpointer) {
    tarnik::start_trace("request %s", webkit_uri_scheme_request_get_path(request));
    GBytes* bytes = g_bytes_new_static(PAGE, std::char_traits<char>::length(PAGE));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, "text/html");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "text/html");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    tarnik::start_trace("answered %s", webkit_uri_scheme_request_get_path(request));
}

constexpr const char* WORLD = "tarnik-probe";
constexpr const char* LINE_SCRIPT = R"js((() => {
    const text = document.body ? document.body.innerText : "";
    const at = text.indexOf("Hill database:");
    return at < 0 ? "" : text.slice(at).split("\n")[0];
})())js";

void poll(WebKitWebView* view);

gboolean poll_later(gpointer view) {
    poll(WEBKIT_WEB_VIEW(view));
    return G_SOURCE_REMOVE;
}

void line_read(GObject* source, GAsyncResult* result, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(source);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, nullptr);
    std::string line;
    if (value != nullptr) {
        if (jsc_value_is_string(value)) {
            char* s = jsc_value_to_string(value);
            line = s;
            g_free(s);
        }
        g_object_unref(value);
    }
    if (line.empty()) {
        g_timeout_add_full(G_PRIORITY_DEFAULT, 20, poll_later, g_object_ref(view), g_object_unref);
        return;
    }
    std::printf("probe: %s\nprobe: after %.3f s\n", line.c_str(),
                static_cast<double>(g_get_monotonic_time() - start) / 1e6);
    std::fflush(stdout);
}

void poll(WebKitWebView* view) {
    webkit_web_view_evaluate_javascript(view, LINE_SCRIPT, -1, WORLD, nullptr, nullptr, line_read,
                                        nullptr);
}

} // namespace

int main() {
    start = g_get_monotonic_time();
    tarnik::start_trace_begin();
    g_set_prgname(NAME);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "one_line_window: cannot open a display\n");
        return 1;
    }
    tarnik::start_trace("GTK ready");
    g_set_application_name(NAME);

    char* data_dir = g_build_filename(g_get_user_data_dir(), NAME, nullptr);
    char* cache_dir = g_build_filename(g_get_user_cache_dir(), NAME, nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, "tarnik", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "tarnik");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tarnik");
    tarnik::start_trace("web context ready");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), TITLE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_object_unref(context);
    tarnik::start_trace("web view ready");
    tarnik::start_trace_page(WEBKIT_WEB_VIEW(view));
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_FINISHED) poll(v);
                     }),
                     nullptr);

    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "tarnik://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    tarnik::start_trace("window shown");
    gtk_main();
    return 0;
}
