// SPDX-License-Identifier: Apache-2.0
#pragma once
// The WPT URL cases and how a parse result is compared with one.

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/url/url.hpp"
#include "tests/base/url/json_text.hpp"

namespace orm::url_test {

inline constexpr std::array<std::string_view, 11> getters = {
    "href",     "origin", "protocol", "username", "password", "host",
    "hostname", "port",   "pathname", "search",   "hash"};

inline nlohmann::ordered_json describe(const Result<Url>& parsed) {
    nlohmann::ordered_json out;
    if (!parsed) {
        out["failure"] = true;
        return out;
    }
    const Url& url = parsed.value();
    out["href"] = url.href();
    out["origin"] = url.origin();
    out["protocol"] = url.protocol();
    out["username"] = url.username();
    out["password"] = url.password();
    out["host"] = url.host();
    out["hostname"] = url.hostname();
    out["port"] = url.port();
    out["pathname"] = url.pathname();
    out["search"] = url.search();
    out["hash"] = url.hash();
    return out;
}

// Parses a case the way `new URL(input, base)` does: a base that fails to parse fails the case.
inline Result<Url> parse_case(const nlohmann::json& testcase) {
    const auto input = testcase.at("input").get<std::string>();
    const auto base = testcase.find("base");
    if (base != testcase.end() && base->is_string()) {
        return Url::parse(input, base->get<std::string>());
    }
    return Url::parse(input);
}

// Empty when `actual` (a describe() object) satisfies the case, else what differs.
template <class Json>
std::string mismatch(const nlohmann::json& testcase, const Json& actual) {
    const bool expect_failure = testcase.value("failure", false);
    const bool failed = actual.is_object() && actual.contains("failure");
    if (expect_failure || failed) {
        if (expect_failure == failed) return {};
        return expect_failure ? "expected failure, got " + actual.dump()
                              : std::string("unexpected failure");
    }
    std::string out;
    for (std::string_view key : getters) {
        const std::string name(key);
        if (!testcase.contains(name)) continue;
        const auto want = testcase.at(name).template get<std::string>();
        const auto got = actual.contains(name) ? actual.at(name).template get<std::string>()
                                               : std::string("<missing>");
        if (want != got) {
            out += name + ": expected \"" + want + "\", got \"" + got + "\"; ";
        }
    }
    return out;
}

// Every test case of the file (comment strings skipped); the JSON text is made readable first.
inline std::vector<nlohmann::json> load_cases(const std::string& path) {
    const auto document =
        nlohmann::json::parse(replace_lone_surrogate_escapes(read_file(path)), nullptr, false);
    std::vector<nlohmann::json> cases;
    if (!document.is_array()) return cases;
    for (const auto& entry : document) {
        if (entry.is_object()) cases.push_back(entry);
    }
    return cases;
}

inline std::string case_name(const nlohmann::json& testcase) {
    std::string name = "input " + testcase.at("input").dump();
    const auto base = testcase.find("base");
    if (base != testcase.end() && !base->is_null()) name += " base " + base->dump();
    return name;
}

}  // namespace orm::url_test
