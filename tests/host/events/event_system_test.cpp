// SPDX-License-Identifier: Apache-2.0
// Emission through the page listener registry and native listeners, and the event commands as
// pages call them. Pages are stood in for by a sink that records each queued script.

#include "host/events/core/event_system.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/events/core/event_commands.hpp"
#include "host/events/core/host_events.hpp"
#include "host/events/core/page_scripts.hpp"

namespace orm::events {
namespace {

// Checks which listener ids end up in the scripts sent to which web view. Registering a listener
// queues a listen script in the sink and yields an id; an emission then queues one script for a
// web view with matching listeners, carrying the payload and the matching ids. Tests share that
// queue, so they drain it with take_emits() after registering and before the emission they
// examine. The command tests drive the same EventSystem through JSON bodies, and the relay tests
// drive it through window events.
struct Queued {
    std::string webview;
    std::string script;
};

class RecordingSink : public PageScriptSink {
  public:
    // Returns the failure before anything is queued, so a gone web view leaves no trace in the
    // queue. The lock is needed because the id counter test reaches this from four threads at
    // once.
    Status evaluate(std::string_view webview_label, std::string script) override {
        std::lock_guard lock(mutex);
        if (gone.count(std::string(webview_label)))
            return fail("failed to acquire webview reference");
        queued.push_back({std::string(webview_label), std::move(script)});
        return {};
    }
    // The emit scripts queued since the last call, without the listen scripts.
    std::vector<Queued> take_emits() {
        std::lock_guard lock(mutex);
        std::vector<Queued> out;
        for (auto& q : queued) {
            // Emit scripts look up their function on `window` by this name, which is what tells
            // them from listen scripts here.
            if (q.script.find(listeners_function_name) != std::string::npos) out.push_back(q);
        }
        // Listen scripts are discarded too, so a test that wants to see one must read `queued`
        // before calling this.
        queued.clear();
        return out;
    }

    // Guards `gone` and `queued` inside the two methods. Tests also touch both fields directly,
    // which works because no other thread is running at those points.
    std::mutex mutex;
    // Labels whose evaluate() fails. Taking a label out again makes its page reachable.
    std::set<std::string> gone;
    std::vector<Queued> queued;
};

// For names that are expected to parse, including the empty one. Tests of rejected names hand the
// raw text to the emit methods or the commands instead.
EventName name(std::string_view text) {
    return EventName::parse(text).value();
}

// Uses the real script builder, so comparisons cover event, payload and id list while the
// template's wording is pinned once, in the EmitScript test. The whole string is compared, so the
// order of `ids` matters: {4, 9} and {9, 4} give different scripts.
std::string emit_for(std::string_view event, std::string_view payload, std::vector<EventId> ids) {
    return emit_script(name(event), payload, ids);
}

class EventSystemTest : public testing::Test {
  protected:
    // A failed registration marks the test as failed but lets it go on with id 0. `webview` is the
    // page that holds the listener, while `target` is what it listens to; the two may name
    // different labels.
    EventId listen(std::string_view webview, std::string_view event, EventTarget target,
                   CallbackId handler = 1) {
        auto id = events.listen_page(webview, name(event), target, handler);
        EXPECT_TRUE(id) << (id ? "" : id.error());
        return id.value_or(0);
    }

