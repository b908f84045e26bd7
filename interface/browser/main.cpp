// The module's entry: reports unexpected failures, clears the page and mounts the application.

#include "interface/browser/app.hpp"
#include "interface/browser/js.hpp"

#include <memory>

int main() {
    using namespace tarnik::web;
    install_error_hook();

    val body = val::global("document")["body"];
    while (!body["lastChild"].isNull())
        body.call<void>("removeChild", body["lastChild"]);

    // Both live as long as the page; the runtime keeps running after main returns.
    static std::unique_ptr<App> app;
    static Root root(body, [] { return app->render(); });
    app = std::make_unique<App>(root);
    root.render_now();
    return 0;
}
