// SPDX-License-Identifier: Apache-2.0
#pragma once
// Everything compiled into the program, produced once at start-up and read-only afterwards.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "runtime/assets/asset_store.hpp"
#include "runtime/config/config.hpp"
#include "runtime/permissions/permission_table.hpp"

namespace orm {

struct RgbaImage {
    std::string rgba;  // 8-bit RGBA rows, no padding
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct BuildInputs {
    DeploymentSettings deployment;
    std::span<const EmbeddedAsset> assets;
    std::span<const unsigned char> window_icon_rgba;  // 32 x 32
    // Test builds only: the invoke key to use instead of a random one.
    std::optional<std::string> invoke_key;
};

struct BuildContext {
    Configuration config;
    PackageInfo package;
    RgbaImage default_window_icon;
    AssetStore assets;
    BridgePattern pattern = BridgePattern::Brownfield;
    std::shared_ptr<const PermissionTable> permissions;

    static Result<std::shared_ptr<const BuildContext>> create(const BuildInputs& inputs);
};

}  // namespace orm
