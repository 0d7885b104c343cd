// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/endpoint_template.hpp"

#include <array>
#include <utility>

namespace orm::updater {

namespace {

// Builds a check's URL by plain text substitution: replace_all rewrites one placeholder, and
// fill_endpoint_template runs it for each row of its table in order. Values go in as given, so the
// version has to pass through encode_version_for_url beforehand.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        // The search goes on in the source text behind the match, so inserted text is not scanned
        // again in this pass.
        start = at + from.size();
    }
    if (start == 0) return;
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

}  // namespace

std::string encode_version_for_url(std::string_view version_text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : version_text) {
        // Plain char may be signed; the unsigned form keeps bytes from 0x80 up above the 0x7F test
        // and both table indexes within 0 to 15.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x1F || byte == '+' || byte >= 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string fill_endpoint_template(std::string_view endpoint_href, const TemplateValues& values) {
    const std::array<std::pair<std::string_view, std::string_view>, 8> replacements{{
        {"%7B%7Bcurrent_version%7D%7D", values.current_version},
        {"%7B%7Btarget%7D%7D", values.target},
        {"%7B%7Barch%7D%7D", values.arch},
        {"%7B%7Bbundle_type%7D%7D", values.bundle_type},
        {"{{current_version}}", values.current_version},
        {"{{target}}", values.target},
        {"{{arch}}", values.arch},
        {"{{bundle_type}}", values.bundle_type},
    }};
    std::string text(endpoint_href);
    for (const auto& [from, to] : replacements) replace_all(text, from, to);
    return text;
}

}  // namespace orm::updater
