// SPDX-License-Identifier: Apache-2.0
// Answers and channel messages as page scripts: the inline, queued and JSON.parse forms at their
// size limits, the queue that holds large bodies, and what the scripts do when a page runs them.

#include "host/bridge/core/delivery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "tests/host/bridge/node_run.hpp"

namespace orm {
namespace {

// Compares the page scripts built for answers and channel messages with text assembled here, then
// runs such scripts under node to see what a page receives. The helpers build bodies of an exact
// byte size and the two script shapes expected: run_callback for a value carried inline, fetch for
// one left in the queue. A body over its limit is stored in a ChannelDataQueue under a number, and
// the script carries only that number, so the tests follow each queued script with a take for the
// same id, webview and origin. Ids start at zero in a new queue, which lets the tests predict
// them.
constexpr std::string_view internals = "window.__SHELL_INTERNALS__";

// A JSON object text of exactly `size` bytes.
std::string json_object_of_size(std::size_t size) {
    // The frame is 10 bytes, so size 10240 gives 10230 letters of padding. The size must be at
    // least 10, since a smaller one would wrap around in the subtraction.
    const std::string frame = R"({"pad":""})";
    return R"({"pad":")" + std::string(size - frame.size(), 'x') + "\"}";
}

// Fills the text with a pattern in which each byte value turns up: 7 shares no factor with 256, so
// any 256 neighbours are all different. The cast keeps the low eight bits, so i = 37 gives 259,
// stored as 3. The pattern holds zero bytes and bytes above 127, which a mistake with text ends or
// signed characters would change.
std::string bytes_of_size(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 7);
    return out;
}

// The value is pasted in as JavaScript source, so a string must arrive here already quoted.
std::string run_callback(std::uint32_t id, std::string_view value) {
    return std::string(internals) + ".runCallback(" + std::to_string(id) + ", " +
           std::string(value) + ")";
}

// Expected text for a queued body: the page asks for entry data_id through a header, then hands
// the result to the callback. The tail is the expression passed as the callback's second argument,
// either response itself or an object around it.
std::string fetch(std::uint32_t data_id, std::uint32_t callback, std::string_view tail) {
    return std::string(internals) +
           ".invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { 'Shell-Channel-Id': '" +
           std::to_string(data_id) + "' } }).then((response) => " + std::string(internals) +
           ".runCallback(" + std::to_string(callback) + ", " + std::string(tail) +
           ")).catch(console.error)";
}

// Only objects and arrays longer than 10240 bytes are wrapped in JSON.parse. The array case has 1
// + 10239 + 1 = 10241 bytes and is wrapped, while the string case, 10242 bytes with its quotes,
// and the 10241-digit number go in as they are.
TEST(JsValue, LongObjectsAndArraysAreEmbeddedThroughJsonParse) {
    // Checks the helper first, because the cases on both sides of the limit mean nothing if its
    // sizes are off by one.
    ASSERT_EQ(json_object_of_size(10240).size(), 10240u);
    const std::string long_array = "[" + std::string(10239, '1') + "]";
    const std::string long_string = "\"" + std::string(10240, 's') + "\"";
    const struct {
        const char* what;
        std::string json;
        bool parsed;
    } cases[] = {
        {"object at the limit", json_object_of_size(10240), false},
        {"object one past the limit", json_object_of_size(10241), true},
        {"array one past the limit", "[" + std::string(10239, '1') + "]", true},
        {"short array", "[1,2]", false},
        {"long string", long_string, false},
        {"long number", std::string(10241, '9'), false},
    };
    for (const auto& c : cases) {
        const std::string value = js_value_for_json(c.json);
        if (c.parsed) {
            EXPECT_EQ(value, "JSON.parse('" + c.json + "')") << c.what;
        } else {
            EXPECT_EQ(value, c.json) << c.what;
        }
    }
}

