// tarnik: one window whose web view shows the embedded page. The shell only starts up, serves the
// page's files from the asset table (and the photo named on the command line) and runs the event
// loop until the window closes.

#include "desktop/assets.hpp"
#include "desktop/command_line.hpp"
#include "desktop/page_policy.hpp"
#include "desktop/start_trace.hpp"

#include <pthread.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tarnik {
namespace {

constexpr const char* SCHEME = "tarnik";
constexpr const char* PAGE_URI = "tarnik://localhost/index.html";
constexpr std::string_view PRODUCT_NAME = "tarnik";
// The photo named on the command line is served under this path, followed by its file name; the
// page fetches it as its `file` URL parameter, exactly as a photo named in a page URL.
constexpr std::string_view OPENED_PREFIX = "/opened/";

// The photo named on the command line: the only file outside the asset table that the page can
// read, and only through OPENED_PREFIX.
struct OpenedPhoto {
    GFile* file = nullptr;
    std::string name; // its file name, shown and saved by the page
};

struct Config {
    std::string_view product_name = PRODUCT_NAME;
    std::string_view title = "tarnik \u2014 Photogrammetry for Mountain Images";
    int width = 1280;
    int height = 860;
    ServedAssets assets; // every file decompressed once
    std::optional<OpenedPhoto> photo;
    std::string start_uri = PAGE_URI; // the page, with the photo as its `file` parameter
};

// What became of the page's process: it is reloaded after its first end; after a second the
// window shows an error page and the program ends with an error once the window is closed.
struct PageHealth {
    GtkWidget* window = nullptr;
    std::string start_uri;
    int ends = 0;
    std::string failure = {}; // the cause, once the error page is shown
};

[[noreturn]] void fail(const char* message, const char* cause) {
    if (cause != nullptr)
        std::fprintf(stderr, "%s: %s\n", message, cause);
    else
        std::fprintf(stderr, "%s\n", message);
    std::exit(1);
}

[[noreturn]] void fail_running(const char* cause) {
    fail("error while running tarnik", cause);
}

// The page's JavaScript engine reads these options from its process's environment, inherited
// from ours. By default a wasm function goes to the optimising tier once it is merely warm, and at
// start that is much of the module's start path: those compiles compete for the cores with the
// page's first run and the list's load, which took two to three times as long on a busy machine.
// Code that stays hot (a photo's decoding, the horizon) still gets there, a little later: neither
// measured slower. The user's own settings win.
constexpr std::array<std::pair<const char*, const char*>, 2> PAGE_ENGINE_OPTIONS = {{
    {"JSC_thresholdForOMGOptimizeAfterWarmUp", "10000000"},
    {"JSC_thresholdForOMGOptimizeSoon", "1000000"},
}};

// The options this program set, and only those: programs it launches (the user's browser) must
// not inherit them.
std::vector<const char*> page_engine_options_set;

// Before any thread starts: the environment is not safe to change beside one.
void tune_page_engine() {
    for (const auto& [name, value] : PAGE_ENGINE_OPTIONS) {
        if (g_getenv(name) != nullptr) continue;
        g_setenv(name, value, FALSE);
        page_engine_options_set.push_back(name);
    }
}

// The page as this window serves it: without the preloads it names for browsers.
void leave_out_preloads(ServedAssets& served) {
    const Asset* page = find_asset(served.table, "/index.html");
    if (page == nullptr) return;
    std::optional<AssetResponse>& answer =
        served.answers[static_cast<std::size_t>(page - served.table.data())];
    if (answer) answer->body = page_without_preloads(std::move(answer->body));
}

// The configuration is built off the main thread on a large stack, as the start-up contract
// promises, while GTK and the web context start on the main thread (decompressing the page's
// files takes a while); the thread ends before any window exists.
class ConfigBuild {
  public:
    ConfigBuild() {
        constexpr std::size_t STACK_SIZE = 8u << 20;
        pthread_attr_t attr;
        auto build = [](void* out) -> void* {
            auto* c = static_cast<Config*>(out);
            start_trace("decompressing the page's files");
            c->assets = serve_all(embedded_assets());
            leave_out_preloads(c->assets);
            start_trace("page's files decompressed");
            return nullptr;
        };
        if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, STACK_SIZE) != 0 ||
            pthread_create(&thread_, &attr, build, &config_) != 0)
            fail("unable to create thread with 8MiB stack", nullptr);
        pthread_attr_destroy(&attr);
    }
    ConfigBuild(const ConfigBuild&) = delete;
    ConfigBuild& operator=(const ConfigBuild&) = delete;
    ~ConfigBuild() { finish(); }

    // Waits for the thread; the configuration lives as long as this object.
    Config& finish() {
        if (!joined_ && pthread_join(thread_, nullptr) != 0) fail_running("start-up thread failed");
        joined_ = true;
        return config_;
    }

  private:
    pthread_t thread_{};
    bool joined_ = false;
    Config config_;
};

