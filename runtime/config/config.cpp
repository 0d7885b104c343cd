// SPDX-License-Identifier: Apache-2.0
#include "runtime/config/config.hpp"

#include "build_version.hpp"

namespace orm {

// Builds the program's settings in code and hands out plugin sections from them. The builder
// starts from the defaults of the record types, then sets the identity, one main window, the icons
// and two plugin sections, mixing fixed values with those of the deployment. A plugin lookup
// returns a copy of the section, so changing it leaves the configuration as it was.
json::Value Configuration::plugin_config(std::string_view name) const {
    const auto it = plugins.find(std::string(name));
    if (it == plugins.end()) return nullptr;
    return *it;
}

Configuration make_configuration(const DeploymentSettings& deployment) {
    Configuration config;
    config.identity = {"Ormentaplan", std::string(build_version), "com.ormentaplan.desktop",
                       std::nullopt, std::nullopt};

    WindowConfig main;
    main.label = "main";
    main.create = true;
    main.url = {WindowUrl::Kind::External, deployment.site_origin + "/"};
    main.drag_drop_enabled = true;
    main.center = true;
    main.width = 1280;
    main.height = 800;
    main.min_width = 900;
    main.min_height = 600;
    main.title = "Ormentaplan";
    main.title_bar_style = TitleBarStyle::Overlay;
    config.app.windows.push_back(std::move(main));

    config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};

    json::Value deep_link;
    // Indexing a null JSON value turns it into an object, and the braces make a one-element array.
    deep_link["desktop"]["schemes"] = {"ormentaplan"};
    json::Value updater;
    updater["endpoints"] = {deployment.updater_endpoint};
    updater["pubkey"] = deployment.updater_pubkey;
    config.plugins["deep-link"] = std::move(deep_link);
    config.plugins["updater"] = std::move(updater);
    return config;
}

PackageInfo make_package_info() {
    return {"Ormentaplan", std::string(build_version), "Ormentaplan GmbH",
            "Ormentaplan Desktop App", "ormentaplan-desktop"};
}

}  // namespace orm
