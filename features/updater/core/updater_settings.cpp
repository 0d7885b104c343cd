// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/updater_settings.hpp"

#include "features/updater/core/updater_error.hpp"

namespace orm::updater {

// Turns the updater's JSON section into typed settings, stopping at the first problem.
// load_updater_settings wraps the section in a node and hands it to UpdaterSettings::from_json,
// which in turn decodes the nested Windows object through WindowsSettings::from_json. Each reader
// fills a local object and returns it only once its checks have passed, so a caller gets complete
// settings or an error, not a half-filled object. Errors travel up as plain text, and only
// load_updater_settings adds the prefix naming the configuration section.
Result<WindowsSettings> WindowsSettings::from_json(const json::Node& node) {
    auto fields = json::Fields::of(node, "struct WindowsConfig");
    if (!fields) return fail(std::move(fields).error());
    WindowsSettings windows;
    auto args =
        fields->or_default<std::vector<std::string>>("installerArgs", {}, {"installer-args"});
    if (!args) return fail(std::move(args).error());
    windows.installer_args = std::move(*args);
    auto mode = fields->find("installMode", {"install-mode"});
    if (!mode) return fail(std::move(mode).error());
    // An absent key leaves the mode at Passive, the member's default; a key that is present must
    // decode to one of these three names or the whole load fails.
    if (*mode) {
        auto value = json::decode_variant<InstallMode>(**mode, {{"basicUi", InstallMode::BasicUi},
                                                                {"quiet", InstallMode::Quiet},
                                                                {"passive", InstallMode::Passive}});
        if (!value) return fail(std::move(value).error());
        windows.install_mode = *value;
    }
    return windows;
}

Result<UpdaterSettings> UpdaterSettings::from_json(const json::Node& node) {
    auto fields = json::Fields::of(node, "struct Config");
    if (!fields) return fail(std::move(fields).error());
    UpdaterSettings settings;

    auto endpoints = fields->find("endpoints");
    if (!endpoints) return fail(std::move(endpoints).error());
    // Endpoints may be absent or an empty list: the settings still load, with no endpoints. One
    // malformed URL rejects the whole list, and configuration order is kept.
    if (*endpoints) {
        auto texts = json::decode<std::vector<std::string>>(**endpoints);
        if (!texts) return fail(std::move(texts).error());
        for (const auto& text : *texts) {
            auto url = Url::parse(text);
            if (!url) return fail(std::move(url).error());
            settings.endpoints.push_back(std::move(*url));
        }
    }

    auto pubkey = fields->required<std::string>("pubkey");
    if (!pubkey) return fail(std::move(pubkey).error());
    settings.pubkey = std::move(*pubkey);

    // Each row ties a key and its alias to the member it fills, so a new switch needs only a new
    // row. Absent switches read as false.
    const struct {
        std::string_view name;
        std::string_view alias;
        bool UpdaterSettings::*flag;
    } switches[] = {
        {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
         &UpdaterSettings::dangerous_insecure_transport_protocol},
        {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
         &UpdaterSettings::dangerous_accept_invalid_certs},
        {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
         &UpdaterSettings::dangerous_accept_invalid_hostnames},
    };
    for (const auto& entry : switches) {
        auto value = fields->or_default<bool>(entry.name, false, {entry.alias});
        if (!value) return fail(std::move(value).error());
        settings.*entry.flag = *value;
    }

    auto windows = fields->optional<WindowsSettings>("windows");
    if (!windows) return fail(std::move(windows).error());
    settings.windows = std::move(*windows);

    // Runs after every field has been decoded, so a malformed field is reported ahead of an
    // insecure endpoint. No switch is consulted: an http endpoint fails even with
    // dangerousInsecureTransportProtocol set to true.
    for (const auto& endpoint : settings.endpoints) {
        if (endpoint.scheme() != "https") return fail(std::string(insecure_endpoint_message));
    }
    return settings;
}

std::string settings_error_message(std::string_view detail) {
    return "Error deserializing 'plugins.updater' within your Shell configuration: " +
           std::string(detail);
}

Result<UpdaterSettings> load_updater_settings(const json::Value& section) {
    auto settings = UpdaterSettings::from_json(json::Node(section));
    if (!settings) return fail(settings_error_message(settings.error()));
    return settings;
}

}  // namespace orm::updater