// Answers `request` with `bytes` (taken) and the HTTP status.
void respond(WebKitURISchemeRequest* request, GBytes* bytes, std::string_view mime, int status,
             const char* reason) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    const std::string type(mime);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // Without an explicit header the page sees no Content-Type, and streaming WebAssembly
    // compilation rejects the module. No Content-Encoding: a .gz file is delivered as is.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The photo read (or not): its bytes, or an HTTP error the page reports in its status line; the
// reason goes to stderr as well.
void photo_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<WebKitURISchemeRequest*>(data);
    GFile* file = G_FILE(source);
    char* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (g_file_load_contents_finish(file, result, &contents, &length, nullptr, &error)) {
        respond(request, g_bytes_new_take(contents, length), "application/octet-stream", 200, "OK");
    } else {
        char* where = g_file_get_parse_name(file);
        std::fprintf(stderr, "tarnik: cannot read %s: %s\n", where, error->message);
        g_free(where);
        const bool denied = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED);
        g_error_free(error);
        respond(request, g_bytes_new(nullptr, 0), "text/plain", denied ? 403 : 404,
                denied ? "Forbidden" : "Not Found");
    }
    g_object_unref(request);
}

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* config = static_cast<const Config*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    start_trace("request %s", path);
    const std::string_view request_path = path ? path : "";
    // Whatever follows the prefix names nothing: only the one photo can be read.
    if (config->photo && request_path.starts_with(OPENED_PREFIX)) {
        g_file_load_contents_async(config->photo->file, nullptr, photo_read, g_object_ref(request));
        return;
    }
    const AssetResponse* answer = find_answer(config->assets, request_path);
    if (answer == nullptr) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // A page that names a source on the network is allowed to connect to that source's origin.
    std::optional<std::string_view> query;
    if (resolve_asset_path(request_path) == "/index.html") {
        const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
        if (const std::size_t at = uri.find('?'); at != std::string_view::npos) {
            const std::string_view rest = uri.substr(at + 1);
            query = rest.substr(0, rest.find('#'));
        }
    }
    GBytes* bytes = nullptr;
    if (!query) {
        // The answers live as long as the program's configuration.
        bytes = g_bytes_new_static(answer->body.data(), answer->body.size());
    } else {
        // This body lives exactly as long as the stream that reads it.
        auto* body = new std::string(page_allowing_sources(answer->body, *query));
        bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
            body);
    }
    respond(request, bytes, answer->mime, 200, "OK");
    start_trace("answered %s", path);
}

// The first photo of the command line, and the page's address that loads it.
void name_photo(Config& config, const std::vector<std::string>& photos) {
    if (photos.empty()) return;
    GFile* file = g_file_new_for_commandline_arg(photos.front().c_str());
    char* base = g_file_get_basename(file);
    std::string name = base != nullptr ? base : photos.front();
    g_free(base);
    const std::string value = std::string(OPENED_PREFIX.substr(1)) + name;
    char* escaped = g_uri_escape_string(value.c_str(), nullptr, FALSE);
    config.start_uri = std::string(PAGE_URI) + "?file=" + escaped;
    g_free(escaped);
    config.photo = OpenedPhoto{file, std::move(name)};
}

bool is_own_uri(const char* uri) {
    return g_str_has_prefix(uri, "tarnik:") || g_str_has_prefix(uri, "blob:") ||
           g_str_has_prefix(uri, "data:") || g_str_has_prefix(uri, "about:");
}

