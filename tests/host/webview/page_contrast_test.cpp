// SPDX-License-Identifier: Apache-2.0
// Our pages' text and focus ring stand out from what is behind them, in the light and in the dark
// scheme, as measured from the colours of their own style sheet.

#include <gtest/gtest.h>

#include "host/webview/core/crash_recovery.hpp"
#include "host/webview/core/offline_page.hpp"
#include "tests/support/css_contrast.hpp"

namespace orm {
namespace {

using test::contrast;
using test::over;
using test::parse_colour;
using test::Rgba;
using test::StyleSheet;

// One thing to read: text (or a ring) of `fg`'s `fg_property`, faded by `opacity_rule`'s
// opacity, on `bg`'s background, which lies on the page's background.
struct Pair {
    const char* what;
    const char* fg;
    const char* fg_property;
    const char* opacity_rule;  // nullptr: fully opaque
    const char* bg;            // nullptr: the page's background
    double minimum;
};

Rgba colour_of(const StyleSheet& css, bool dark, const char* selector, const char* property) {
    std::string value = css.value(dark, selector, property);
    if (value.empty() && std::string_view(property) == "outline-color") {
        const std::string shorthand = css.value(dark, selector, "outline");
        value = shorthand.substr(shorthand.rfind(' ') + 1);
    }
    const auto colour = parse_colour(value);
    EXPECT_TRUE(colour) << selector << " " << property << ": \"" << value << "\"";
    return colour.value_or(Rgba{});
}

void check(const std::string& page, std::initializer_list<Pair> pairs) {
    const StyleSheet css(page);
    for (const bool dark : {false, true}) {
        const Rgba page_background = colour_of(css, dark, "body", "background");
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(std::string(pair.what) + (dark ? ", dark" : ", light"));
            const Rgba behind =
                pair.bg ? over(colour_of(css, dark, pair.bg, "background"), page_background)
                        : page_background;
            double opacity = 1;
            if (pair.opacity_rule) {
                opacity = std::stod(css.value(dark, pair.opacity_rule, "opacity"));
            }
            const Rgba seen =
                over(colour_of(css, dark, pair.fg, pair.fg_property), behind, opacity);
            EXPECT_GE(contrast(seen, behind), pair.minimum);
        }
    }
}

TEST(PageContrast, OurNoticePagesMeetTheContrastMinimum) {
    const auto hover = "button:hover, button:focus-visible";
    const std::initializer_list<Pair> pairs = {
        {"heading and text", "body", "color", nullptr, nullptr, 4.5},
        {"paragraphs and the status line", "body", "color", "p", nullptr, 4.5},
        {"small print", "body", "color", ".reason", nullptr, 4.5},
        {"button", "button", "color", nullptr, "button", 4.5},
        {"button under the pointer or focused", "button", "color", nullptr, hover, 4.5},
        {"focus ring", "button:focus-visible", "outline-color", nullptr, nullptr, 3.0},
    };
    for (const std::string& page : {offline_page_html(UnreachableReason::TimedOut, "detail"),
                                    certificate_page_html("x"), crash_page_html()}) {
        check(page, pairs);
    }
    // The dark scheme is a scheme of its own, not the light one left in place.
    const StyleSheet css(crash_page_html());
    EXPECT_NE(css.value(true, "body", "background"), css.value(false, "body", "background"));
    EXPECT_EQ(css.value(true, "body", "background"), page_dark_background);
    EXPECT_EQ(css.value(false, "body", "background"), page_background);
}

TEST(PageContrast, TheMeasureIsWcags) {
    // The failures the pages had: light text on the old button, faded small print.
    const auto old_button = contrast(*parse_colour("#f7f2eb"), *parse_colour("#b87a1a"));
    EXPECT_NEAR(old_button, 3.23, 0.01);
    const Rgba paper = *parse_colour("#f7f2eb");
    EXPECT_NEAR(contrast(over(*parse_colour("#2e1f0a"), paper, 0.5), paper), 3.11, 0.01);
    EXPECT_NEAR(contrast(*parse_colour("#000"), *parse_colour("white")), 21.0, 1e-9);
    const Rgba faded = over(*parse_colour("rgba(0, 0, 0, 0.5)"), *parse_colour("#fff"));
    EXPECT_NEAR(faded.r, 127.5, 1e-9);
}

}  // namespace
}  // namespace orm
