// SPDX-License-Identifier: Apache-2.0
// The real program as a screen reader sees it: the accessible tree of its window read over a
// private accessibility bus, with the keyboard driven by real X input.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/webview/core/offline_page.hpp"
#include "tests/support/app_runner.hpp"
#include "tests/support/dbus_daemon.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_ca.hpp"
#include "tests/support/x11.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");
const std::string tree_script = std::string(ORMENTAPLAN_SOURCE_DIR) + "/tests/e2e/atspi_tree.py";

// A session bus of the test's own with the accessibility bus on it, as a desktop session has.
// Neither knows the X display: a launcher that finds one leaves the bus's address on the screen,
// where the programs of later tests would look for it after it is gone.
class AccessibilitySession {
  public:
    explicit AccessibilitySession(const UserHome& user) : user_(user) {
        Environment env = current_environment();
        env.erase("DISPLAY");
        auto daemon = start_dbus_daemon(user, "--session", env, "a11y-session-bus");
        bus_ = std::move(daemon.process);
        address_ = std::move(daemon.address);
        env["DBUS_SESSION_BUS_ADDRESS"] = address_;
        launcher_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
            env, user.logs());
        // A program that asks before the launcher is there would have the bus start another.
        wait_until(
            [&] {
                ChildProcess ask({"dbus-send", "--session", "--print-reply",
                                  "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"},
                                 env, user.logs());
                return ask.wait(5s) == 0 &&
                       ask.stdout_text().find("boolean true") != std::string::npos;
            },
            10s);
        // Named outright: another test's program may have left another bus's address on the
        // shared X server, which the toolkit and the engine would otherwise take first.
        ChildProcess ask({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                          "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                         env, user.logs());
        if (ask.wait(5s) == 0) {
            const std::string reply = ask.stdout_text();
            const auto open = reply.find("string \"");
            const auto close = reply.rfind('"');
            if (open != std::string::npos && close > open + 8)
                accessibility_address_ = reply.substr(open + 8, close - open - 8);
        }
    }

    // The user's environment for a program that talks to this bus, with the bridge on.
    Environment environment() const {
        Environment env = user_.environment();
        env["DBUS_SESSION_BUS_ADDRESS"] = address_;
        if (!accessibility_address_.empty()) env["AT_SPI_BUS_ADDRESS"] = accessibility_address_;
        env.erase("NO_AT_BRIDGE");
        env.erase("GTK_A11Y");
        return env;
    }

    // The accessible tree of the application with this process id; empty until it is there.
    nlohmann::json tree(int pid) const {
        ChildProcess reader({"/usr/bin/python3", tree_script, std::to_string(pid)}, environment(),
                            user_.logs());
        if (reader.wait(20s) != 0) return nlohmann::json::array();
        const auto parsed = nlohmann::json::parse(reader.stdout_text(), nullptr, false);
        return parsed.is_array() ? parsed : nlohmann::json::array();
    }

  private:
    const UserHome& user_;
    std::unique_ptr<ChildProcess> bus_;
    std::string address_;
    std::unique_ptr<ChildProcess> launcher_;
    std::string accessibility_address_;
};

// A string member of a node's attributes, or empty.
std::string attribute(const nlohmann::json& node, const char* key) {
    const auto& attributes = node.at("attributes");
    const auto it = attributes.find(key);
    return it != attributes.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The tree as a screen reader's outline, for failure messages.
std::string outline(const nlohmann::json& tree) {
    std::string out;
    for (const auto& node : tree) {
        out += std::string(2 * node.at("depth").get<std::size_t>(), ' ');
        out += node.at("role").get<std::string>() + " \"" + node.at("name").get<std::string>() +
               "\" " + node.at("states").dump() + "\n";
    }
    return out;
}

bool has_state(const nlohmann::json& node, const std::string& state) {
    const auto& states = node.at("states");
    return std::find(states.begin(), states.end(), state) != states.end();
}

// The first node of `tree` with this role and name, or null.
nlohmann::json find(const nlohmann::json& tree, const std::string& role,
                    const std::string& name = {}) {
    for (const auto& node : tree) {
        if (node.at("role") == role && (name.empty() || node.at("name") == name)) return node;
    }
    return nullptr;
}

nlohmann::json find_by_id(const nlohmann::json& tree, const std::string& id) {
    for (const auto& node : tree) {
        if (attribute(node, "id") == id) return node;
    }
    return nullptr;
}

void press(const UserHome& user, unsigned long window, const std::string& key) {
    ChildProcess xdotool({"xdotool", "windowfocus", "--sync", std::to_string(window), "key", key},
                         current_environment(), user.logs());
    ASSERT_EQ(xdotool.wait(10s), 0) << xdotool.stderr_text();
}

TEST(AccessibleOfflinePage, KeepsFocusAcrossRetriesAndAnnouncesEachAttempt) {
    UserHome user;
    AccessibilitySession a11y(user);
    X11Client x11;
    const int port = free_port();
    use_site_origin("http://127.0.0.1:" + std::to_string(port));
    Environment env = a11y.environment();
    env["ORMENTAPLAN_TEST_FIRST_RETRY_MS"] = "400";
    auto app = start_program(user, program, {}, env);

    nlohmann::json tree;
    ASSERT_TRUE(wait_until(
        [&] {
            tree = a11y.tree(app->pid());
            return !find(tree, "heading", std::string(offline_page_heading)).is_null();
        },
        60s))
        << outline(tree) << app->stderr_text();

    // Our page, as the window shows it: German names and the roles of what they are.
    EXPECT_FALSE(find(tree, "frame", "Ormentaplan").is_null()) << outline(tree);
    const auto document = find(tree, "document web", "Ormentaplan");
    ASSERT_FALSE(document.is_null()) << outline(tree);
    const auto retry = find(tree, "push button", std::string(notice_page_retry_label));
    ASSERT_FALSE(retry.is_null()) << outline(tree);
    EXPECT_EQ(retry.at("locale"), "de");
    const auto status = find_by_id(tree, "status");
    ASSERT_FALSE(status.is_null()) << outline(tree);
    EXPECT_EQ(status.at("role"), "status bar");
    EXPECT_EQ(attribute(status, "live"), "polite");
    EXPECT_TRUE(find(tree, "image").is_null()) << "the mark is decoration";

    // Tab from the page reaches the button, as it would for a keyboard user.
    const auto window = x11.find_window("Ormentaplan", app->pid(), 30s);
    ASSERT_TRUE(window);
    press(user, *window, "Tab");
    ASSERT_TRUE(wait_until(
        [&] {
            tree = a11y.tree(app->pid());
            const auto button = find(tree, "push button", std::string(notice_page_retry_label));
            return !button.is_null() && has_state(button, "focused");
        },
        20s))
        << outline(tree);

    // Attempts come and go on the same page: each one is announced, and the button keeps its
    // focus throughout; while an attempt is under way it says it is unavailable.
    int attempts = 0;
    // A snapshot is read node by node, so a change between two reads can mix two states; an
    // attempt lasts a second at least, which some snapshot catches whole.
    bool was_connecting = false, busy_unavailable = false, focus_kept = true;
    std::string outcome;
    wait_until(
        [&] {
            tree = a11y.tree(app->pid());
            const auto button = find(tree, "push button", std::string(notice_page_retry_label));
            const auto line = find_by_id(tree, "status");
            if (button.is_null() || line.is_null()) return false;
            focus_kept = focus_kept && has_state(button, "focused");
            const std::string said =
                line.at("text").is_string() ? line.at("text").get<std::string>() : "";
            const bool connecting = said == notice_page_busy_label;
            if (connecting && !has_state(button, "enabled") && has_state(button, "focusable"))
                busy_unavailable = true;
            if (was_connecting && !connecting && !said.empty()) {
                ++attempts;
                outcome = said;
            }
            was_connecting = connecting;
            return attempts >= 3 || !focus_kept;
        },
        40s);
    EXPECT_TRUE(focus_kept) << outline(tree);
    EXPECT_GE(attempts, 3) << outline(tree);
    EXPECT_EQ(outcome, "Der Server hat die Verbindung abgelehnt.");
    EXPECT_TRUE(busy_unavailable);
}

TEST(AccessibleCertificatePage, NamesItsHeadingAndButtonInGerman) {
    UserHome user;
    AccessibilitySession a11y(user);
    TestCa ca(user.root.path() / "ca");
    HttpServer server(ca);
    server.route_page("/", "<!doctype html><title>Hosted</title>");
    use_site_origin(server.origin());
    auto app = start_program(user, program, {}, a11y.environment());
    nlohmann::json tree;
    ASSERT_TRUE(wait_until(
        [&] {
            tree = a11y.tree(app->pid());
            return !find(tree, "heading", std::string(certificate_page_heading)).is_null();
        },
        60s))
        << outline(tree) << app->stderr_text();
    EXPECT_FALSE(find(tree, "document web", "Ormentaplan").is_null()) << outline(tree);
    EXPECT_FALSE(find(tree, "push button", std::string(notice_page_retry_label)).is_null());
    EXPECT_FALSE(find_by_id(tree, "status").is_null());
}

// A loopback port whose connections the kernel completes but nobody ever reads or answers.
class UnansweredPort {
  public:
    UnansweredPort() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 16) == 0)
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~UnansweredPort() { close(fd_); }
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(AccessibleLoading, ASlowFirstPageShowsABusyStatusUntilOurPageTakesOver) {
    UserHome user;
    AccessibilitySession a11y(user);
    UnansweredPort server;
    use_site_origin("http://127.0.0.1:" + std::to_string(server.port()));
    Environment env = a11y.environment();
    env["ORMENTAPLAN_TEST_COMMIT_LIMIT_MS"] = "6000";
    env["ORMENTAPLAN_TEST_FIRST_RETRY_MS"] = "3600000";
    auto app = start_program(user, program, {}, env);

    nlohmann::json tree, status;
    ASSERT_TRUE(wait_until(
        [&] {
            tree = a11y.tree(app->pid());
            status = find(tree, "status bar", std::string(loading_text));
            return !status.is_null() && has_state(status, "showing");
        },
        20s))
        << outline(tree);
    EXPECT_TRUE(has_state(status, "busy")) << status.dump();

    // Once the limit gives the site up, our page replaces the sign of life.
    ASSERT_TRUE(wait_until(
        [&] {
            tree = a11y.tree(app->pid());
            return !find(tree, "heading", std::string(offline_page_heading)).is_null();
        },
        30s))
        << outline(tree);
    const auto gone = find(tree, "status bar", std::string(loading_text));
    EXPECT_TRUE(gone.is_null() || !has_state(gone, "showing")) << outline(tree);
}

}  // namespace
}  // namespace orm::test