// The page stays on our scheme (its downloads come as blob: and data: URLs); a link that asks
// for a new window is handed to the user's browser. Responses keep WebKit's own policy, which
// downloads what it cannot show.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://")) {
            GAppLaunchContext* launch = g_app_launch_context_new();
            for (const char* name : page_engine_options_set)
                g_app_launch_context_unsetenv(launch, name);
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri(uri, launch, &error)) {
                g_warning("cannot open %s: %s", uri, error->message);
                g_error_free(error);
            }
            g_object_unref(launch);
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (!is_own_uri(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// The page's downloads (saved and exported photos, peak lists) go into the user's download
// directory (the home directory without one) under the name the page gave, never over a file
// already there: "NAME (2).jpg" and so on. Where each went, or why not, goes to stderr.
gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const std::string folder = special != nullptr ? special : g_get_home_dir();
    g_mkdir_with_parents(folder.c_str(), 0700);
    // The page names its files safely; a slash from elsewhere must not leave the folder.
    char* base = g_strdelimit(g_strdup(suggested != nullptr && *suggested ? suggested : "download"),
                              G_DIR_SEPARATOR_S, '_');
    const std::string name = base;
    g_free(base);
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = stem.size() == name.size() ? "" : name.substr(stem.size());
    std::string path = folder + G_DIR_SEPARATOR_S + name;
    for (int n = 2; g_file_test(path.c_str(), G_FILE_TEST_EXISTS); ++n)
        path = folder + G_DIR_SEPARATOR_S + stem + " (" + std::to_string(n) + ")" + extension;
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
    // "finished" follows "failed" too.
    g_signal_connect(download, "failed",
                     G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer) {
                         g_object_set_data(G_OBJECT(d), "tarnik-failed", d);
                         std::fprintf(stderr, "tarnik: download failed: %s\n", error->message);
                     }),
                     nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
                         const char* uri = webkit_download_get_destination(d);
                         if (g_object_get_data(G_OBJECT(d), "tarnik-failed") || uri == nullptr)
                             return;
                         char* path = g_filename_from_uri(uri, nullptr, nullptr);
                         std::fprintf(stderr, "tarnik: saved %s\n", path != nullptr ? path : uri);
                         g_free(path);
                     }),
                     nullptr);
}

#ifdef TARNIK_DESKTOP_PROBE
// Test build only: reports on stdout the page's hill-database line with the time since start,
// then whether the module compiles while streaming (which needs our Content-Type header) and how
// many runs local storage remembers, so the smoke test sees that the embedded page ran and that
// its storage survives a restart. With a photo named on the command line, it then waits for the
// page's status line to tell about it and reports that line and which colours the canvas shows
// in the photo's top-left and bottom-right quarters (a photo stored rotated must show upright).
// Scripts run in an isolated world: the same DOM and storage, outside the page's script policy.
gint64 probe_start = 0;
bool probe_photo = false; // a photo was named on the command line

constexpr const char* PROBE_WORLD = "tarnik-probe";

constexpr const char* PROBE_LINE_SCRIPT = R"js((() => {
    const text = document.body ? document.body.innerText : "";
    const at = text.indexOf("Hill database:");
    return at < 0 ? "" : text.slice(at).split("\n")[0];
})())js";

constexpr const char* PROBE_CHECK_SCRIPT = R"js(
    let streaming = "ok";
    try {
        await WebAssembly.compileStreaming(fetch("tarnik_bg.wasm"));
    } catch (error) {
        streaming = "failed: " + error.message;
    }
    const runs = Number(localStorage.getItem("tarnik-probe-runs") || 0) + 1;
    localStorage.setItem("tarnik-probe-runs", String(runs));
    let report = "probe: streaming compilation " + streaming + "\nprobe: local storage run " + runs;
    if (!photo) return report;

    const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    let status = "No image loaded";
    for (let i = 0; i < 200 && status === "No image loaded"; i++) {
        await pause(50);
        status = document.querySelector("p.status").textContent;
    }
    const size = /— (\d+)×(\d+) px/.exec(status);
    if (!size) return report + "\nprobe: status " + status;
    await pause(400);
    const canvas = document.querySelector("canvas.photo"); // the photo has a layer of its own
    const [w, h] = [Number(size[1]), Number(size[2])];
    const zoom = Math.min(canvas.clientWidth / w, canvas.clientHeight / h);
    const left = (canvas.clientWidth - zoom * w) / 2, top = (canvas.clientHeight - zoom * h) / 2;
    // The layer may hold a bitmap renderer, which cannot be read back: read a copy.
    const copy = document.createElement("canvas");
    [copy.width, copy.height] = [canvas.width, canvas.height];
    const pixels = copy.getContext("2d");
    pixels.drawImage(canvas, 0, 0);
    const colour = (fx, fy) => {
        const r = devicePixelRatio;
        const [red, , blue] = pixels.getImageData(
            Math.round((left + zoom * w * fx) * r), Math.round((top + zoom * h * fy) * r), 1, 1).data;
        return red > 150 && blue < 100 ? "red" : blue > 150 && red < 100 ? "blue" : "other";
    };
    return report + "\nprobe: status " + status + " · top-left " + colour(0.2, 0.2) +
        " · bottom-right " + colour(0.8, 0.8);
)js";

