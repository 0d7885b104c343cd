// SPDX-License-Identifier: Apache-2.0
#include "host/commands/core/accelerator.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orm {
namespace {

// Casting to plain unsigned lets the tables OR several modifiers into one mask and compare it with
// the parsed one.
constexpr unsigned ctrl = static_cast<unsigned>(Modifier::Control);
constexpr unsigned shift = static_cast<unsigned>(Modifier::Shift);
constexpr unsigned alt = static_cast<unsigned>(Modifier::Alt);
constexpr unsigned super = static_cast<unsigned>(Modifier::Super);

TEST(Accelerator, ReadsModifiersAndKeyInAnyCase) {
    // A row fills either character or key_name: a one-character key keeps its written case, while
    // a named key leaves character at 0.
    struct Case {
        std::string text;
        unsigned modifiers;
        char32_t character;
        std::string key_name;
    };
    // Aliases and repeats fold into one bit, so "Control+Command+Cmd+x" expects ctrl alone.
    const Case cases[] = {
        {"CmdOrCtrl+Shift+S", ctrl | shift, U'S', ""},
        {"commandorcontrol+o", ctrl, U'o', ""},
        {"Control+Command+Cmd+x", ctrl, U'x', ""},
        {"ALT+option+f5", alt, 0, "F5"},
        {"Super+Meta+Enter", super, 0, "Return"},
        {"Alt+Shift+Ctrl+Super+PAGEDOWN", alt | shift | ctrl | super, 0, "Page_Down"},
        {"Shift+esc", shift, 0, "Escape"},
        {"Print", 0, 0, "Print"},
        {"Ctrl+ä", ctrl, U'ä', ""},
        {"Ctrl+€", ctrl, U'€', ""},
        {"Ctrl+😀", ctrl, U'😀', ""},
        {"Ctrl+1", ctrl, U'1', ""},
        // A "+" key has to be written out, or as the last of two plus signs.
        {"Ctrl++", ctrl, 0, "plus"},
        {"+", 0, 0, "plus"},
        {"Shift+Plus", shift, 0, "plus"},
        {"Ctrl+Minus", ctrl, 0, "minus"},
        // Unknown key names are passed on as written, first letter raised, for GTK to judge.
        {"Ctrl+nosuchkey", ctrl, 0, "Nosuchkey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_accelerator(c.text);
        // ASSERT ends the test here, because the checks below dereference the result and need a
        // value.
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->text, c.text);
        EXPECT_EQ(parsed->modifiers, c.modifiers);
        EXPECT_EQ(parsed->character, c.character);
        EXPECT_EQ(parsed->key_name, c.key_name);
    }
}

TEST(Accelerator, RejectsUnknownModifiersAndMissingKeys) {
    // A modifier cannot stand last, so "K+Ctrl" fails. The final entry passes its length, 6,
    // because otherwise the string would stop at the NUL and merely repeat "Ctrl+".
    const std::string rejected[] = {
        "",
        "Ctrl+",
        "Ctrl+Hyper+K",
        "Ctrl++Shift",
        "+Ctrl",
        "Shift+Ctrl+",
        "++",
        "Ctrl+ +K",
        "K+Ctrl",
        std::string("Ctrl+\0", 6),
    };
    for (const auto& text : rejected) {
        SCOPED_TRACE(text);
        const auto parsed = parse_accelerator(text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), invalid_accelerator_message(text));
    }
    // The loop builds its expected text with the same helper, so only this literal pins the
    // wording.
    EXPECT_EQ(invalid_accelerator_message("Ctrl+"), "invalid accelerator `Ctrl+`");
}

}  // namespace
}  // namespace orm