// Inside a single-quoted JavaScript string a bare apostrophe would end the text and a lone
// backslash would be eaten, so both need a backslash in front. Double quotes stay as they are.
TEST(JsValue, EscapesBackslashesAndApostrophesInsideJsonParse) {
    // The 10240 letters of padding push the array over the limit; a short array would be embedded
    // directly and never reach the escaping.
    const std::string json = R"(["it's","a\\b","\"q\"",")" + std::string(10240, 'x') + "\"]";
    const std::string value = js_value_for_json(json);
    const std::string expected_head = R"(JSON.parse('["it\'s","a\\\\b","\\"q\\"",")";
    EXPECT_EQ(value.substr(0, expected_head.size()), expected_head);
    // The five extra characters are one for the apostrophe, two for the pair of backslashes
    // between a and b, and two for the backslashes before the quotes around q. The length also
    // shows that nothing in the padding was touched.
    EXPECT_EQ(value.size(), json.size() + std::string("JSON.parse('')").size() + 5);
}

// JSON is queued from 8192 bytes and raw bytes from 1024, with the limit itself already queued.
// The limits are the same with and without a channel index.
TEST(ChannelMessage, InlineBelowTheLimitsAndQueuedFromThem) {
    const struct {
        const char* what;
        // Unset for a plain response. Index 0 is a real index, and the two channel cases with it
        // would fail if zero were taken for unset.
        std::optional<std::uint32_t> index;
        bool is_bytes;
        std::size_t size;
        bool queued;
    } cases[] = {
        {"response JSON just below", std::nullopt, false, 8191, false},
        {"response JSON at the limit", std::nullopt, false, 8192, true},
        {"channel JSON just below", 3, false, 8191, false},
        {"channel JSON at the limit", 3, false, 8192, true},
        {"response bytes just below", std::nullopt, true, 1023, false},
        {"response bytes at the limit", std::nullopt, true, 1024, true},
        {"channel bytes just below", 0, true, 1023, false},
        {"channel bytes at the limit", 0, true, 1024, true},
        {"empty bytes", std::nullopt, true, 0, false},
    };
    ChannelDataQueue queue;
    // The id the next queued case should get. It moves on only in the queued branch, so an inline
    // case that used up an id would break the cases after it.
    std::uint32_t next_id = 0;
    for (const auto& c : cases) {
        const std::string data = c.is_bytes ? bytes_of_size(c.size) : json_object_of_size(c.size);
        const std::string script = channel_message_script(5, c.index, c.is_bytes, data, queue,
                                                          "main", "shell://localhost");
        // With an index the callback gets an object holding message and index, so the page can put
        // messages in order; without one it gets the bare value.
        const std::string tail =
            c.index ? "{ message: response, index: " + std::to_string(*c.index) + " }" : "response";
        if (c.queued) {
            EXPECT_EQ(script, fetch(next_id, 5, tail)) << c.what;
            // The entry must be taken here, not only for its content: inline cases later in the
            // table expect an empty queue.
            auto entry = queue.take(next_id, "main", "shell://localhost");
            ASSERT_TRUE(entry) << c.what;
            EXPECT_EQ(entry->data, data) << c.what;
            EXPECT_EQ(entry->is_bytes, c.is_bytes) << c.what;
            ++next_id;
            continue;
        }
        // Bytes become an ArrayBuffer built from a list of numbers, while JSON text is already
        // valid JavaScript source and goes in unchanged. Empty bytes give new
        // Uint8Array([]).buffer.
        std::string value =
            c.is_bytes ? "new Uint8Array(" + js_byte_array(data) + ").buffer" : data;
        if (c.index) value = "{ message: " + value + ", index: " + std::to_string(*c.index) + " }";
        EXPECT_EQ(script, run_callback(5, value)) << c.what;
        EXPECT_EQ(queue.size(), 0u) << c.what;
    }
}

