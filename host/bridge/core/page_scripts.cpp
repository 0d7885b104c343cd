// SPDX-License-Identifier: Apache-2.0
#include "host/bridge/core/page_scripts.hpp"

#include <initializer_list>
#include <utility>

#include "base/json_decode.hpp"

namespace orm {

namespace scripts {
std::string_view ipc();
std::string_view bootstrap();
std::string_view transport();
std::string_view metadata();
std::string_view core();
std::string_view path();
std::string_view drag_region();
}  // namespace scripts

namespace {

// Fills each placeholder once, searching only the template and in the order the placeholders
// appear there, so a value that contains a placeholder's name is never filled in again.
std::string fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    std::string out;
    std::size_t from = 0;
    for (const auto& [token, value] : values) {
        const auto at = text.find(token, from);
        if (at == std::string_view::npos) continue;
        out.append(text.substr(from, at - from));
        out.append(value);
        from = at + token.size();
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace

std::string js_string_literal(std::string_view text) {
    // JSON string escaping is a valid JavaScript literal; U+2028/2029 are escaped by the writer
    // too, so the literal is safe in any engine.
    std::string literal =
        json::Value(std::string(text)).dump(-1, ' ', true, json::Value::error_handler_t::replace);
    return literal;
}

std::string wrap_feature_script(std::string_view script) {
    std::string out = "(function () { ";
    out += script;
    out += " })();";
    return out;
}

std::string_view ipc_bridge_script() {
    return scripts::ipc();
}

std::string_view path_feature_script() {
    return scripts::path();
}
std::string_view drag_region_feature_script() {
    return scripts::drag_region();
}

std::vector<std::string> bridge_page_scripts(const PageScriptInputs& in) {
    std::vector<std::string> out;
    out.emplace_back(scripts::bootstrap());
    out.push_back(fill(scripts::transport(),
                       {{"__SHELL_INVOKE_KEY_LITERAL__", js_string_literal(in.invoke_key)}}));
    out.push_back(fill(scripts::metadata(),
                       {{"__SHELL_WINDOW_LABEL__", js_string_literal(in.window_label)},
                        {"__SHELL_WEBVIEW_LABEL__", js_string_literal(in.webview_label)}}));
    out.push_back(
        fill(scripts::core(), {{"__SHELL_FREEZE_PROTOTYPE__",
                                in.freeze_prototype ? "Object.freeze(Object.prototype);" : ""},
                               {"__SHELL_EVENT_DISPATCHER__", in.event_dispatcher}}));
    for (const auto& script : in.feature_scripts) out.push_back(wrap_feature_script(script));
    return out;
}

}  // namespace orm
