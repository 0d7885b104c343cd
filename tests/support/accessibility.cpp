#include "tests/support/accessibility.hpp"

#include <chrono>
#include <sstream>

#include "tests/support/temp_dir.hpp"

namespace orm::test {

using namespace std::chrono_literals;

namespace {

// The accessibility bus of this session, asked of the session bus: the address another
// session's launcher left on the X display's root window may be long gone.
std::string accessibility_bus() {
    TempDir logs;
    ChildProcess ask({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                      "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"},
                     current_environment(), logs.path());
    if (ask.wait(30s) != 0) return "";
    const std::string out = ask.stdout_text();
    const auto open = out.find('\'');
    const auto close = out.rfind('\'');
    if (open == std::string::npos || close <= open) return "";
    return out.substr(open + 1, close - open - 1);
}

}  // namespace

Environment accessibility_on() {
    Environment env{{"NO_AT_BRIDGE", "0"}, {"GTK_A11Y", "atk"}};
    if (auto bus = accessibility_bus(); !bus.empty()) env["AT_SPI_BUS_ADDRESS"] = bus;
    return env;
}

std::vector<Accessible> accessible_tree(const UserHome& user, int pid) {
    Environment env = current_environment();
    for (const auto& [key, value] : accessibility_on()) env[key] = value;
    ChildProcess dump({"/usr/bin/python3", std::string(ORMENTAPLAN_SUPPORT_DIR) + "/atspi_tree.py",
                       std::to_string(pid)},
                      env, user.logs());
    std::vector<Accessible> tree;
    if (dump.wait(30s) != 0) {
        tree.push_back({0, "error", dump.stderr_text(), false});
        return tree;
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
        tree.push_back(std::move(node));
    }
    return tree;
}

bool press_button(const UserHome& user, int pid, const std::string& name) {
    Environment env = current_environment();
    for (const auto& [key, value] : accessibility_on()) env[key] = value;
    ChildProcess press({"/usr/bin/python3", std::string(ORMENTAPLAN_SUPPORT_DIR) + "/atspi_tree.py",
                        "--press", name, std::to_string(pid)},
                       env, user.logs());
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