TEST(ChannelMessage, ByteArraysAndTheEndMessage) {
    // The explicit length is needed because the text starts with a zero byte, where a plain
    // literal would end. Bytes 0x80 and 0xff must come out as 128 and 255, not as negative
    // numbers.
    EXPECT_EQ(js_byte_array(std::string("\x00\x7f\x80\xff", 4)), "[0,127,128,255]");
    EXPECT_EQ(js_byte_array(""), "[]");
    ChannelDataQueue queue;
    EXPECT_EQ(channel_message_script(9, 2, true, std::string("\x01\xff", 2), queue, "main", "o"),
              run_callback(9, "{ message: new Uint8Array([1,255]).buffer, index: 2 }"));
    EXPECT_EQ(channel_end_script(9, 0), run_callback(9, "{ end: true, index: 0 }"));
    // The largest 32-bit id must be printed unsigned, not as -1.
    EXPECT_EQ(channel_end_script(4294967295u, 12),
              run_callback(4294967295u, "{ end: true, index: 12 }"));
}

// An answer goes to callback 1 on success and callback 2 on error. With channels allowed, objects
// and arrays of 9000 bytes and byte bodies of 2000 are queued, while strings, numbers and errors
// stay direct whatever their length here. Without channels each answer is direct, and bytes arrive
// as a plain array of numbers instead of an ArrayBuffer.
TEST(PostedResponse, ChoosesDirectChannelOrQueuedDelivery) {
    const PostedDelivery channels{1, 2, true};
    const PostedDelivery no_channels{1, 2, false};
    // 9000 lies between the two limits: large enough to be queued when channels are allowed, yet
    // under 10240, so the direct form needs no JSON.parse. The size in huge is one past that
    // second limit.
    const std::string big = json_object_of_size(9000);
    const std::string huge = json_object_of_size(10241);
    const std::string long_string = "\"" + std::string(9000, 's') + "\"";
    const std::string few_bytes("\x01\x02\x03", 3);
    const std::string many_bytes = bytes_of_size(2000);
    // The 6000-byte case shows that the limit applies to the text made from the bytes: 6000
    // digits, 5999 commas and two brackets are 12001 characters, so JSON.parse is used although
    // the body itself is under 10240.
    const struct {
        const char* what;
        InvokeResponse response;
        PostedDelivery delivery;
        std::string script;  // empty: the answer goes through the queue
    } cases[] = {
        {"string error", InvokeResponse::error("boom"), channels, run_callback(2, "\"boom\"")},
        {"long error value",
         {InvokeResponse::Kind::Error, huge},
         channels,
         run_callback(2, "JSON.parse('" + huge + "')")},
        {"number", InvokeResponse::json(5), channels, run_callback(1, "5")},
        {"long string stays direct", InvokeResponse::json_text(long_string), channels,
         run_callback(1, long_string)},
        {"small object", InvokeResponse::json_text("{}"), channels, run_callback(1, "{}")},
        {"small array", InvokeResponse::json_text("[1]"), channels, run_callback(1, "[1]")},
        {"9,000-byte object", InvokeResponse::json_text(big), channels, ""},
        {"9,000-byte object, no channels", InvokeResponse::json_text(big), no_channels,
         run_callback(1, big)},
        {"long object, no channels", InvokeResponse::json_text(huge), no_channels,
         run_callback(1, "JSON.parse('" + huge + "')")},
        {"few bytes", InvokeResponse::bytes(few_bytes), channels,
         run_callback(1, "new Uint8Array([1,2,3]).buffer")},
        {"many bytes", InvokeResponse::bytes(many_bytes), channels, ""},
        {"few bytes, no channels", InvokeResponse::bytes(few_bytes), no_channels,
         run_callback(1, "[1,2,3]")},
        {"many bytes, no channels", InvokeResponse::bytes(many_bytes), no_channels,
         run_callback(1, js_byte_array(many_bytes))},
        // The byte array is JSON text too: past the limit the engine parses it with JSON.parse.
        {"very many bytes, no channels", InvokeResponse::bytes(std::string(6000, '\x07')),
         no_channels,
         run_callback(1, "JSON.parse('" + js_byte_array(std::string(6000, '\x07')) + "')")},
    };
    ChannelDataQueue queue;
    std::uint32_t next_id = 0;
    for (const auto& c : cases) {
        const std::string data = c.response.data;
        const std::string script =
            posted_response_script(c.response, c.delivery, queue, "main", "https://app.example");
        // An empty expected script marks a queued case, so such a case is checked against fetch
        // and the queue below.
        if (!c.script.empty()) {
            EXPECT_EQ(script, c.script) << c.what;
            EXPECT_EQ(queue.size(), 0u) << c.what;
            continue;
        }
        EXPECT_EQ(script, fetch(next_id, 1, "response")) << c.what;
        // The id is raised only after it has served both the script check and the take, so the two
        // look at the same entry.
        auto entry = queue.take(next_id++, "main", "https://app.example");
        ASSERT_TRUE(entry) << c.what;
        EXPECT_EQ(entry->data, data) << c.what;
        // Whoever serves the entry needs this flag to tell raw bytes from JSON text, as the stored
        // data alone does not say.
        EXPECT_EQ(entry->is_bytes, c.response.kind == InvokeResponse::Kind::Bytes) << c.what;
    }
}

