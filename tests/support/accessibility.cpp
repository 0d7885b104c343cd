// SPDX-License-Identifier: Apache-2.0
#include "tests/support/accessibility.hpp"

#include <chrono>
#include <sstream>
#include <utility>

#include "tests/support/dbus_daemon.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::test {

using namespace std::chrono_literals;

namespace {

const std::string reader = std::string(ORMENTAPLAN_SUPPORT_DIR) + "/atspi_tree.py";

}  // namespace

AccessibilityBus::AccessibilityBus(const UserHome& user) : user_(user) {
    auto daemon =
        start_dbus_daemon(user, "--config-file=/usr/share/defaults/at-spi2/accessibility.conf",
                          current_environment(), "a11y-bus-address");
    daemon_ = std::move(daemon.process);
    address_ = std::move(daemon.address);
    Environment env = current_environment();
    for (const auto& [key, value] : environment()) env[key] = value;
    registry_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/libexec/at-spi2-registryd"}, env, user.logs());
    // The registry is ready once it answers for the desktop.
    wait_until([&] { return tree(-1).empty() || !registry_->running(); }, 10s);
}

Environment AccessibilityBus::environment() const {
    return {{"NO_AT_BRIDGE", "0"}, {"GTK_A11Y", "atk"}, {"AT_SPI_BUS_ADDRESS", address_}};
}

std::vector<Accessible> AccessibilityBus::tree(int pid) const {
    Environment env = current_environment();
    for (const auto& [key, value] : environment()) env[key] = value;
    ChildProcess dump({"/usr/bin/python3", reader, std::to_string(pid)}, env, user_.logs());
    std::vector<Accessible> nodes;
    if (dump.wait(30s) != 0) {
        nodes.push_back({0, "error", dump.stderr_text(), false});
        return nodes;
    }
    std::istringstream lines(dump.stdout_text());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Accessible node;
        std::string depth, showing;
        if (!std::getline(fields, depth, '\t') || !std::getline(fields, node.role, '\t') ||
            !std::getline(fields, node.name, '\t') || !std::getline(fields, showing))
            continue;
        node.depth = std::stoi(depth);
        node.showing = showing == "1";
        nodes.push_back(std::move(node));
    }
    return nodes;
}

bool AccessibilityBus::press(int pid, const std::string& name) const {
    Environment env = current_environment();
    for (const auto& [key, value] : environment()) env[key] = value;
    ChildProcess press({"/usr/bin/python3", reader, "--press", name, std::to_string(pid)}, env,
                       user_.logs());
    return press.wait(30s) == 0;
}

bool shows(const std::vector<Accessible>& tree, const std::string& role, const std::string& name) {
    for (const auto& node : tree) {
        if (node.showing && node.role == role && node.name == name) return true;
    }
    return false;
}

std::string describe(const std::vector<Accessible>& tree) {
    std::string text;
    for (const auto& node : tree) {
        if (node.role == "filler" || node.role == "panel") continue;
        text += std::string(static_cast<std::size_t>(node.depth), ' ') + node.role + " '" +
                node.name + "'" + (node.showing ? "" : " (hidden)") + "\n";
    }
    return text;
}

}  // namespace orm::test
