// SPDX-License-Identifier: Apache-2.0
#include "host/commands/core/path_commands.hpp"

#include <vector>

#include "host/commands/core/path_rules.hpp"

namespace orm::json {
// Runs the path commands by matching the name, decoding the arguments that command needs and
// calling the matching path rule. This specialisation lets args.required read a BaseDirectory
// directly, with the range check of base_directory_from_json, and it has to be declared before
// that use. Commands whose rule can fail go through text_answer, which carries the error on; the
// others wrap their value as JSON straight away.
template <>
struct Decoder<paths::BaseDirectory> {
    static Result<paths::BaseDirectory> decode(const Node& node) {
        return paths::base_directory_from_json(node);
    }
};
}  // namespace orm::json

namespace orm::paths {

namespace {

using commands::CommandArgs;
using commands::CommandResult;

// Converts a text Result to a JSON one, moving the error or the string instead of copying it.
CommandResult text_answer(Result<std::string> text) {
    if (!text) return fail(std::move(text).error());
    return json::Value(std::move(*text));
}

}  // namespace

std::optional<CommandResult> run_path_command(const CommandArgs& args,
                                              const PathEnvironment& environment) {
    const std::string_view command = args.command();
    if (command == "resolve_directory") {
        ORM_TRY(auto directory, args.required<BaseDirectory>("directory"));
        ORM_TRY(auto path, args.optional<std::string>("path"));
        // The view borrows from path, which must stay alive until resolve_directory returns.
        const auto sub = path ? std::optional<std::string_view>(*path) : std::nullopt;
        return text_answer(resolve_directory(directory, sub, environment));
    }
    if (command == "resolve" || command == "join") {
        ORM_TRY(auto parts, args.required<std::vector<std::string>>("paths"));
        // join works from the parts alone, while resolve is also handed current_dir, a callback,
        // and can fail.
        if (command == "join") return json::Value(join(parts));
        return text_answer(resolve(parts, environment.current_dir));
    }
    if (command == "normalize" || command == "dirname" || command == "extname" ||
        command == "is_absolute") {
        ORM_TRY(auto path, args.required<std::string>("path"));
        if (command == "normalize") return json::Value(normalize(path));
        if (command == "dirname") return text_answer(dirname(path));
        if (command == "extname") return text_answer(extname(path));
        return json::Value(is_absolute(path));
    }
    if (command == "basename") {
        ORM_TRY(auto path, args.required<std::string>("path"));
        ORM_TRY(auto ext, args.optional<std::string>("ext"));
        const auto suffix = ext ? std::optional<std::string_view>(*ext) : std::nullopt;
        return text_answer(basename(path, suffix));
    }
    // Reached when no name matched; a known command with bad arguments has already returned its
    // error above.
    return std::nullopt;
}

}  // namespace orm::paths