    // Must be declared before `events`, which is constructed from it. Members are destroyed in
    // reverse order, so the sink also outlives the event system.
    RecordingSink sink;
    EventSystem events{sink};
};

TEST(EmitScript, FillsTheDeliveryTemplate) {
    // The payload is JSON text and goes in as it stands, without extra quoting, and the ids 4 and
    // 9 become the array [4,9].
    EXPECT_EQ(emit_for("shell://resize", R"({"width":1,"height":2})", {4, 9}),
              "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
              "fn && fn({event: 'shell://resize', payload: {\"width\":1,\"height\":2}}, [4,9]) "
              "})()");
    // An empty name and an empty id list still give a complete call, with '' and [] in their
    // places.
    EXPECT_EQ(emit_for("", "null", {}),
              "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
              "fn && fn({event: '', payload: null}, []) })()");
    // The largest ids fit the reserved room.
    EXPECT_NE(emit_for("e", "0", {4294967295u, 4294967295u}).find("[4294967295,4294967295]"),
              std::string::npos);
}

TEST_F(EventSystemTest, WindowEventsReachWindowAndAnyListenersInEveryWebview) {
    // The first "main" is the web view holding the listener, the second the window it listens to.
    const EventId window_main = listen("main", "shell://resize", EventTarget::window("main"));
    const EventId webview_main = listen("main", "shell://resize", EventTarget::webview("main"));
    const EventId any = listen("main", "shell://resize", EventTarget::any());
    const EventId pair_main =
        listen("second", "shell://resize", EventTarget::webview_window("main"));
    listen("second", "shell://resize", EventTarget::window("second"));
    listen("main", "shell://move", EventTarget::window("main"));
    sink.take_emits();

    // The payload 3, 4 becomes {"width":3,"height":4}. Window, WebviewWindow and Any targets match
    // window "main"; the Webview target does not, although its listener lives in "main".
    ASSERT_TRUE(events.emit_to_window("main", "shell://resize", host_event::size_payload(3, 4)));
    const auto queued = sink.take_emits();
    // Three listeners match but only two scripts are queued, because the two in "main" share one
    // script with both ids.
    ASSERT_EQ(queued.size(), 2u);
    const std::string payload = R"({"width":3,"height":4})";
    // The loop looks at each script's label, so the test does not depend on which web view is
    // served first.
    for (const Queued& q : queued) {
        if (q.webview == "main") {
            EXPECT_EQ(q.script, emit_for("shell://resize", payload, {window_main, any}));
        } else {
            EXPECT_EQ(q.webview, "second");
            EXPECT_EQ(q.script, emit_for("shell://resize", payload, {pair_main}));
        }
    }

    // The drag rule also takes the Webview-targeted listener; web views with none get nothing.
    events.deliver(name("shell://resize"), nullptr,
                   host_event::filter_for(host_event::Delivery::Labelled, "main"));
    const auto labelled = sink.take_emits();
    ASSERT_EQ(labelled.size(), 2u);
    // Here the kind has to match as well as the label: the Window and WebviewWindow listeners for
    // "main" are passed over, and only the Webview and Any ones remain. Both live in "main", hence
    // a single script.
    ASSERT_TRUE(events.emit_to(EventTarget::webview("main"), "shell://resize", nullptr));
    const auto exact = sink.take_emits();
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(exact[0].script, emit_for("shell://resize", "null", {webview_main, any}));
}

TEST_F(EventSystemTest, EmissionsArriveInOrderAndAGoneWebviewMissesOnlyItsOwn) {
    const EventId a = listen("main", "tick", EventTarget::any());
    const EventId b = listen("gone", "tick", EventTarget::any());
    // Set only after listening, since listen_page() fails for a web view that cannot be reached.
    sink.gone.insert("gone");
    sink.take_emits();
    (void)b;

    // Each emit still reports success although one of the two listening web views fails.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(events.emit("tick", i));
    const auto queued = sink.take_emits();
    // Three ticks to two web views would be six scripts; the three for "gone" are lost and the
    // three for "main" stay in order, with payloads 0, 1 and 2.
    ASSERT_EQ(queued.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(queued[static_cast<std::size_t>(i)].webview, "main");
        EXPECT_EQ(queued[static_cast<std::size_t>(i)].script,
                  emit_for("tick", std::to_string(i), {a}));
    }
}

TEST_F(EventSystemTest, ListenRecordsOnlyWhatThePageReceived) {
    sink.gone.insert("gone");
    auto failed = events.listen_page("gone", name("tick"), EventTarget::any(), 7);
    ASSERT_FALSE(failed);
    // The sink's own error text comes back to the caller unchanged.
    EXPECT_EQ(failed.error(), "failed to acquire webview reference");
    // The page is made reachable again so that a listener wrongly recorded by the failed call
    // would show up in the next emission. With the label still in `gone`, an empty queue would
    // prove nothing.
    sink.gone.clear();
    ASSERT_TRUE(events.emit("tick", nullptr));
    EXPECT_TRUE(sink.take_emits().empty());

    const EventId id = listen("main", "tick", EventTarget::window("main"), 42);
    // The take_emits() above emptied the queue, so the listen script is the only entry.
    ASSERT_EQ(sink.queued.size(), 1u);
    EXPECT_EQ(sink.queued[0].webview, "main");
    EXPECT_EQ(sink.queued[0].script,
              listen_script(name("tick"), id, EventTarget::window("main"), 42));
}

TEST_F(EventSystemTest, UnlistenRemovesTheIdFromEveryWebviewAndForgetDropsAWebview) {
    const EventId shared = listen("main", "tick", EventTarget::any());
    const EventId kept = listen("main", "tick", EventTarget::any());
    const EventId other = listen("second", "tick", EventTarget::any());
    // Unlistening takes the event name and the id but no web view label.
    events.unlisten_page(name("tick"), shared);
    // `kept` is registered under "tick", so looking for its id under another event finds nothing
    // and the listener survives.
    events.unlisten_page(name("other-event"), kept);  // another event's id list is untouched
    sink.take_emits();

    ASSERT_TRUE(events.emit("tick", nullptr));
    auto queued = sink.take_emits();
    // One script for each web view: "main" is left with `kept` alone, and "second" still has
    // `other`.
    ASSERT_EQ(queued.size(), 2u);
    for (const Queued& q : queued) {
        EXPECT_EQ(q.script, emit_for("tick", "null", {q.webview == "main" ? kept : other}));
    }

    // Drops what the page in "main" registered; only `other`, held by "second", can answer the
    // next emission.
    events.forget_webview("main");
    ASSERT_TRUE(events.emit("tick", nullptr));
    queued = sink.take_emits();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].webview, "second");
}

