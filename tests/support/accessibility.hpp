// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a program shows assistive technology, read over AT-SPI as a screen reader would, on an
// accessibility bus of the test's own.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/app_runner.hpp"

namespace orm::test {

struct Accessible {
    int depth = 0;
    std::string role;  // AT-SPI role name: "label", "info bar", "push button", ...
    std::string name;
    bool showing = false;
};

class AccessibilityBus {
  public:
    // Starts the bus and its registry; they end with this object.
    explicit AccessibilityBus(const UserHome& user);
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // For programs to be seen on this bus (the test session keeps them off any).
    Environment environment() const;
    // The accessible objects of the program with this process id, in tree order.
    std::vector<Accessible> tree(int pid) const;
    // Activates the showing push button of that name, as a screen reader would.
    bool press(int pid, const std::string& name) const;

  private:
    const UserHome& user_;
    std::string address_;
    std::unique_ptr<ChildProcess> daemon_, registry_;
};

// True when an object with this role and name is showing.
bool shows(const std::vector<Accessible>& tree, const std::string& role, const std::string& name);

std::string describe(const std::vector<Accessible>& tree);

}  // namespace orm::test
