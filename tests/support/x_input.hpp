// SPDX-License-Identifier: Apache-2.0
#pragma once
// Real X input through the XTEST extension (xdotool), as a user's mouse and keyboard give it.

#include <string>

#include "tests/support/app_runner.hpp"

namespace orm::test {

class XInput {
  public:
    explicit XInput(const UserHome& user) : user_(user) {}
    // Releases a button still held, so a failed test leaves no drag behind.
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // Runs `xdotool <steps>` and waits for it; true when it succeeded.
    bool run(const std::string& steps);
    // Presses at (x, y) on the screen, moves to (to_x, to_y) in small steps so each reaches the
    // drag's target before the next, and releases there.
    bool drag(int x, int y, int to_x, int to_y);
    bool key(const std::string& keys) { return run("key --clearmodifiers " + keys); }

  private:
    const UserHome& user_;
    bool held_ = false;
};

}  // namespace orm::test