// Takes the middle entry first, so the queue cannot pass by simply handing out its oldest one. The
// push after it must return 3 although only two entries remain, so ids do not follow from the
// queue's size.
TEST(ChannelDataQueue, IdsCountFromZeroAndEachEntryIsTakenOnce) {
    ChannelDataQueue queue;
    EXPECT_EQ(queue.push({"main", "shell://localhost", false, "[0]"}), 0u);
    EXPECT_EQ(queue.push({"main", "shell://localhost", true, "b"}), 1u);
    EXPECT_EQ(queue.push({"main", "shell://localhost", false, "[2]"}), 2u);
    EXPECT_EQ(queue.size(), 3u);

    auto first = queue.take(1, "main", "shell://localhost");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->is_bytes);
    EXPECT_EQ(first->data, "b");
    // A second take of the same id finds nothing, and neither does id 3, which has not been handed
    // out yet. Neither attempt may disturb the two entries left.
    EXPECT_FALSE(queue.take(1, "main", "shell://localhost"));
    EXPECT_FALSE(queue.take(3, "main", "shell://localhost"));
    EXPECT_EQ(queue.size(), 2u);
    // Taken ids are not handed out again.
    EXPECT_EQ(queue.push({"main", "shell://localhost", false, "[3]"}), 3u);
}

// An entry is bound to both its webview label and its origin, compared exactly: another port or a
// capital letter is already a mismatch.
TEST(ChannelDataQueue, OnlyTheWebViewAndOriginItWasQueuedForCanTakeIt) {
    ChannelDataQueue queue;
    const auto id = queue.push({"main", "https://app.example", false, "{\"secret\":1}"});
    const std::pair<const char*, const char*> strangers[] = {
        {"other", "https://app.example"},
        {"main", "https://evil.example"},
        {"main", "shell://localhost"},
        {"main", "https://app.example:444"},
        {"", ""},
        {"Main", "https://app.example"},
    };
    for (const auto& [webview, origin] : strangers) {
        EXPECT_FALSE(queue.take(id, webview, origin)) << webview << " " << origin;
    }
    // Failed attempts leave the entry for its own page.
    EXPECT_EQ(queue.size(), 1u);
    // The rightful take comes last on purpose. Had one of the failed attempts consumed the entry,
    // this one would find nothing.
    auto entry = queue.take(id, "main", "https://app.example");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->data, "{\"secret\":1}");
}