std::string take_string(JSCValue* value) {
    std::string text;
    if (value == nullptr) return text;
    if (jsc_value_is_string(value)) {
        char* s = jsc_value_to_string(value);
        text = s;
        g_free(s);
    }
    g_object_unref(value);
    return text;
}

void probe_poll(WebKitWebView* view);

gboolean probe_poll_later(gpointer view) {
    probe_poll(WEBKIT_WEB_VIEW(view));
    return G_SOURCE_REMOVE;
}

void probe_checked(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    std::string text = take_string(webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(source), result, &error));
    if (error != nullptr) {
        text = "probe: the check failed: " + std::string(error->message);
        g_error_free(error);
    }
    std::printf("%s\nprobe: done\n", text.c_str());
    std::fflush(stdout);
}

void probe_line(GObject* source, GAsyncResult* result, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(source);
    std::string line =
        take_string(webkit_web_view_evaluate_javascript_finish(view, result, nullptr));
    if (line.empty()) {
        // The reference keeps the view alive should the window close before the next poll.
        g_timeout_add_full(G_PRIORITY_DEFAULT, 20, probe_poll_later, g_object_ref(view),
                           g_object_unref);
        return;
    }
    std::printf("probe: %s\nprobe: after %.3f s\n", line.c_str(),
                static_cast<double>(g_get_monotonic_time() - probe_start) / 1e6);
    std::fflush(stdout);
    // TARNIK_PROBE_SCRIPT names a script of the test's own to run in place of the checks, with
    // the same `photo` and with TARNIK_PROBE_ARGUMENT as `argument`.
    std::string script = PROBE_CHECK_SCRIPT;
    if (const char* path = g_getenv("TARNIK_PROBE_SCRIPT")) {
        gchar* contents = nullptr;
        if (!g_file_get_contents(path, &contents, nullptr, nullptr))
            fail("tarnik: cannot read the probe script", path);
        script = contents;
        g_free(contents);
    }
    const char* argument = g_getenv("TARNIK_PROBE_ARGUMENT");
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    // WebKit passes strings and numbers, not booleans: "" for no photo.
    g_variant_builder_add(&arguments, "{sv}", "photo",
                          g_variant_new_string(probe_photo ? "yes" : ""));
    g_variant_builder_add(&arguments, "{sv}", "argument",
                          g_variant_new_string(argument != nullptr ? argument : ""));
    webkit_web_view_call_async_javascript_function(view, script.c_str(), -1,
                                                   g_variant_builder_end(&arguments), PROBE_WORLD,
                                                   nullptr, nullptr, probe_checked, nullptr);
}

void probe_poll(WebKitWebView* view) {
    webkit_web_view_evaluate_javascript(view, PROBE_LINE_SCRIPT, -1, PROBE_WORLD, nullptr, nullptr,
                                        probe_line, nullptr);
}
#endif

const char* termination_cause(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "the page's process ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "the page's process was ended";
    case WEBKIT_WEB_PROCESS_CRASHED:
        break;
    }
    return "the page's process crashed";
}

// A plain page of the window's own, which needs no web process: what happened and how to report
// it, in text that can be selected and copied.
GtkWidget* error_page(const std::string& cause) {
    const std::string report_line = std::string("tarnik " TARNIK_VERSION ": ") + cause;
    constexpr std::string_view project_url = TARNIK_PROJECT_URL;
    std::string where = "to the tarnik developers";
    if (!project_url.empty()) {
        char* link = g_markup_printf_escaped("at <a href=\"%s\">%s</a>", TARNIK_PROJECT_URL,
                                             TARNIK_PROJECT_URL);
        where = link;
        g_free(link);
    }
    char* body = g_markup_printf_escaped(
        "The page stopped twice (%s), so tarnik cannot go on in this window. Close the window to "
        "quit.",
        cause.c_str());
    const std::string report_markup = "If this happens again, please report it " + where +
                                      ", with what you were doing and this line:";

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(box), 32);
    auto add_label = [&](const std::string& markup) {
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 70);
        gtk_label_set_selectable(GTK_LABEL(label), TRUE);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    };
    add_label("<span size=\"x-large\" weight=\"bold\">tarnik stopped working</span>");
    add_label(body);
    add_label(report_markup);
    char* code = g_markup_printf_escaped("<tt>%s</tt>", report_line.c_str());
    add_label(code);
    g_free(code);
    g_free(body);
    return box;
}

