// SPDX-License-Identifier: Apache-2.0
// Reads JSON lines {"input": ..., "base": ...} and writes one JSON line per input with the
// URL's getters, or {"failure": true}, so outside URL suites can be run against the parser.

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/base/url/url_cases.hpp"

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    int status = 0;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        const auto request = nlohmann::json::parse(
            orm::url_test::replace_lone_surrogate_escapes(line), nullptr, false);
        const auto input = request.is_object() ? request.find("input") : request.end();
        if (request.is_discarded() || input == request.end() || !input->is_string()) {
            // One answer line per request line keeps the caller's pairing intact.
            std::cout << R"({"error":"expected an object with a string \"input\""})" << '\n';
            status = 1;
            continue;
        }
        const auto answer = orm::url_test::describe(orm::url_test::parse_case(request));
        std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
    std::cout.flush();
    return status;
}
