// SPDX-License-Identifier: Apache-2.0
#pragma once
// A WebDriver session on the real program with helpers for what pages do: invoke commands and
// listen to events.

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/app_runner.hpp"
#include "tests/support/webdriver.hpp"

namespace orm::test {

class PageSession {
  public:
    // Starts the program under WebDriver with automation allowed; `extra` adds to the user's
    // environment and `args` is the program's command line.
    PageSession(const UserHome& user, const std::string& program, const Environment& extra = {},
                const std::vector<std::string>& args = {});

    WebDriver& driver() { return *driver_; }
    bool started() const { return started_; }
    const std::string& start_error() const { return start_error_; }

    // Navigates and waits until the page is loaded and has the bridge.
    bool open(const std::string& url);
    // {ok: value} or {err: value}. With `block_scheme` the scheme transport fails the way a
    // blocked fetch does, so the posted-message transport carries the call.
    nlohmann::json invoke(const std::string& cmd, const nlohmann::json& payload = nullptr,
                          bool block_scheme = false);
    // The page's own JSON.stringify of the answer, as {ok: text} or {err: text}: the text keeps
    // the order in which the page received each object's keys.
    nlohmann::json invoke_as_text(const std::string& cmd, const nlohmann::json& payload = nullptr);
    // Registers a page listener; its events collect in the page under event + " " + target JSON.
    bool listen(const std::string& event, const nlohmann::json& target);
    nlohmann::json received(const std::string& event, const nlohmann::json& target);
    // The program's process (the driver's only child).
    int program_pid();

  private:
    std::unique_ptr<WebDriver> driver_;
    bool started_ = false;
    std::string start_error_;
};

}  // namespace orm::test
