// SPDX-License-Identifier: Apache-2.0
// Events and the core command families seen from a real local page.

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/page_session.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/x11.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

class Events : public ::testing::Test {
  protected:
    void SetUp() override {
        site = serve_site();
        site->route_page("/", "<!doctype html><title>Hosted</title>");
        session = std::make_unique<PageSession>(user, program);
        ASSERT_TRUE(session->started()) << session->start_error();
        driver = &session->driver();
        ASSERT_TRUE(session->open("shell://localhost/blank"));
    }

    nlohmann::json invoke(const std::string& cmd, const nlohmann::json& payload = nullptr,
                          bool block_scheme = false) {
        return session->invoke(cmd, payload, block_scheme);
    }
    void listen(const std::string& event, const nlohmann::json& target) {
        ASSERT_TRUE(session->listen(event, target)) << event << " " << target.dump();
    }
    nlohmann::json received(const std::string& event, const nlohmann::json& target) {
        return session->received(event, target);
    }
    void drag_a_file_in();

    UserHome user;
    std::unique_ptr<HttpServer> site;
    std::unique_ptr<PageSession> session;
    WebDriver* driver = nullptr;
};

TEST_F(Events, WindowTargetedListenersGetResizesInPhysicalPixels) {
    const nlohmann::json window_target = {{"kind", "Window"}, {"label", "main"}};
    const nlohmann::json webview_target = {{"kind", "Webview"}, {"label", "main"}};
    listen("shell://resize", window_target);
    listen("shell://resize", webview_target);

    // Resized from outside, as a user or window manager would.
    X11Client x11;
    const auto window = x11.find_window("Ormentaplan", session->program_pid(), 10s);
    ASSERT_TRUE(window);
    x11.resize(*window, 1100, 700);
    ASSERT_TRUE(driver->wait_for_script(
        "return (window.received['shell://resize " + window_target.dump() +
            "'] || []).some((e) => e.payload.width === 1100 && e.payload.height === 700)",
        10s))
        << received("shell://resize", window_target).dump()
        << received("shell://resize", webview_target).dump();
    const auto last = received("shell://resize", window_target).back();
    EXPECT_EQ(last["event"], "shell://resize");
    EXPECT_EQ(invoke("plugin:window|inner_size").value("ok", nlohmann::json()),
              nlohmann::json({{"width", 1100}, {"height", 700}}));
    EXPECT_EQ(received("shell://resize", webview_target), nlohmann::json::array());
}

// Drags a file from a helper window into the web view at 800,600 (physical pixels from its
// corner, on screen at either scale), moves on by 6,6 and drops there.
void Events::drag_a_file_in() {
    const nlohmann::json webview_target = {{"kind", "Webview"}, {"label", "main"}};
    for (const char* event : {"shell://drag-enter", "shell://drag-over", "shell://drag-drop"})
        listen(event, webview_target);
    listen("shell://drag-over", {{"kind", "Window"}, {"label", "main"}});
    ASSERT_TRUE(driver
                    ->execute(R"(
        window.htmlDrops = 0;
        document.addEventListener('drop', () => window.htmlDrops++);
        return true;)")
                    .ok());

    X11Client x11;
    const auto window = x11.find_window("Ormentaplan", session->program_pid(), 10s);
    ASSERT_TRUE(window);
    const auto file = user.home() / "dragged file.txt";
    write_file(file, "dragged");
    ChildProcess source({built_program("tests/support/drag_source"), "file://" + file.string()},
                        user.environment(), user.logs());
    const auto source_window = x11.find_window("drag source", source.pid(), 10s);
    ASSERT_TRUE(source_window);

    // Press on the source, move past the drag threshold, travel into the web view and drop. Each
    // step waits until the program has seen the one before: the drop counts only once the
    // program has answered the source for the last position, and on a busy machine that answer
    // can take longer than any fixed pause.
    const auto target = x11.geometry(*window);
    const auto xdotool = [&](const std::string& steps) {
        ChildProcess step({"sh", "-c", "xdotool " + steps}, current_environment(), user.logs());
        return step.wait(20s) == 0;
    };
    struct ButtonRelease {
        std::function<bool(const std::string&)> run;
        bool released = false;
        ~ButtonRelease() {
            if (!released) run("mouseup 1");
        }
    } button{xdotool};
    const auto key = [&](const char* event) {
        return std::string(event) + " " + webview_target.dump();
    };
    const auto seen = [&](const std::string& condition) {
        return driver->wait_for_script("return " + condition, 20s);
    };
    ASSERT_TRUE(xdotool("mousemove 100 100 mousedown 1 mousemove 120 120"));
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(target.x + 800) + " " +
                        std::to_string(target.y + 600)));
    ASSERT_TRUE(seen("(window.received['" + key("shell://drag-enter") + "'] || []).length === 1"))
        << driver->execute("return window.received").value.dump();
    ASSERT_TRUE(xdotool("mousemove_relative 6 6"));
    ASSERT_TRUE(seen("(window.received['" + key("shell://drag-over") +
                     "'] || []).some((e) => e.payload.position.x === 806)"))
        << driver->execute("return window.received").value.dump();
    button.released = xdotool("mouseup 1");
    ASSERT_TRUE(button.released);

    ASSERT_TRUE(seen("(window.received['" + key("shell://drag-drop") + "'] || []).length === 1"))
        << driver->execute("return window.received").value.dump();
    const auto enter = received("shell://drag-enter", webview_target);
    ASSERT_EQ(enter.size(), 1u);
    EXPECT_EQ(enter[0]["payload"]["paths"], nlohmann::json({file.string()}));
    const auto drop = received("shell://drag-drop", webview_target)[0]["payload"];
    EXPECT_EQ(drop["paths"], nlohmann::json({file.string()}));
    // Positions are where the pointer was, in physical pixels, whatever the scale.
    const auto at = [](int x, int y) { return nlohmann::json({{"x", x}, {"y", y}}); };
    EXPECT_EQ(enter[0]["payload"]["position"], at(800, 600)) << enter.dump();
    EXPECT_EQ(drop["position"], at(806, 606)) << drop.dump();
    const auto over = received("shell://drag-over", webview_target);
    ASSERT_FALSE(over.empty());
    for (const auto& e : over) {
        EXPECT_FALSE(e["payload"].contains("paths"));
        const auto& position = e["payload"]["position"];
        EXPECT_TRUE(position == at(800, 600) || position == at(806, 606)) << over.dump();
    }
    // The main window has one web view, so drags reach listeners labelled `main` of either kind;
    // the host claims the drop, so the page gets no HTML drop.
    EXPECT_FALSE(received("shell://drag-over", {{"kind", "Window"}, {"label", "main"}}).empty());
    EXPECT_EQ(driver->execute("return window.htmlDrops").value, 0);
}

