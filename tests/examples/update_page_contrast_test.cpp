// SPDX-License-Identifier: Apache-2.0
// The example update page's text, buttons and focus ring stand out from what is behind them, in
// the light and the dark scheme, as measured from the colours of its own style sheet.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/css_contrast.hpp"

namespace orm::test {
namespace {

// Reads the page from the source tree when the test runs, so the colours measured are the ones the
// example really has. A file that cannot be opened gives an empty string, which the test stops on
// before it builds a style sheet from it.
std::string update_page() {
    std::ifstream in(std::string(ORMENTAPLAN_SOURCE_DIR) + "/examples/update-frontend/update.html");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes what follows the last space as the colour, so a shorthand like "2px solid #123456" gives
// "#123456". Without a space, rfind returns npos and npos + 1 wraps to 0, which keeps the whole
// value. The colour must therefore come last and hold no space. An unreadable one fails the test,
// yet the remaining pairs are still measured.
Rgba colour(const StyleSheet& css, bool dark, const char* selector, const char* property) {
    const std::string value = css.value(dark, selector, property);
    const auto parsed = parse_colour(value.substr(value.rfind(' ') + 1));
    EXPECT_TRUE(parsed) << selector << " " << property << ": \"" << value << "\"";
    return parsed.value_or(Rgba{});
}

TEST(UpdatePage, MeetsTheContrastMinimumInBothSchemes) {
    const std::string page = update_page();
    ASSERT_FALSE(page.empty());
    const StyleSheet css(page);
    struct Pair {
        const char* what;
        const char* fg;
        const char* fg_property;
        const char* bg;
        double minimum;
    };
    const Pair pairs[] = {
        {"text", "body", "color", "body", 4.5},
        {"notes", "body", "color", "#notes", 4.5},
        {"button", "button", "color", "button", 4.5},
        {"primary button", "button.primary", "color", "button.primary", 4.5},
        {"focus ring", "button:focus-visible", "outline-color", "body", 3.0},
    };
    for (const bool dark : {false, true}) {
        const Rgba page_background = colour(css, dark, "body", "background");
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(std::string(pair.what) + (dark ? ", dark" : ", light"));
            // Both colours may be translucent: the background is laid over the page's first, and
            // the foreground over that result.
            const Rgba behind = over(colour(css, dark, pair.bg, "background"), page_background);
            std::string property = pair.fg_property;
            // The ring's colour may stand in the outline shorthand instead of a property of its
            // own.
            if (property == "outline-color" && css.value(dark, pair.fg, property).empty())
                property = "outline";
            const Rgba seen = over(colour(css, dark, pair.fg, property.c_str()), behind);
            EXPECT_GE(contrast(seen, behind), pair.minimum);
        }
    }
}

}  // namespace
}  // namespace orm::test
