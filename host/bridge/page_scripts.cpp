/*
 * Assembles the JavaScript texts that make up the page bridge. The built-in scripts come first, in
 * a fixed order, with their placeholder tokens filled from the inputs, and the feature scripts
 * follow, each wrapped in a function of its own. Labels and the invoke key go in as quoted
 * literals, while the event dispatcher goes in as it stands.
 */
#include "host/bridge/page_scripts.hpp"

#include <nlohmann/json.hpp>

namespace orm {

namespace scripts {
std::string_view bootstrap();
std::string_view transport();
std::string_view metadata();
std::string_view core();
std::string_view path();
std::string_view drag_region();
}  // namespace scripts

namespace {

// Replaces the first occurrence only; a text without the token comes back unchanged.
std::string replace_once(std::string_view text, std::string_view token, std::string_view value) {
    std::string out(text);
    if (const auto at = out.find(token); at != std::string::npos) out.replace(at, token.size(), value);
    return out;
}

}  // namespace

// The quotes are part of the result, so `main` becomes `"main"` and a token must stand unquoted in
// its script. Malformed UTF-8 becomes U+FFFD instead of throwing.
std::string js_string_literal(std::string_view text) {
    // JSON string escaping is a valid JavaScript literal; U+2028/2029 are escaped by the writer
    // too, so the literal is safe in any engine.
    std::string literal = nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    return literal;
}

// The function scope keeps a script's `var` and function declarations off the global object. The
// closing text follows on the same line, so a script must not end inside a line comment.
std::string wrap_feature_script(std::string_view script) {
    std::string out = "(function () { ";
    out += script;
    out += " })();";
    return out;
}

std::string_view path_feature_script() { return scripts::path(); }
std::string_view drag_region_feature_script() { return scripts::drag_region(); }

std::vector<std::string> bridge_page_scripts(const PageScriptInputs& in) {
    std::vector<std::string> out;
    out.emplace_back(scripts::bootstrap());
    out.push_back(replace_once(scripts::transport(), "__SHELL_INVOKE_KEY_LITERAL__", js_string_literal(in.invoke_key)));
    out.push_back(replace_once(replace_once(scripts::metadata(), "__SHELL_WINDOW_LABEL__", js_string_literal(in.window_label)),
                               "__SHELL_WEBVIEW_LABEL__", js_string_literal(in.webview_label)));
    // When freezing is off, the empty replacement still removes the token from the script.
    std::string core = replace_once(scripts::core(), "__SHELL_FREEZE_PROTOTYPE__",
                                    in.freeze_prototype ? "Object.freeze(Object.prototype);" : "");
    out.push_back(replace_once(core, "__SHELL_EVENT_DISPATCHER__", in.event_dispatcher));
    for (const auto& script : in.feature_scripts) out.push_back(wrap_feature_script(script));
    return out;
}

}  // namespace orm
