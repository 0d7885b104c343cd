// SPDX-License-Identifier: Apache-2.0
// The manual page says what the program prints: each notice the program writes to standard error,
// and each option its usage text offers, is in the page's source with the same words.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "base/platform/sandbox_probe.hpp"
#include "host/bridge/core/transport.hpp"
#include "host/webview/core/data_directory.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::test {
namespace {

// The page's source as a reader sees its words: font changes dropped, escaped hyphens plain.
std::string page_words() {
    std::string page =
        read_file(std::filesystem::path(ORMENTAPLAN_SOURCE_DIR) / "data/ormentaplan-desktop.1.in");
    std::string words;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page.compare(i, 2, "\\f") == 0 && i + 2 < page.size()) {
            i += 2;
        } else if (page.compare(i, 2, "\\-") == 0) {
            words += '-';
            ++i;
        } else {
            words += page[i];
        }
    }
    return words;
}

// A notice made with this in place of every value it names, so its fixed words can be looked for.
constexpr char hole = '\x1f';

std::vector<std::string> fixed_parts(const std::string& notice) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : notice) {
        if (c != hole) {
            part += c;
        } else if (!part.empty()) {
            parts.push_back(std::move(part));
            part.clear();
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

TEST(ManualPage, QuotesEveryNoticeTheProgramPrints) {
    const std::string value(1, hole);
    const std::vector<std::pair<const char*, std::string>> notices = {
        {"sandbox", sandbox::unconfined_warning(value)},
        {"read-only", read_only_notice(value)},
        {"second instance", second_instance_notice(value)},
        {"cookie repair", cookie_repair_notice(value, {value, 0})},
        {"cookie repair failed", cookie_repair_failed_notice(value, value)},
        {"invoke key", invoke_key_mismatch_line("")},
    };
    const auto words = page_words();
    for (const auto& [name, notice] : notices) {
        SCOPED_TRACE(name);
        for (auto part : fixed_parts(notice)) {
            // The count of cookies kept is a value as well.
            if (const auto zero = part.find(" 0 "); zero != std::string::npos) {
                EXPECT_NE(words.find(part.substr(0, zero + 1)), std::string::npos) << part;
                part = part.substr(zero + 2);
            }
            EXPECT_NE(words.find(part), std::string::npos) << part;
        }
    }
}

TEST(ManualPage, DescribesEveryOptionOfTheUsageText) {
    const auto words = page_words();
    const auto usage = help_text("ormentaplan-desktop");
    std::size_t options = 0;
    for (std::size_t at = usage.find("  --"); at != std::string::npos;
         at = usage.find("  --", at + 1)) {
        const auto option = usage.substr(at + 2, usage.find(' ', at + 2) - at - 2);
        ++options;
        EXPECT_NE(words.find(".B " + option + "\n"), std::string::npos) << option;
    }
    EXPECT_GE(options, 2u) << usage;
    EXPECT_NE(words.find(".RI [ LINK ]"), std::string::npos);
}

}  // namespace
}  // namespace orm::test
