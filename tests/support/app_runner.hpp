#pragma once
// Starts a build of the program the way a user's session would: a private home, XDG folders
// and temp folder for each test, on the test's X display and session bus.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

// Path of a program built in this tree, e.g. "app/ormentaplan-desktop".
std::string built_program(const std::string& relative);

std::unique_ptr<ChildProcess> start_program(const UserHome& user, const std::string& binary,
                                            const std::vector<std::string>& args = {},
                                            Environment env = {});

}  // namespace orm::test