TEST_F(EventSystemTest, OnlyWindowTargetedListenersKeepAWindowOpen) {
    const std::string close = std::string(host_event::close_requested);
    struct Case {
        EventTarget target;
        bool keeps_main_open;
    };
    // To hold the window open, a target must be of kind Window or WebviewWindow and carry that
    // window's label. Any, AnyLabel and App reach more than one window and do not count, nor does
    // a Webview target with the right label.
    const std::vector<Case> cases = {
        {EventTarget::any(), false},
        {EventTarget::any_label("main"), false},
        {EventTarget::app(), false},
        {EventTarget::webview("main"), false},
        {EventTarget::window("other"), false},
        {EventTarget::window("main"), true},
        {EventTarget::webview_window("main"), true},
    };
    for (const Case& c : cases) {
        // A fresh sink and event system for each case, so that a listener from an earlier case
        // cannot decide the answer.
        RecordingSink own_sink;
        EventSystem own{own_sink};
        // The listener lives in "second" while the question is about "main", which shows that the
        // target decides and not the page that registered it.
        ASSERT_TRUE(own.listen_page("second", name(close), c.target, 1));
        EXPECT_EQ(own.page_listens_on_window(close, "main"), c.keeps_main_open)
            << kind_name(c.target.kind) << " " << c.target.label;
        // A listener for the close request says nothing about other events, so the event name is
        // part of the lookup.
        EXPECT_FALSE(own.page_listens_on_window("shell://resize", "main"));
    }

    // Once the page unlistens, closing goes ahead.
    const EventId id = listen("main", close, EventTarget::window("main"));
    EXPECT_TRUE(events.page_listens_on_window(close, "main"));
    events.unlisten_page(name(close), id);
    EXPECT_FALSE(events.page_listens_on_window(close, "main"));
}

TEST_F(EventSystemTest, NativeCallersGetTheNativeNameMessageAndNobodyIsReached) {
    listen("main", "a", EventTarget::any());
    sink.take_emits();
    auto emitted = events.emit("a b", nullptr);
    ASSERT_FALSE(emitted);
    // This wording belongs to the native calls; the commands report the same rule in a different
    // sentence, which the argument error test checks.
    EXPECT_EQ(emitted.error(),
              "only alphanumeric, '-', '/', ':', '_' permitted for event names: a b");
    // The emit script puts the name between single quotes, so a quote or a line break in a name
    // would end the string early. Both are refused before any script is built.
    EXPECT_FALSE(events.emit_to(EventTarget::any(), "a'", nullptr));
    EXPECT_FALSE(events.emit_to_window("main", "a\n", nullptr));
    EXPECT_TRUE(sink.take_emits().empty());
}

