#pragma once
// What a program shows assistive technology, read over AT-SPI as a screen reader would.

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

// The test session keeps programs off the accessibility bus; these variables let one on.
Environment accessibility_on();

// The accessible objects of the program with this process id, in tree order.
std::vector<Accessible> accessible_tree(const UserHome& user, int pid);

// Activates the showing push button of that name, as a screen reader would; true when found.
bool press_button(const UserHome& user, int pid, const std::string& name);

// True when an object with this role and name is showing.
bool shows(const std::vector<Accessible>& tree, const std::string& role, const std::string& name);

std::string describe(const std::vector<Accessible>& tree);

}  // namespace orm::test
