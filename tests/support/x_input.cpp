// SPDX-License-Identifier: Apache-2.0
#include "tests/support/x_input.hpp"

#include <chrono>

namespace orm::test {

using namespace std::chrono_literals;

XInput::~XInput() {
    if (held_) run("mouseup 1");
}

bool XInput::run(const std::string& steps) {
    ChildProcess step({"sh", "-c", "xdotool " + steps}, current_environment(), user_.logs());
    return step.wait(30s) == 0;
}

bool XInput::drag(int x, int y, int to_x, int to_y) {
    const auto at = [](int px, int py) {
        return "mousemove " + std::to_string(px) + " " + std::to_string(py) + " sleep 0.05 ";
    };
    if (!run(at(x, y) + "mousedown 1")) return false;
    held_ = true;
    // Past the drag threshold first, then on to the target in steps, and a last wiggle there:
    // a drop counts only where the target has answered a motion.
    std::string steps = at(x + 4, y + 4) + at(x + 10, y + 10);
    constexpr int parts = 12;
    for (int i = 1; i <= parts; ++i)
        steps += at(x + (to_x - x) * i / parts, y + (to_y - y) * i / parts);
    steps += at(to_x + 2, to_y + 2) + at(to_x, to_y) + "sleep 0.3";
    if (!run(steps)) return false;
    held_ = !run("mouseup 1");
    return !held_;
}

}  // namespace orm::test
