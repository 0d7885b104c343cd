// SPDX-License-Identifier: Apache-2.0
#pragma once
// A small W3C WebDriver client that drives the real program through WebKitWebDriver.

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace orm::test {

struct WebDriverReply {
    long http_status = 0;
    nlohmann::json value;  // the "value" member
    bool ok() const { return http_status == 200; }
    std::string error() const {
        return value.is_object() && value.contains("error") ? value["error"].get<std::string>()
                                                            : "";
    }
};

class WebDriver {
  public:
    // Starts WebKitWebDriver; the program it launches inherits `env`.
    WebDriver(const Environment& env, const std::filesystem::path& output_dir);
    ~WebDriver();

    // Opens a session on `binary`; the reply says whether it started.
    WebDriverReply start_session(const std::string& binary,
                                 const std::vector<std::string>& args = {},
                                 std::chrono::seconds timeout = std::chrono::seconds(60));
    void end_session();
    bool has_session() const { return !session_.empty(); }

    WebDriverReply navigate(const std::string& url);
    WebDriverReply current_url();
    WebDriverReply title();
    // Clicks the first element matching the selector as a user would: real input events.
    WebDriverReply click(const std::string& css_selector);
    WebDriverReply execute(const std::string& script,
                           const nlohmann::json& args = nlohmann::json::array());
    // The script gets a callback as its last argument: `arguments[arguments.length - 1](value)`.
    WebDriverReply execute_async(const std::string& script,
                                 const nlohmann::json& args = nlohmann::json::array());
    WebDriverReply set_script_timeout(std::chrono::milliseconds timeout);
    // Waits until `script` (a sync script) returns true.
    bool wait_for_script(const std::string& script, std::chrono::milliseconds timeout);

    ChildProcess& driver_process() { return *driver_; }

  private:
    WebDriverReply request(const char* method, const std::string& path, const nlohmann::json* body,
                           std::chrono::seconds timeout = std::chrono::seconds(120));

    int port_ = 0;
    std::unique_ptr<ChildProcess> driver_;
    std::string session_;
};

}  // namespace orm::test