// The page's process ended (crashed, killed or out of memory): load the page again once; the
// second time, replace the web view by the error page.
void page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                        gpointer data) {
    auto* health = static_cast<PageHealth*>(data);
    const std::string cause = termination_cause(reason);
    if (++health->ends == 1) {
        std::fprintf(stderr, "tarnik: %s; reloading the page\n", cause.c_str());
        webkit_web_view_load_uri(view, health->start_uri.c_str());
        return;
    }
    if (!health->failure.empty()) return;
    std::fprintf(stderr, "tarnik: %s again; showing the error page\n", cause.c_str());
    health->failure = cause;
    // The view is still emitting this signal: removing it from the window must not free it before
    // the emission returns, so the last reference goes when the main loop is idle again.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, +[](gpointer) { return gboolean(G_SOURCE_REMOVE); },
        g_object_ref(view), g_object_unref);
    gtk_container_remove(GTK_CONTAINER(health->window), GTK_WIDGET(view));
    GtkWidget* page = error_page(cause);
    gtk_container_add(GTK_CONTAINER(health->window), page);
    gtk_widget_show_all(page);
}

void run(ConfigBuild& build, const std::vector<std::string>& photos) {
    // Named before GTK starts, which takes the window class ("Tarnik") from the program name.
    // The configuration is still being built meanwhile.
    const std::string name(PRODUCT_NAME);
    g_set_prgname(name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) fail_running("cannot open a display");
    start_trace("GTK ready");
    g_set_application_name(name.c_str());
    gtk_window_set_default_icon_name(name.c_str());

    // Per-user directories, so that local storage (the distortion profiles) survives restarts.
    char* data_dir = g_build_filename(g_get_user_data_dir(), name.c_str(), nullptr);
    char* cache_dir = g_build_filename(g_get_user_cache_dir(), name.c_str(), nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // One page whose files already live in memory: no cache of earlier pages is worth keeping.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    start_trace("web context ready");

    Config& config = build.finish();
    start_trace("configuration ready");
    name_photo(config, photos);
#ifdef TARNIK_DESKTOP_PROBE
    probe_photo = config.photo.has_value();
#endif

    g_signal_connect(context, "download-started", G_CALLBACK(download_started), nullptr);
    webkit_web_context_register_uri_scheme(context, SCHEME, serve_request, &config, nullptr);
    // Secure and CORS-enabled but not local: module scripts, fetch, streaming compilation and
    // local storage all treat tarnik://localhost as an ordinary secure origin.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), std::string(config.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_object_unref(context);
    start_trace("web view ready");
    start_trace_page(WEBKIT_WEB_VIEW(view));
    PageHealth health{window, config.start_uri};
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(page_process_ended), &health);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
#ifdef TARNIK_DESKTOP_PROBE
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_FINISHED) probe_poll(v);
                     }),
                     nullptr);
#endif

    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), config.start_uri.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    start_trace("window shown");
    gtk_main();
    if (!health.failure.empty()) fail_running(health.failure.c_str());
}

} // namespace
} // namespace tarnik

int main(int argc, char** argv) {
    tarnik::start_trace_begin();
#ifdef TARNIK_DESKTOP_PROBE
    tarnik::probe_start = g_get_monotonic_time();
#endif
    using tarnik::CommandLine;
    const CommandLine line =
        tarnik::parse_command_line(std::span<const char* const>(argv + 1, argv + argc));
    switch (line.kind) {
    case CommandLine::Kind::Help:
        std::printf("%s", tarnik::help_text().c_str());
        return 0;
    case CommandLine::Kind::Version:
        std::printf("%s\n", tarnik::version_text().c_str());
        return 0;
    case CommandLine::Kind::Misused:
        std::fprintf(stderr, "tarnik: %s\n%s\nTry 'tarnik --help' for more.\n", line.error.c_str(),
                     std::string(tarnik::usage_line()).c_str());
        return 2;
    case CommandLine::Kind::Run:
        break;
    }
    tarnik::tune_page_engine();
    tarnik::ConfigBuild build;
    tarnik::run(build, line.photos);
    return 0;
}
