#include "host/window/script_delivery.hpp"

#include "host/main_loop.hpp"

namespace orm::host {

Status PageScriptDelivery::evaluate(std::string_view webview_label, std::string script) {
    // The host's tables belong to the main thread; elsewhere the script is queued and a web view
    // that is gone by then simply gets nothing.
    if (on_main_thread() && !host_.has_webview(webview_label)) return fail("webview not found");
    host_.evaluate_script(webview_label, std::move(script));
    return {};
}

}  // namespace orm::host
