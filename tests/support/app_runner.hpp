// SPDX-License-Identifier: Apache-2.0
#pragma once
// Starts a build of the program the way a user's session would: a private home, XDG folders
// and temp folder for each test, on the test's X display and session bus.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/http_server.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::test {

struct UserHome {
    TempDir root;
    std::filesystem::path home() const { return root.path() / "home"; }
    std::filesystem::path data_home() const { return root.path() / "data"; }
    std::filesystem::path config_home() const { return root.path() / "config"; }
    std::filesystem::path cache_home() const { return root.path() / "cache"; }
    std::filesystem::path tmp() const { return root.path() / "tmp"; }
    std::filesystem::path logs() const { return root.path() / "logs"; }
    UserHome();
    Environment environment() const;  // the test's environment with these folders
};

// Test builds of the program take their hosted site's origin and their update endpoint from
// these variables, so each test serves its site on a free port of its own.
inline constexpr const char* site_origin_variable = "ORMENTAPLAN_TEST_SITE_ORIGIN";
inline constexpr const char* updater_endpoint_variable = "ORMENTAPLAN_TEST_UPDATER_ENDPOINT";

// Programs started afterwards with a UserHome::environment() use this site origin, or this
// update endpoint template ({{target}}, {{current_version}}); empty removes the setting.
void use_site_origin(const std::string& origin);
void use_updater_endpoint(const std::string& endpoint);

// The test's hosted site: a loopback server on a free port, named to programs started afterwards.
std::unique_ptr<HttpServer> serve_site();

// Path of a program built in this tree, e.g. "app/ormentaplan-desktop".
std::string built_program(const std::string& relative);

std::unique_ptr<ChildProcess> start_program(const UserHome& user, const std::string& binary,
                                            const std::vector<std::string>& args = {},
                                            Environment env = {});

}  // namespace orm::test
