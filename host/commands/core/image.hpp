// SPDX-License-Identifier: Apache-2.0
#pragma once
// Images held for pages: 8-bit RGBA pixels with their size, and the image family's commands.
// No image decoder is built in, so images come only from raw RGBA.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/plugin/command_args.hpp"
#include "runtime/plugin/resource_table.hpp"

namespace orm {

class Image : public Resource {
  public:
    // Fails unless both sides are non-zero and `rgba` holds exactly width * height * 4 bytes.
    static Result<std::shared_ptr<Image>> from_rgba(std::vector<std::uint8_t> rgba,
                                                    std::uint32_t width, std::uint32_t height);

    const std::vector<std::uint8_t>& rgba() const { return rgba_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

  private:
    Image(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
        : rgba_(std::move(rgba)), width_(width), height_(height) {}

    std::vector<std::uint8_t> rgba_;
    std::uint32_t width_;
    std::uint32_t height_;
};

inline constexpr std::string_view image_from_bytes_unsupported_message =
    "from_bytes is not available: this build has no PNG or ICO image decoder";
inline constexpr std::string_view image_from_path_unsupported_message =
    "from_path is not available: this build has no PNG or ICO image decoder";

// The command of `args`: `new` (resource id), `size` ({width, height}), and
// `from_bytes`/`from_path`, which always fail; nullopt for any other command. Images live in
// `table`, the calling web view's.
std::optional<commands::CommandResult> run_image_command(const commands::CommandArgs& args,
                                                         ResourceTable& table);

// `rgba`: the image's pixels, answered to the page as raw bytes.
Result<std::string> image_rgba(const commands::CommandArgs& args, ResourceTable& table);

// `close`: releases the object held under `rid`; nullopt for any other command.
std::optional<commands::CommandResult> run_resources_command(const commands::CommandArgs& args,
                                                             ResourceTable& table);

}  // namespace orm
