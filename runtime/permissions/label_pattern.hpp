// SPDX-License-Identifier: Apache-2.0
#pragma once
// Glob patterns over window and web-view labels: `*` any run, `?` one character, `[...]` a
// class (ranges `a-z`, negation with a leading `!` or `^`, a `]` first in the class is literal).
// Characters are Unicode code points of the UTF-8 text; there is no backslash escape (write
// `[*]` for a literal star).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace orm {

class LabelPattern {
  public:
    // Fails on an unclosed `[` so a mistyped pattern never grants by accident.
    static Result<LabelPattern> parse(std::string_view pattern);

    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

    friend bool operator==(const LabelPattern& a, const LabelPattern& b) {
        return a.text_ == b.text_;
    }

  private:
    struct Token {
        enum class Kind { Literal, AnyOne, AnyRun, Class };
        Kind kind = Kind::Literal;
        char32_t literal = 0;
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;

        bool matches(char32_t c) const;
    };

    std::string text_;
    std::vector<Token> tokens_;
};

// One-off match; a malformed pattern matches nothing.
bool glob_matches(std::string_view pattern, std::string_view label);

}  // namespace orm