TEST_F(Events, WebviewTargetedListenersGetFileDrags) {
    drag_a_file_in();
}

TEST_F(Events, FileDragPositionsArePhysicalPixelsAtScaleTwo) {
    // The first program ends before the second starts, so only one window is on the screen
    // under the drag.
    session.reset();
    session = std::make_unique<PageSession>(user, program, Environment{{"GDK_SCALE", "2"}});
    ASSERT_TRUE(session->started()) << session->start_error();
    driver = &session->driver();
    ASSERT_TRUE(session->open("shell://localhost/blank"));
    ASSERT_EQ(driver->execute("return window.devicePixelRatio").value, 2);
    drag_a_file_in();
}

TEST_F(Events, OnlyAWindowCloseListenerKeepsTheWindowOpen) {
    X11Client x11;
    const int app = session->program_pid();
    ASSERT_GT(app, 0);
    const auto window = x11.find_window("Ormentaplan", app, 10s);
    ASSERT_TRUE(window);

    // A listener for every target does not count as the window's own.
    listen("shell://close-requested", {{"kind", "Any"}});
    listen("shell://close-requested", {{"kind", "Window"}, {"label", "main"}});
    x11.request_close(*window);
    ASSERT_TRUE(
        driver->wait_for_script("return (window.received['shell://close-requested "
                                "{\"kind\":\"Window\",\"label\":\"main\"}'] || []).length === 1",
                                10s));
    EXPECT_TRUE(x11.find_window("Ormentaplan", app, 1s))
        << "the window closed although a page listens";

    // With only the Any listener left the close goes through.
    ASSERT_TRUE(driver->navigate("shell://localhost/blank").ok());
    ASSERT_TRUE(driver->wait_for_script(
        "return document.readyState === 'complete' && !!window.__SHELL_INTERNALS__", 30s));
    listen("shell://close-requested", {{"kind", "Any"}});
    x11.request_close(*window);
    EXPECT_TRUE(
        wait_until([&] { return child_pids(driver->driver_process().pid()).empty(); }, 10s));
}

TEST_F(Events, EmitChecksTheNameAndDeliversToListeners) {
    listen("custom-event", {{"kind", "Any"}});
    EXPECT_EQ(invoke("plugin:event|emit", {{"event", "custom-event"}, {"payload", {{"n", 1}}}}),
              nlohmann::json({{"ok", nullptr}}));
    ASSERT_TRUE(driver->wait_for_script(
        "return window.received['custom-event {\"kind\":\"Any\"}'].length === 1", 5s));
    const auto events = received("custom-event", {{"kind", "Any"}});
    EXPECT_EQ(events[0]["event"], "custom-event");
    EXPECT_EQ(events[0]["payload"], nlohmann::json({{"n", 1}}));

    const auto bad = invoke("plugin:event|emit", {{"event", "has space"}});
    ASSERT_TRUE(bad.contains("err")) << bad.dump();
    EXPECT_NE(
        bad["err"].get<std::string>().find("Event name must include only alphanumeric characters"),
        std::string::npos)
        << bad.dump();
    EXPECT_EQ(invoke("plugin:event|emit", {{"event", ""}}), nlohmann::json({{"ok", nullptr}}));
}

