/*
 * Builds the two texts a page sees when a keyed argument is absent or fails to decode; `listen`
 * without `event` gives "command listen missing required key event".
 */
#include "host/commands/command_args.hpp"

namespace orm::commands {

std::string missing_key_message(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_message(std::string_view key, std::string_view command,
                                 std::string_view reason) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += reason;
    return out;
}

}  // namespace orm::commands
