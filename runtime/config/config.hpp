// SPDX-License-Identifier: Apache-2.0
#pragma once
// The compiled-in configuration record: every setting of the program, fixed at build time.

#include <optional>
#include <string>
#include <vector>

#include "base/header_list.hpp"
#include "base/json_decode.hpp"
#include "runtime/config/window_config.hpp"

namespace orm {

// Values supplied per deployment at build time.
struct DeploymentSettings {
    std::string site_origin;       // e.g. "https://app.ormentaplan.de", no trailing slash
    std::string updater_endpoint;  // with {{target}} and {{current_version}} placeholders
    std::string updater_pubkey;    // base64 text of a minisign public key file; may be empty
};

struct IdentitySection {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_executable_name;
    std::optional<std::string> schema;
};

enum class BridgePattern { Brownfield };

struct ApplicationSection {
    std::vector<WindowConfig> windows;
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    // Off, or the list of directives the asset step must leave alone.
    std::optional<std::vector<std::string>> disable_asset_csp_modification;
    bool asset_protocol_enabled = false;
    std::vector<std::string> asset_protocol_scope;
    BridgePattern pattern = BridgePattern::Brownfield;
    std::optional<HeaderList> security_headers;
    bool with_global_page_api = false;
    bool gtk_application_id_enabled = false;
};

struct BuildSection {
    std::string frontend_dist =
        "../src";  // a folder, not a URL: the local base is shell://localhost
    std::optional<std::string> dev_url;
    bool remove_unused_commands = false;
};

struct BundleSection {
    std::vector<std::string> icons;
};

struct Configuration {
    IdentitySection identity;
    ApplicationSection app;
    BuildSection build;
    BundleSection bundle;
    json::Value plugins = json::Value::object();

    // The plugin's own section, JSON null when there is none.
    json::Value plugin_config(std::string_view name) const;
};

struct PackageInfo {
    std::string name;
    std::string version;  // Semantic Versioning 2.0.0 text
    std::string authors;
    std::string description;
    std::string crate_name;
};

Configuration make_configuration(const DeploymentSettings& deployment);
PackageInfo make_package_info();

}  // namespace orm