// Many emits in flight reach the program in bursts, whose event scripts go to the page together:
// still, each emit is answered only after the page has run its event, in emission order.
TEST_F(Events, EachEmitOfABurstIsAnsweredAfterItsEventRan) {
    listen("burst", {{"kind", "Any"}});
    const auto reply = driver->execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        const seen = () => (window.received['burst {"kind":"Any"}'] || []).map((e) => e.payload);
        const late = [];
        const sent = [];
        for (let i = 0; i < 400; i++) {
          sent.push(window.__SHELL_INTERNALS__.invoke('plugin:event|emit', { event: 'burst', payload: i })
            .then(() => { if (!seen().includes(i)) late.push(i); }));
        }
        Promise.all(sent).then(() => done({ late, seen: seen() }), (e) => done({ err: String(e) }));)JS");
    ASSERT_TRUE(reply.ok()) << reply.value.dump();
    EXPECT_EQ(reply.value["late"], nlohmann::json::array()) << reply.value.dump();
    nlohmann::json in_order = nlohmann::json::array();
    for (int i = 0; i < 400; ++i) in_order.push_back(i);
    EXPECT_EQ(reply.value["seen"], in_order);
}

TEST_F(Events, AnswersTheCoreFamilies) {
    EXPECT_EQ(invoke("plugin:app|bundle_type"), nlohmann::json({{"ok", "appimage"}}));
    EXPECT_EQ(invoke("plugin:app|identifier"), nlohmann::json({{"ok", "com.ormentaplan.desktop"}}));
    EXPECT_EQ(invoke("plugin:path|join", {{"paths", {"a", "b", "../c"}}}),
              nlohmann::json({{"ok", "a/c"}}));
    EXPECT_EQ(invoke("plugin:path|basename", {{"path", "/x/y.txt"}}),
              nlohmann::json({{"ok", "y.txt"}}));
    const auto missing = invoke("plugin:path|basename", nullptr);
    EXPECT_EQ(missing, nlohmann::json({{"err", "command basename missing required key path"}}));
    const auto home = invoke("plugin:path|resolve_directory", {{"directory", 21}});
    EXPECT_TRUE(home.contains("ok") || home.contains("err")) << home.dump();
    EXPECT_EQ(invoke("plugin:resources|close", {{"rid", 7}}),
              nlohmann::json({{"err", "The resource id 7 is invalid."}}));
}

TEST_F(Events, QueuesLargeAnswersOfThePostedTransportForOneFetch) {
    // A 48 x 48 image answers with 9,216 raw bytes, a menu of 200 items with JSON well over
    // 8,192 bytes: over the posted-message transport both wait in the queue for one fetch.
    const auto rid =
        invoke("plugin:image|new",
               {{"rgba", std::vector<int>(48 * 48 * 4, 7)}, {"width", 48}, {"height", 48}});
    ASSERT_TRUE(rid.contains("ok")) << rid.dump();
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < 200; ++i)
        items.push_back({{"kind", "MenuItem"}, {"text", "menu entry number " + std::to_string(i)}});
    const auto menu =
        invoke("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", items}}}});
    ASSERT_TRUE(menu.contains("ok") && menu["ok"].is_array()) << menu.dump().substr(0, 400);

    const auto reply = driver->execute_async(R"(
        const [imageRid, menuRid] = arguments;
        const done = arguments[arguments.length - 1];
        const policy = document.createElement('meta');
        policy.httpEquiv = 'Content-Security-Policy';
        policy.content = "connect-src 'self' http: https:";
        document.head.appendChild(policy);
        const internals = window.__SHELL_INTERNALS__;
        const fetched = [];
        const invoke = internals.invoke;
        Promise.all([
          invoke('plugin:image|rgba', { rid: imageRid }),
          invoke('plugin:menu|items', { rid: menuRid, kind: 'Menu' })
        ]).then(([rgba, entries]) => done({
          // With the scheme blocked the fetch itself is posted, and bytes come back as numbers.
          bytes: Array.isArray(rgba) ? rgba.length : -1,
          first: new Uint8Array(rgba)[0],
          entries: entries.length,
          last: entries[entries.length - 1].text
        }), (error) => done({ err: error }));
    )",
                                             nlohmann::json::array({rid["ok"], menu["ok"][0]}));
    ASSERT_TRUE(reply.ok()) << reply.value.dump();
    EXPECT_EQ(reply.value, nlohmann::json({{"bytes", 48 * 48 * 4},
                                           {"first", 7},
                                           {"entries", 200},
                                           {"last", "menu entry number 199"}}));

    // Each queued body went out once; asking for the first data id again finds nothing.
    const auto again = invoke("plugin:__SHELL_CHANNEL__|fetch", nullptr);
    EXPECT_EQ(again, nlohmann::json({{"err", "missing channel id header"}}));
    const auto refetch = driver->execute_async(R"(
        const done = arguments[arguments.length - 1];
        window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { 'Shell-Channel-Id': '0' } })
          .then((v) => done({ ok: v }), (e) => done({ err: e }));
    )");
    EXPECT_EQ(refetch.value, nlohmann::json({{"err", "data not found"}}));
}

}  // namespace
}  // namespace orm::test
