// SPDX-License-Identifier: Apache-2.0
#include "runtime/plugin/plugin.hpp"

namespace orm {

// Neutral answers for hooks a plugin leaves alone: setup succeeds, no scripts are added,
// navigations pass, the run continues, and handle_command returns false because no command is
// known here, so nothing answers the invocation.
Status Plugin::setup(AppHandle&, const json::Value&) {
    return {};
}
std::vector<std::string> Plugin::page_scripts() const {
    return {};
}
void Plugin::on_window_created(std::string_view) {}
void Plugin::on_webview_created(std::string_view) {}
bool Plugin::on_navigation(std::string_view, std::string_view) {
    return true;
}
void Plugin::on_page_load(std::string_view, std::string_view, PageLoadEvent) {}
RunEventAnswer Plugin::on_run_event(AppHandle&, const RunEvent&) {
    return RunEventAnswer::Continue;
}
bool Plugin::handle_command(Invocation&) {
    return false;
}

}  // namespace orm