// Eight threads push 200 entries each while the others do the same. The main thread then takes
// each entry by its id and checks that it holds the number of the thread that was given that id.
TEST(ChannelDataQueue, ConcurrentPushesGetDistinctIds) {
    ChannelDataQueue queue;
    constexpr std::size_t threads = 8;
    constexpr std::size_t per_thread = 200;
    // The outer vector gets its full size before any thread starts, so each worker appends to a
    // list of its own and the lists need no lock.
    std::vector<std::vector<std::uint32_t>> ids(threads);
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop changes it while workers run;
        // the rest is captured by reference and outlives the joins.
        workers.emplace_back([&, t] {
            for (std::size_t i = 0; i < per_thread; ++i)
                ids[t].push_back(queue.push({"main", "o", false, std::to_string(t)}));
        });
    }
    // The lists may be read only after all workers have ended.
    for (auto& worker : workers) worker.join();
    std::set<std::uint32_t> all;
    for (std::size_t t = 0; t < threads; ++t) {
        for (const auto id : ids[t]) {
            all.insert(id);
            auto entry = queue.take(id, "main", "o");
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->data, std::to_string(t));
        }
    }
    // 1600 different ids whose largest is 1599 can only be 0 to 1599, so there are neither repeats
    // nor gaps.
    EXPECT_EQ(all.size(), threads * per_thread);
    EXPECT_EQ(*all.rbegin(), static_cast<std::uint32_t>(threads * per_thread - 1));
}

// The delivery scripts run in a page whose runCallback and invoke are recorders.
TEST(DeliveryScripts, PagesReceiveTheValuesTheyWereSent) {
    if (!bridge_test::node_available()) GTEST_SKIP() << "node is not installed";
    // Dumped without ASCII escaping, so the two Unicode line separators reach the script as raw
    // characters. The padding takes the object past 10240 bytes and so through the JSON.parse
    // form, while the same text sent as an error is one long string and is embedded as a literal.
    const std::string hostile =
        nlohmann::json({{"text", "it's a \\ \"quote\" </script> \xE2\x80\xA8 \xE2\x80\xA9 \n"},
                        {"pad", std::string(10300, 'p')}})
            .dump(-1, ' ', false);
    ChannelDataQueue queue;
    // Only the 1024-byte message reaches the queue, so its id is 0, which the expected fetch
    // header below relies on.
    const std::vector<std::string> scripts = {
        posted_response_script(InvokeResponse::json_text(hostile), {1, 2, false}, queue, "main",
                               "o"),
        posted_response_script(InvokeResponse::error(hostile), {1, 2, true}, queue, "main", "o"),
        channel_message_script(3, std::nullopt, true, std::string("\x00\x80\xff", 3), queue, "main",
                               "o"),
        channel_message_script(4, 6, false, R"({"n":1})", queue, "main", "o"),
        channel_message_script(4, 7, true, bytes_of_size(1024), queue, "main", "o"),
        channel_end_script(4, 8),
        posted_response_script(InvokeResponse::bytes("\x05\x06"), {1, 2, false}, queue, "main",
                               "o"),
    };
    std::string page = R"JS(
globalThis.window = globalThis;
const calls = [];
function plain(value) {
  if (value instanceof ArrayBuffer) return { buffer: Array.from(new Uint8Array(value)) };
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, plain(v)]));
  }
  return value;
}
window.__SHELL_INTERNALS__ = {
  runCallback(id, data) { calls.push({ run: id, data: plain(data) }); },
  invoke(cmd, payload, options) {
    calls.push({ invoke: cmd, payload, options });
    return Promise.resolve('fetched');
  },
};
)JS";
    for (const std::string& script : scripts) page += script + ";\n";
    // The queued message reaches runCallback only in a promise callback, after the main script has
    // ended. setImmediate runs later still, so that call is in the printed list.
    page += "setImmediate(() => process.stdout.write(JSON.stringify(calls)));\n";
    const auto run = bridge_test::run_script(page);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto calls = nlohmann::json::parse(run.out);
    const auto hostile_value = nlohmann::json::parse(hostile);
    const auto fetch_options = nlohmann::json{{"headers", {{"Shell-Channel-Id", "0"}}}};
    // Seven scripts give eight records, since the queued one leaves two: invoke in its own place,
    // and runCallback at the very end, after the scripts that follow it. The error arrives as the
    // JSON text itself, a string, not as the parsed object.
    const nlohmann::json expected = {
        {{"run", 1}, {"data", hostile_value}},
        {{"run", 2}, {"data", hostile}},
        {{"run", 3}, {"data", {{"buffer", {0, 128, 255}}}}},
        {{"run", 4}, {"data", {{"message", {{"n", 1}}}, {"index", 6}}}},
        {{"invoke", "plugin:__SHELL_CHANNEL__|fetch"},
         {"payload", nullptr},
         {"options", fetch_options}},
        {{"run", 4}, {"data", {{"end", true}, {"index", 8}}}},
        {{"run", 1}, {"data", {5, 6}}},
        {{"run", 4}, {"data", {{"message", "fetched"}, {"index", 7}}}},
    };
    EXPECT_EQ(calls, expected) << calls.dump(1);
}

