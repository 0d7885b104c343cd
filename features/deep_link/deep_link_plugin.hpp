// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/json_decode.hpp"
#include "base/platform/xdg.hpp"
#include "features/deep_link/core/registration.hpp"
#include "runtime/plugin/plugin.hpp"

namespace orm::features {

inline constexpr std::string_view new_url_event = "deep-link://new-url";

struct DeepLinkDeps {
    // Emits an event to every listener; the application's event system when not given.
    std::function<void(std::string_view event, const json::Value& payload)> emit;
    // The desktop's tools; GIO subprocesses when not given.
    std::shared_ptr<deep_link::DesktopTools> tools;
    // Where the user's data and configuration folders are looked up.
    xdg::Getenv env = xdg::process_getenv;
};

// The "deep-link" feature: the start-up link, `get_current`, and the scheme's desktop
// association (`register`, `unregister`, `is_registered`).
std::shared_ptr<Plugin> make_deep_link_plugin(DeepLinkDeps deps = {});

}  // namespace orm::features
