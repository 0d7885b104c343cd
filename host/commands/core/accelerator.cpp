// SPDX-License-Identifier: Apache-2.0
#include "host/commands/core/accelerator.hpp"

#include <optional>
#include <vector>

#include "base/enum_names.hpp"
#include "base/utf8.hpp"

namespace orm {

namespace {

// Parses an accelerator by splitting the text at each "+", reading every part but the last as a
// modifier and the last as the key. Modifiers are looked up here without regard to case and merged
// into a bit mask. The key is tried as a single character, then as an alias, and otherwise kept as
// a key name. A bad part fails the whole text with the same message, which quotes the input.
constexpr auto modifier_names = enum_names<Modifier>({{"ctrl", Modifier::Control},
                                                      {"control", Modifier::Control},
                                                      {"cmd", Modifier::Control},
                                                      {"command", Modifier::Control},
                                                      {"cmdorctrl", Modifier::Control},
                                                      {"commandorcontrol", Modifier::Control},
                                                      {"shift", Modifier::Shift},
                                                      {"alt", Modifier::Alt},
                                                      {"option", Modifier::Alt},
                                                      {"super", Modifier::Super},
                                                      {"meta", Modifier::Super}});

// Key names pages may write in any case, and the X names they stand for.
constexpr auto key_aliases = enum_names<std::string_view>({{"enter", "Return"},
                                                           {"return", "Return"},
                                                           {"space", "space"},
                                                           {"tab", "Tab"},
                                                           {"esc", "Escape"},
                                                           {"escape", "Escape"},
                                                           {"backspace", "BackSpace"},
                                                           {"delete", "Delete"},
                                                           {"insert", "Insert"},
                                                           {"home", "Home"},
                                                           {"end", "End"},
                                                           {"pageup", "Page_Up"},
                                                           {"pagedown", "Page_Down"},
                                                           {"up", "Up"},
                                                           {"down", "Down"},
                                                           {"left", "Left"},
                                                           {"right", "Right"},
                                                           {"plus", "plus"},
                                                           {"minus", "minus"}});

// Works on ASCII alone and ignores the locale, so bytes of a multi-byte UTF-8 character pass
// through unchanged.
char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The code point when `text` is exactly one well-formed UTF-8 character.
std::optional<char32_t> single_character(std::string_view text) {
    // The length must cover the whole text, so "s" gives a code point while "f5" gives nullopt and
    // goes on to the key-name lookup.
    const utf8::Character c = utf8::decode_first(text);
    if (c.length == 0 || c.length != text.size()) return std::nullopt;
    return c.code;
}

}  // namespace

std::string invalid_accelerator_message(std::string_view accelerator) {
    return "invalid accelerator `" + std::string(accelerator) + "`";
}

Result<Accelerator> parse_accelerator(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return fail(invalid_accelerator_message(text));
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The bound includes text.size() so that a trailing "+" still yields an empty last part:
    // "Ctrl+" splits into "Ctrl" and "", which is rejected below. Empty text gives one empty part
    // and is rejected the same way.
    while (start <= text.size()) {
        const std::size_t plus = text.find('+', start);
        if (plus == std::string_view::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    // "Ctrl++" ends in the plus key.
    if (parts.size() >= 2 && parts.back().empty() && parts[parts.size() - 2].empty()) {
        // "Ctrl++" splits into "Ctrl", "" and "". Dropping one empty part and renaming the other
        // leaves "Ctrl" and "plus". A lone "+" splits into two empty parts and so becomes the plus
        // key without modifiers.
        parts.pop_back();
        parts.back() = "plus";
    }
    if (parts.empty() || parts.back().empty()) return fail(invalid_accelerator_message(text));
    Accelerator accelerator;
    accelerator.text = std::string(text);
    // Stops before the last part, which is the key; a text with no "+" skips the loop and keeps
    // modifiers at 0.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto modifier = modifier_names.value_of_ignoring_case(parts[i]);
        if (!modifier) return fail(invalid_accelerator_message(text));
        // Or-ing makes repeats and synonyms harmless: "ctrl+cmd+shift+s" gives 1 | 1 | 2 = 3.
        accelerator.modifiers |= static_cast<unsigned>(*modifier);
    }
    const std::string_view key = parts.back();
    // The character keeps the case it was written in, so "Ctrl+S" stores 'S' and "Ctrl+s" stores
    // 's', with key_name left empty.
    if (const auto character = single_character(key)) {
        accelerator.character = *character;
        return accelerator;
    }
    if (const auto name = key_aliases.value_of_ignoring_case(key)) {
        accelerator.key_name = std::string(*name);
        return accelerator;
    }
    // Function keys and any other key name, as written but for the first letter ("f5", "Print").
    accelerator.key_name = std::string(key);
    // Indexing the first byte is valid because an empty key was rejected above. The rest keeps its
    // case: "print" becomes "Print", but "PRINT" stays as it is.
    accelerator.key_name[0] = ascii_upper(accelerator.key_name[0]);
    return accelerator;
}

}  // namespace orm
