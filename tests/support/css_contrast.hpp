// SPDX-License-Identifier: Apache-2.0
#pragma once
// Reads the colours a page's own style sheet gives its elements, in its light and its dark
// scheme, and measures their contrast the way WCAG 2.1 defines it.

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orm::test {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;  // 0..255, alpha 0..1
};

// #rgb, #rrggbb, rgb() and rgba(); anything else is nothing.
inline std::optional<Rgba> parse_colour(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text == "white") return Rgba{255, 255, 255, 1};
    if (text.starts_with('#') && (text.size() == 4 || text.size() == 7)) {
        const std::string hex(text.substr(1));
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return {};
        const auto v = std::stoul(hex, nullptr, 16);
        if (hex.size() == 3) {
            return Rgba{double(((v >> 8) & 0xf) * 17), double(((v >> 4) & 0xf) * 17),
                        double((v & 0xf) * 17), 1};
        }
        return Rgba{double((v >> 16) & 0xff), double((v >> 8) & 0xff), double(v & 0xff), 1};
    }
    const auto open = text.find('(');
    if ((text.starts_with("rgb(") || text.starts_with("rgba(")) && text.back() == ')') {
        std::string inner(text.substr(open + 1, text.size() - open - 2));
        double parts[4] = {0, 0, 0, 1};
        int n = 0;
        std::size_t at = 0;
        while (n < 4 && at <= inner.size()) {
            const auto comma = inner.find(',', at);
            parts[n++] = std::stod(inner.substr(at, comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        if (n < 3) return {};
        return Rgba{parts[0], parts[1], parts[2], parts[3]};
    }
    return {};
}

// `top` with its alpha (times `opacity`) painted over the opaque `bottom`.
inline Rgba over(Rgba top, Rgba bottom, double opacity = 1) {
    const double a = top.a * opacity;
    return {top.r * a + bottom.r * (1 - a), top.g * a + bottom.g * (1 - a),
            top.b * a + bottom.b * (1 - a), 1};
}

inline double relative_luminance(Rgba c) {
    const auto channel = [](double v) {
        v /= 255;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

inline double contrast(Rgba a, Rgba b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The declarations of a style sheet by selector text, as written, for the page's light scheme
// and for its dark one (the light rules overridden by those inside a
// "@media (prefers-color-scheme: dark)" block).
class StyleSheet {
  public:
    // Reads the first <style> element of `page`.
    explicit StyleSheet(std::string_view page) {
        const auto start = page.find("<style>");
        const auto end = page.find("</style>");
        if (start == std::string_view::npos || end == std::string_view::npos) return;
        read(page.substr(start + 7, end - start - 7), light_, dark_);
    }

    // The value of `property` for the rule whose selector text is `selector`, or empty.
    std::string value(bool dark, const std::string& selector, const std::string& property) const {
        if (dark) {
            if (auto v = find(dark_, selector, property)) return *v;
        }
        return find(light_, selector, property).value_or("");
    }

  private:
    using Rules = std::map<std::string, std::map<std::string, std::string>>;

    static std::optional<std::string> find(const Rules& rules, const std::string& selector,
                                           const std::string& property) {
        const auto rule = rules.find(selector);
        if (rule == rules.end()) return {};
        const auto value = rule->second.find(property);
        if (value == rule->second.end()) return {};
        return value->second;
    }

    static std::string trim(std::string_view s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
            s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
        std::string out;
        bool space = false;
        for (const char c : s) {
            if (std::isspace(static_cast<unsigned char>(c))) {
                space = true;
                continue;
            }
            if (space) out += ' ';
            space = false;
            out += c;
        }
        return out;
    }

    static void read(std::string_view css, Rules& light, Rules& dark) {
        std::size_t at = 0;
        while (at < css.size()) {
            const auto open = css.find('{', at);
            if (open == std::string_view::npos) break;
            const std::string selector = trim(css.substr(at, open - at));
            if (selector.starts_with("@")) {
                // A block of rules: its end is the brace that balances this one.
                int depth = 1;
                std::size_t close = open + 1;
                while (close < css.size() && depth > 0) {
                    if (css[close] == '{') ++depth;
                    if (css[close] == '}') --depth;
                    ++close;
                }
                if (selector == "@media (prefers-color-scheme: dark)") {
                    Rules ignored;
                    read(css.substr(open + 1, close - open - 2), dark, ignored);
                }
                at = close;
                continue;
            }
            const auto close = css.find('}', open);
            if (close == std::string_view::npos) break;
            auto& declarations = light[selector];
            std::string_view body = css.substr(open + 1, close - open - 1);
            while (!body.empty()) {
                const auto semicolon = body.find(';');
                const std::string_view declaration = body.substr(0, semicolon);
                const auto colon = declaration.find(':');
                if (colon != std::string_view::npos) {
                    declarations[trim(declaration.substr(0, colon))] =
                        trim(declaration.substr(colon + 1));
                }
                if (semicolon == std::string_view::npos) break;
                body.remove_prefix(semicolon + 1);
            }
            at = close + 1;
        }
    }

    Rules light_, dark_;
};

}  // namespace orm::test