TEST_F(EventSystemTest, IdsComeFromOneCounterAcrossWebviewsAndThreads) {
    std::vector<EventId> ids;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop goes on changing it. The rest is captured by
        // reference and stays alive until the threads are joined.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Threads 0 and 2 register in "main", 1 and 3 in "other", so calls compete both
                // within a web view and across two. The call is made outside the test's own lock
                // to let them overlap.
                EventId id = events
                                 .listen_page(t % 2 == 0 ? "main" : "other", name("e"),
                                              EventTarget::any(), 1)
                                 .value();
                std::lock_guard lock(mutex);
                ids.push_back(id);
            }
        });
    }
    // Joining first makes it fine to read `ids` below without the mutex.
    for (auto& thread : threads) thread.join();
    // A set drops duplicates, so the sizes agree only if all 4 × 200 = 800 ids differ.
    EXPECT_EQ(std::set<EventId>(ids.begin(), ids.end()).size(), ids.size());
}

// The event commands as the invoke body reaches them.
class EventCommandsTest : public EventSystemTest {
  protected:
    // The result has two layers. The outer optional is empty when the name is not an event
    // command, as with "nope"; the inner result holds the command's JSON value or its error text.
    // `webview` is the label of the calling page.
    std::optional<commands::CommandResult> run(std::string_view command, std::string_view body,
                                               std::string_view webview = "main") {
        auto doc = json::Document::parse(body);
        EXPECT_TRUE(doc) << body;
        return run_event_command(events, commands::CommandArgs(command, doc->root()), webview);
    }
};

