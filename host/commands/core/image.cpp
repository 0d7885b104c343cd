// SPDX-License-Identifier: Apache-2.0
#include "host/commands/core/image.hpp"

#include <string>

namespace orm {

using commands::CommandArgs;
using commands::CommandResult;

// Keeps RGBA images in the resource table given by the caller and hands out ids for them. The
// "new" command checks the pixels through from_rgba and adds the image; "size" and image_rgba look
// it up again by id, and the resources "close" command releases it. A missing argument or a failed
// lookup ends the command with an error, while an unknown command gives nullopt.
Result<std::shared_ptr<Image>> Image::from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height) {
    if (width == 0 || height == 0) {
        return fail("an image needs a width and a height above 0, got " + std::to_string(width) +
                    "x" + std::to_string(height));
    }
    // 64-bit arithmetic: 2^32 x 2^32 x 4 would overflow, but no such buffer can exist anyway.
    const std::uint64_t expected = std::uint64_t{width} * std::uint64_t{height} * 4;
    // Compares for exact equality, so both short and long buffers fail: a 2x3 image needs 2 * 3 *
    // 4 = 24 bytes.
    if (rgba.size() != expected) {
        return fail("a " + std::to_string(width) + "x" + std::to_string(height) +
                    " RGBA image needs " + std::to_string(expected) + " bytes, got " +
                    std::to_string(rgba.size()));
    }
    // The constructor is private, which std::make_shared could not call; this keeps from_rgba the
    // one place where sizes are checked.
    return std::shared_ptr<Image>(new Image(std::move(rgba), width, height));
}

Result<std::string> image_rgba(const CommandArgs& args, ResourceTable& table) {
    ORM_TRY(auto rid, args.required<ResourceId>("rid"));
    ORM_TRY(auto image, table.get<Image>(rid));
    const auto& rgba = image->rgba();
    // The string is a byte container here, built from iterators so that zero bytes do not end it.
    return std::string(rgba.begin(), rgba.end());
}

std::optional<CommandResult> run_image_command(const CommandArgs& args, ResourceTable& table) {
    const std::string_view command = args.command();
    if (command == "new") {
        ORM_TRY(auto rgba, args.required<std::vector<std::uint8_t>>("rgba"));
        ORM_TRY(auto width, args.required<std::uint32_t>("width"));
        ORM_TRY(auto height, args.required<std::uint32_t>("height"));
        // The pixel buffer is moved into the image, so rgba must not be used after this line.
        ORM_TRY(auto image, Image::from_rgba(std::move(rgba), width, height));
        ORM_TRY(auto rid, table.add(std::move(image)));
        return json::Value(rid);
    }
    if (command == "size") {
        ORM_TRY(auto rid, args.required<ResourceId>("rid"));
        ORM_TRY(auto image, table.get<Image>(rid));
        json::Value size = json::Value::object();
        size["width"] = image->width();
        size["height"] = image->height();
        return size;
    }
    // Fails before reading the arguments, so the page gets this message whatever it sent.
    if (command == "from_bytes") return fail(std::string(image_from_bytes_unsupported_message));
    if (command == "from_path") return fail(std::string(image_from_path_unsupported_message));
    return std::nullopt;
}

std::optional<CommandResult> run_resources_command(const CommandArgs& args, ResourceTable& table) {
    if (args.command() != "close") return std::nullopt;
    ORM_TRY(auto rid, args.required<ResourceId>("rid"));
    ORM_TRY_STATUS(table.close(rid));
    // A JSON null reports success; nullopt would mean that the command is unknown.
    return json::Value();
}

}  // namespace orm
