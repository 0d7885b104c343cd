// SPDX-License-Identifier: Apache-2.0
#pragma once
// Menu accelerators as pages write them: modifiers and a key joined by "+", in any case
// ("CmdOrCtrl+Shift+S", "alt+f5", "Ctrl++"). Menus only display them; nothing binds the keys.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orm {

// "invalid accelerator `{}`"
std::string invalid_accelerator_message(std::string_view accelerator);

enum class Modifier : unsigned { Control = 1, Shift = 2, Alt = 4, Super = 8 };

struct Accelerator {
    std::string text;        // as written, which is how it is answered back
    unsigned modifiers = 0;  // Modifier bits
    // The key is either one character, as written, or a key name as X spells it ("Return",
    // "Page_Up", "F5"); `key_name` is empty for a character.
    char32_t character = 0;
    std::string key_name;

    bool has(Modifier modifier) const { return (modifiers & static_cast<unsigned>(modifier)) != 0; }
};

// Fails with invalid_accelerator_message for an unknown modifier or an empty key. Whether a key
// name names a real key is for the display to say.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace orm
