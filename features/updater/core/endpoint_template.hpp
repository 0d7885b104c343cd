// SPDX-License-Identifier: Apache-2.0
#pragma once
// Turning a configured endpoint into the request URL of one check.

#include <string>
#include <string_view>

namespace orm::updater {

// The running version as it goes into a URL: control bytes, "+", 0x7F and every byte from
// 0x80 up become %XX, so 1.0.0+build becomes 1.0.0%2Bbuild.
std::string encode_version_for_url(std::string_view version_text);

struct TemplateValues {
    std::string_view current_version;  // already encoded
    std::string_view target;
    std::string_view arch;
    std::string_view bundle_type;
};

// The endpoint's serialised text with both placeholder forms replaced: the escaped one a URL
// parser leaves in a path ("%7B%7Btarget%7D%7D") first, then the braced one it leaves in a query.
std::string fill_endpoint_template(std::string_view endpoint_href, const TemplateValues& values);

}  // namespace orm::updater