// In an object literal a "__proto__" key sets the prototype; answers must still arrive exactly.
TEST(DeliveryScripts, ProtoKeysArriveAsPlainMembers) {
    if (!bridge_test::node_available()) GTEST_SKIP() << "node is not installed";
    const std::string pad(100, 'p');
    // The key is written plainly, deep inside a list beside an apostrophe, and with escapes for
    // one of its letters, which JavaScript reads as the same name. The texts are far below the
    // 10240-byte limit, so length is not what protects the member.
    const std::string texts[] = {
        R"({"__proto__":{"x":1},"pad":")" + pad + "\"}",
        R"({"list":[{"a":{"__proto__":[1,"it's"]}}],"pad":")" + pad + "\"}",
        R"({"\u005f_proto__":{"x":1}})",
        R"([{"__pro\u0074o__":null}])",
    };
    ChannelDataQueue queue;
    std::vector<std::string> scripts;
    // Each text travels four ways: as an answer without channels, as an error, as an answer with
    // channels and as a channel message. The check at the end relies on this number and order.
    for (const std::string& text : texts) {
        scripts.push_back(posted_response_script(InvokeResponse::json_text(text), {1, 2, false},
                                                 queue, "main", "o"));
        scripts.push_back(posted_response_script({InvokeResponse::Kind::Error, text}, {1, 2, true},
                                                 queue, "main", "o"));
        scripts.push_back(posted_response_script(InvokeResponse::json_text(text), {3, 4, true},
                                                 queue, "main", "o"));
        scripts.push_back(channel_message_script(5, 0, false, text, queue, "main", "o"));
    }
    EXPECT_EQ(queue.size(), 0u) << "every answer is small enough to go inline";
    // Two things are recorded per call: the text, from which a member turned into a prototype
    // would be missing, and whether each nested object still has the ordinary prototype. No invoke
    // is needed because nothing is queued.
    std::string page = R"JS(
globalThis.window = globalThis;
const calls = [];
// Every object the page got must be a plain one, its "__proto__" an own member.
function plain(value) {
  if (value === null || typeof value !== 'object') return true;
  if (Object.getPrototypeOf(value) !== (Array.isArray(value) ? Array.prototype : Object.prototype)) return false;
  return Object.values(value).every(plain);
}
window.__SHELL_INTERNALS__ = {
  runCallback(id, data) { calls.push({ run: id, text: JSON.stringify(data), plain: plain(data) }); },
};
)JS";
    for (const std::string& script : scripts) page += script + ";\n";
    // Printing at once is enough here, as inline scripts call runCallback directly and leave
    // nothing pending.
    page += "process.stdout.write(JSON.stringify(calls));\n";
    const auto run = bridge_test::run_script(page);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto calls = nlohmann::json::parse(run.out);
    ASSERT_EQ(calls.size(), scripts.size()) << calls.dump(1);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Four calls belong to each text, so call 7 is texts[1] (7 / 4) in its channel form (7 % 4
        // is 3), where the value sits under message. Both sides are parsed before comparing, so
        // the escaped spelling of the key equals the plain one.
        const auto sent = nlohmann::json::parse(texts[i / 4]);
        const std::string text = calls[i]["text"];
        const auto got = nlohmann::json::parse(text);
        EXPECT_EQ(calls[i]["plain"], true) << i << ": " << text;
        EXPECT_EQ(i % 4 == 3 ? got["message"] : got, sent) << i << ": " << text;
    }
}

}  // namespace
}  // namespace orm