TEST_F(EventCommandsTest, ListenEmitAndUnlistenRoundTrip) {
    auto listened =
        run("listen",
            R"({"event":"shell://resize","target":{"kind":"Window","label":"main"},"handler":77})");
    // Checks the outer layer before the inner one, since dereferencing an empty optional is
    // undefined. The message follows the same order.
    ASSERT_TRUE(listened && *listened) << (listened && !*listened ? listened->error() : "");
    ASSERT_TRUE((*listened)->is_number_unsigned());
    const auto id = (*listened)->get<EventId>();
    ASSERT_EQ(sink.queued.size(), 1u);
    // The target is written into the script as JSON and the handler as a plain number.
    EXPECT_NE(sink.queued[0].script.find(R"({"kind":"Window","label":"main"}, handlerId: 77)"),
              std::string::npos);
    sink.take_emits();

    auto emitted = run(
        "emit_to",
        R"({"target":{"kind":"Window","label":"main"},"event":"shell://resize","payload":{"width":5}})");
    ASSERT_TRUE(emitted && *emitted);
    EXPECT_TRUE((*emitted)->is_null());
    auto queued = sink.take_emits();
    ASSERT_EQ(queued.size(), 1u);
    // The payload object from the body reaches the script unchanged, addressed to the id that the
    // listen command returned.
    EXPECT_EQ(queued[0].script, emit_for("shell://resize", R"({"width":5})", {id}));

    // A target the listener did not register with reaches nobody.
    ASSERT_TRUE(
        run("emit_to", R"({"target":{"kind":"Webview","label":"main"},"event":"shell://resize"})")
            ->has_value());
    EXPECT_TRUE(sink.take_emits().empty());

    // For an id of 3 the body would end in "eventId":3}, a number and not a string; a quoted id is
    // refused.
    const std::string unlisten_body =
        R"({"event":"shell://resize","eventId":)" + std::to_string(id) + "}";
    auto unlistened = run("unlisten", unlisten_body);
    ASSERT_TRUE(unlistened && *unlistened);
    EXPECT_TRUE((*unlistened)->is_null());
    ASSERT_TRUE(run("emit", R"({"event":"shell://resize"})")->has_value());
    EXPECT_TRUE(sink.take_emits().empty());

    EXPECT_FALSE(run("nope", "{}").has_value());
}

TEST_F(EventCommandsTest, EmptyNamesPassAndAMissingPayloadIsNull) {
    const auto id = run("listen", R"({"event":"","target":{"kind":"Any"},"handler":1})")->value();
    sink.take_emits();
    // One emission leaves the payload out and the next sends an explicit null; both must give the
    // same script.
    ASSERT_TRUE(run("emit", R"({"event":""})")->has_value());
    ASSERT_TRUE(run("emit", R"({"event":"","payload":null})")->has_value());
    const auto queued = sink.take_emits();
    ASSERT_EQ(queued.size(), 2u);
    for (const Queued& q : queued) EXPECT_EQ(q.script, emit_for("", "null", {id.get<EventId>()}));
}

TEST_F(EventCommandsTest, ArgumentErrorsNameTheKeyAndTheCommand) {
    const std::string name_rule =
        "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`";
    struct Case {
        const char* command;
        const char* body;
        std::string message;
    };
    // The first missing key in the command's order is the one reported: an empty listen body lacks
    // three keys and the error names `event`. A number outside the u32 range, such as -1, is an
    // invalid value, while the string "1" is an invalid type. An array body simply has no keys, so
    // it reads as a missing one.
    const std::vector<Case> cases = {
        {"listen", "{}", "command listen missing required key event"},
        {"listen", R"({"event":"a b","target":{"kind":"Any"},"handler":1})",
         "invalid args `event` for command `listen`: " + name_rule},
        {"listen", R"({"event":"e","handler":1})", "command listen missing required key target"},
        {"listen", R"({"event":"e","target":{"kind":"Nope"},"handler":1})",
         "invalid args `target` for command `listen`: unknown variant `Nope`, expected one of "
         "`Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
        {"listen", R"({"event":"e","target":{"kind":"Any"}})",
         "command listen missing required key handler"},
        {"listen", R"({"event":"e","target":{"kind":"Any"},"handler":-1})",
         "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32"},
        {"unlisten", R"({"event":"e"})", "command unlisten missing required key eventId"},
        {"unlisten", R"({"event":"e","eventId":"1"})",
         "invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected u32"},
        {"emit", R"({"event":"has space"})",
         "invalid args `event` for command `emit`: " + name_rule},
        {"emit", R"({"event":null})",
         "invalid args `event` for command `emit`: invalid type: null, expected a string"},
        {"emit", "[]", "command emit missing required key event"},
        {"emit_to", R"({"event":"e"})", "command emit_to missing required key target"},
        {"emit_to", R"({"target":{"kind":"Window"},"event":"e"})",
         "invalid args `target` for command `emit_to`: missing field `label`"},
        {"emit_to", R"({"target":{"kind":"Any"},"event":"e.f"})",
         "invalid args `event` for command `emit_to`: " + name_rule},
    };
    for (const Case& c : cases) {
        auto result = run(c.command, c.body);
        // A known command yields an outer result even when its arguments are wrong; the error sits
        // in the inner one.
        ASSERT_TRUE(result.has_value()) << c.command;
        ASSERT_FALSE(result->has_value()) << c.command << " " << c.body;
        EXPECT_EQ(result->error(), c.message) << c.command << " " << c.body;
    }
    // A raw byte body has no keys to read.
    const InvokeBody bytes = InvokeBody::from_bytes("\x01\x02");
    auto from_bytes = run_event_command(events, commands::CommandArgs("emit", bytes), "main");
    ASSERT_TRUE(from_bytes.has_value());
    EXPECT_EQ(from_bytes->error(),
              "command emit expected a value for key event but the IPC call used a bytes payload");
    // Nothing was recorded or sent by the failed calls.
    EXPECT_TRUE(sink.queued.empty());
}

// Each window event raises its own host event with its payload, to that window's listeners.
TEST_F(EventSystemTest, WindowEventsRaiseTheirHostEventForTheirWindow) {
    struct Case {
        WindowEventKind kind;
        std::string_view event;
        std::string payload;
    };
    using namespace window_event;
    // Focused picks one of two event names by its flag and sends null, whereas ThemeChanged keeps
    // one name and puts the flag into the payload. Window sizes and positions print as integers,
    // drag positions as floating point, so 1 becomes 1.0.
    const std::vector<Case> cases = {
        {Resized{{1280, 800}}, "shell://resize", R"({"width":1280,"height":800})"},
        {Moved{{-8, 20}}, "shell://move", R"({"x":-8,"y":20})"},
        {CloseRequested{}, "shell://close-requested", "null"},
        {Destroyed{}, "shell://destroyed", "null"},
        {Focused{true}, "shell://focus", "null"},
        {Focused{false}, "shell://blur", "null"},
        {ScaleFactorChanged{2.0, {10, 20}}, "shell://scale-change",
         R"({"scaleFactor":2.0,"size":{"width":10,"height":20}})"},
        {ThemeChanged{true}, "shell://theme-changed", R"("dark")"},
        {ThemeChanged{false}, "shell://theme-changed", R"("light")"},
        {DragEnter{{"/a b"}, {1, 2}}, "shell://drag-enter",
         R"({"paths":["/a b"],"position":{"x":1.0,"y":2.0}})"},
        {DragOver{{3, 4}}, "shell://drag-over", R"({"position":{"x":3.0,"y":4.0}})"},
        {DragDrop{{"/c"}, {5, 6}}, "shell://drag-drop",
         R"({"paths":["/c"],"position":{"x":5.0,"y":6.0}})"},
        {DragLeave{}, "shell://drag-leave", "null"},
    };
    HostEventRelay relay(events);
    std::map<std::string_view, EventId> ids;
    for (const Case& c : cases) {
        // The theme event occurs twice in the table. Registering it again would put two ids into
        // the script and break the comparison with a single id.
        if (!ids.contains(c.event)) {
            ids[c.event] = listen("main", c.event, EventTarget::window("main"));
            // This listener must stay silent; if events for "main" reached it, the count of one
            // script below would be exceeded.
            listen("other", c.event, EventTarget::window("other"));
        }
    }
    sink.take_emits();
    for (const Case& c : cases) {
        // Only the close request asks whether a page holds the window, and here one does.
        EXPECT_EQ(relay.window_event(WindowEvent{"main", c.kind}),
                  c.event == "shell://close-requested")
            << c.event;
        const auto queued = sink.take_emits();
        ASSERT_EQ(queued.size(), 1u) << c.event;
        EXPECT_EQ(queued[0].webview, "main");
        EXPECT_EQ(queued[0].script, emit_for(c.event, c.payload, {ids[c.event]})) << c.event;
    }
}

TEST_F(EventSystemTest, APageListeningForTheCloseRequestKeepsOnlyItsWindowOpen) {
    HostEventRelay relay(events);
    // The same event object is sent several times, so only the registered listeners change the
    // relay's answer.
    const WindowEvent close_main{"main", window_event::CloseRequested{}};
    const WindowEvent close_other{"other", window_event::CloseRequested{}};
    // Listeners for every window do not keep one open.
    listen("main", "shell://close-requested", EventTarget::any());
    EXPECT_FALSE(relay.window_event(close_main));

    listen("main", "shell://close-requested", EventTarget::window("main"));
    // A true answer means that a page holds the window. The one for "other" stays false, because
    // no listener targets that window.
    EXPECT_TRUE(relay.window_event(close_main));
    EXPECT_FALSE(relay.window_event(close_other));
    // The listener still hears the request it kept from closing the window.
    sink.take_emits();
    EXPECT_TRUE(relay.window_event(close_main));
    // Two listeners in "main" hear the request, the Any and the Window one, but they share a
    // script.
    EXPECT_EQ(sink.take_emits().size(), 1u);

    // A new page in the web view no longer holds the window.
    relay.page_gone("main");
    EXPECT_FALSE(relay.window_event(close_main));
}

}  // namespace
}  // namespace orm::events
