// SPDX-License-Identifier: Apache-2.0
#pragma once
// The updater's settings: the object under "updater" in the configuration's plug-in section.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_decode.hpp"
#include "base/result.hpp"
#include "base/url/url.hpp"

namespace orm::updater {

// Another operating system's installer options: read so that a settings object holding them
// loads, and otherwise unused here.
struct WindowsSettings {
    enum class InstallMode { BasicUi, Quiet, Passive };
    std::vector<std::string> installer_args;
    InstallMode install_mode = InstallMode::Passive;

    static Result<WindowsSettings> from_json(const json::Node& node);
};

struct UpdaterSettings {
    std::vector<Url> endpoints;  // all https
    std::string pubkey;          // base64 text of a minisign public key file; may be empty
    // Accepted for compatibility and inert: endpoints must be https and certificates are
    // always verified.
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
    std::optional<WindowsSettings> windows;

    // Fails with the reader's or URL parser's message, or the https rule's.
    static Result<UpdaterSettings> from_json(const json::Node& node);
};

// "Error deserializing 'plugins.updater' within your Shell configuration: {detail}"
std::string settings_error_message(std::string_view detail);

// The plugin's set-up: reads the section, failing with the message above.
Result<UpdaterSettings> load_updater_settings(const json::Value& section);

}  // namespace orm::updater
