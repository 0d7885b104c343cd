// SPDX-License-Identifier: Apache-2.0
#include "runtime/context/build_context.hpp"

namespace orm {

// Builds the one context object from the caller's inputs and returns it through a pointer to
// const, so holders share it without changing it. An icon of the wrong size or a failed permission
// table ends in an error, and the half-filled context is dropped.
Result<std::shared_ptr<const BuildContext>> BuildContext::create(const BuildInputs& inputs) {
    constexpr std::uint32_t icon_side = 32;
    // 32 * 32 pixels at 4 bytes each makes 4096 bytes exactly.
    if (inputs.window_icon_rgba.size() != icon_side * icon_side * 4) {
        return fail("the default window icon must be 32 x 32 RGBA");
    }
    auto context = std::make_shared<BuildContext>();
    context->config = make_configuration(inputs.deployment);
    context->package = make_package_info();
    context->default_window_icon = {
        std::string(reinterpret_cast<const char*>(inputs.window_icon_rgba.data()),
                    inputs.window_icon_rgba.size()),
        icon_side, icon_side};
    context->assets = AssetStore(inputs.assets);
    // Read from the configuration, so this must follow make_configuration.
    context->pattern = context->config.app.pattern;
    auto permissions = this_build_permission_table();
    if (!permissions) return fail("permission table: " + permissions.error());
    context->permissions = std::move(*permissions);
    return std::shared_ptr<const BuildContext>(std::move(context));
}

}  // namespace orm
