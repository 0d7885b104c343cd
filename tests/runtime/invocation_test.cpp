// SPDX-License-Identifier: Apache-2.0
// One invocation: its arguments and their messages, page-provided channels, number parsing, and
// the single answer it gives however many threads try.

#include "runtime/plugin/invocation.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <variant>
#include <vector>

#include "runtime/plugin/channel.hpp"
#include "runtime/plugin/command_args.hpp"

namespace orm {
namespace {

// Checks how an invocation reads its arguments, gives its answer and opens channels to the page.
// make_invocation builds one for a fixed command and attaches two recorders: the answer callback
// appends to Answers, and the channel factory ties a callback id to a RecordingSink. A test calls
// the invocation or a channel and then reads the recorders. Writes to them are locked because some
// tests use many threads; tests read them without the lock after joining those threads. The number
// and channel id parsers are also tested directly.
struct SinkCall {
    std::uint32_t callback;
    std::optional<std::uint32_t> index;
    bool is_bytes;
    std::string data;
};

// Records the calls that channels make, in order of arrival. The members are public so that a test
// can read them directly.
class RecordingSink final : public ChannelSink {
  public:
    void send(std::uint32_t callback, std::optional<std::uint32_t> index, bool is_bytes,
              std::string data) override {
        std::lock_guard lock(mutex);
        sent.push_back({callback, index, is_bytes, std::move(data)});
    }
    void end(std::uint32_t callback, std::uint32_t message_count) override {
        std::lock_guard lock(mutex);
        ended.emplace_back(callback, message_count);
    }
    // Held by both send() and end(), since copies of a channel may send, or be the last to go, on
    // different threads.
    std::mutex mutex;
    std::vector<SinkCall> sent;
    // Pairs of callback id and message count, one for each end().
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ended;
};

// Held through a shared pointer by the test and the answer callback, so the responses can still be
// read after the invocation has gone.
struct Answers {
    std::mutex mutex;
    std::vector<InvokeResponse> responses;
};

// The lambdas hold the recorders by shared pointer, so these stay alive while the invocation can
// still use them. The default sink is created anew for each call, which suits tests that do not
// look at channels.
Invocation make_invocation(
    InvokeBody body, std::shared_ptr<Answers> answers,
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>()) {
    Invocation::Details details;
    details.full_command = "plugin:event|listen";
    details.plugin = "event";
    details.command = "listen";
    details.body = std::move(body);
    details.channels = [sink](std::uint32_t callback) { return Channel(callback, sink); };
    return Invocation(std::move(details), [answers](InvokeResponse response) {
        std::lock_guard lock(answers->mutex);
        answers->responses.push_back(std::move(response));
    });
}

// For text known to be valid JSON: value() is called without looking at the result first.
InvokeBody json_body(std::string_view text) {
    return std::move(InvokeBody::parse_json(text)).value();
}

// One body for several tests, with an entry for each kind of outcome: usable values, a negative
// number, a null, and channel strings with and without a plus sign.
const char* const arguments = R"({"event":"shell://resize","count":5,"negative":-1,"nothing":null,)"
                              R"("handler":"__CHANNEL__:42","plus":"__CHANNEL__:+7","list":[1,2]})";

TEST(Arguments, BindByKeyWithTheMessagesPagesSee) {
    auto invocation = make_invocation(json_body(arguments), std::make_shared<Answers>());

    EXPECT_EQ(invocation.arg<std::string>("event").value(), "shell://resize");
    EXPECT_EQ(invocation.arg<std::uint32_t>("count").value(), 5u);
    EXPECT_EQ(invocation.arg<std::vector<int>>("list").value(), (std::vector<int>{1, 2}));

    // These calls all ask for a string, so their results have one type and fit in a table. The two
    // failures for u32 follow separately.
    const std::pair<Result<std::string>, std::string> failures[] = {
        {invocation.arg<std::string>("target"), "command listen missing required key target"},
        // Keys are matched exactly, so a differently cased key is missing.
        {invocation.arg<std::string>("Event"), "command listen missing required key Event"},
        {invocation.arg<std::string>("count"),
         "invalid args `count` for command `listen`: invalid type: integer `5`, expected a string"},
        {invocation.arg<std::string>("nothing"),
         "invalid args `nothing` for command `listen`: invalid type: null, expected a string"},
    };
    for (const auto& [result, message] : failures) {
        ASSERT_FALSE(result) << message;
        EXPECT_EQ(result.error(), message);
    }
    // -1 is an integer but out of range for u32, which is reported as an invalid value. The text
    // further down is reported as an invalid type.
    auto negative = invocation.arg<std::uint32_t>("negative");
    ASSERT_FALSE(negative);
    EXPECT_EQ(
        negative.error(),
        "invalid args `negative` for command `listen`: invalid value: integer `-1`, expected u32");
    auto word = invocation.arg<std::uint32_t>("event");
    ASSERT_FALSE(word);
    EXPECT_EQ(word.error(),
              "invalid args `event` for command `listen`: invalid type: string \"shell://resize\", "
              "expected u32");
}

TEST(Arguments, OptionalOnesMayBeAbsentOrNull) {
    auto invocation = make_invocation(json_body(arguments), std::make_shared<Answers>());
    // value() opens the result, and the nullopt inside it is a success that means no value was
    // given.
    EXPECT_EQ(invocation.optional_arg<std::uint32_t>("absent").value(), std::nullopt);
    EXPECT_EQ(invocation.optional_arg<std::uint32_t>("nothing").value(), std::nullopt);
    EXPECT_EQ(invocation.optional_arg<std::uint32_t>("count").value(), 5u);
    // Being optional excuses an absent key or a null, not a value of the wrong type.
    auto wrong = invocation.optional_arg<std::uint32_t>("event");
    ASSERT_FALSE(wrong);
    // rfind with position 0 can match at the start alone, so this tests for the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(wrong.error().rfind("invalid args `event` for command `listen`: ", 0), 0u)
        << wrong.error();
}

TEST(Arguments, ABytesPayloadHasNoKeys) {
    // The explicit length keeps the leading zero byte; built from the literal alone, the string
    // would end before it and be empty.
    auto invocation = make_invocation(InvokeBody::from_bytes(std::string("\x00\x01", 2)),
                                      std::make_shared<Answers>());
    const std::string message =
        "command listen expected a value for key event but the IPC call used a bytes payload";
    EXPECT_EQ(invocation.arg<std::string>("event").error(), message);
    // The optional form fails as well: a payload that cannot have keys is an error, unlike an
    // object that lacks this one.
    EXPECT_EQ(invocation.optional_arg<std::string>("event").error(), message);
    EXPECT_EQ(invocation.channel_arg("event").error(), message);
    EXPECT_EQ(invocation.body().bytes(), std::string("\x00\x01", 2));
}

TEST(Arguments, NonObjectBodiesHaveNoKeys) {
    // Unlike a bytes payload, JSON that is not an object behaves like an object without keys: a
    // required argument is missing and an optional one is simply not given.
    for (const char* text : {"null", "[1]", "\"event\"", "3"}) {
        auto invocation = make_invocation(json_body(text), std::make_shared<Answers>());
        EXPECT_EQ(invocation.arg<std::string>("event").error(),
                  "command listen missing required key event")
            << text;
        EXPECT_EQ(invocation.optional_arg<std::string>("event").value(), std::nullopt) << text;
    }
    // The default body is the empty object.
    EXPECT_EQ(InvokeBody().root().value().dump(), "{}");
}

TEST(Arguments, ChannelArgumentsNameAPageCallback) {
    auto sink = std::make_shared<RecordingSink>();
    auto invocation = make_invocation(json_body(arguments), std::make_shared<Answers>(), sink);
    {
        auto channel = invocation.channel_arg("handler");
        ASSERT_TRUE(channel) << channel.error();
        EXPECT_EQ(channel->id(), 42u);
        // The sign is accepted and dropped, so `+7` names callback 7.
        EXPECT_EQ(invocation.channel_arg("plus").value().id(), 7u);
    }
    // A string without the prefix, a value that is no string and a missing key each get a message
    // of their own.
    const std::pair<const char*, std::string> failures[] = {
        {"event", "invalid args `event` for command `listen`: invalid channel string"},
        {"count",
         "invalid args `count` for command `listen`: invalid type: integer `5`, expected a string"},
        {"missing", "command listen missing required key missing"},
    };
    for (const auto& [key, message] : failures)
        EXPECT_EQ(invocation.channel_arg(key).error(), message) << key;
    // 4294967296 is 2^32, one more than a u32 can hold, so the prefix is right and the number is
    // refused.
    auto bad_id = make_invocation(json_body(R"({"h":"__CHANNEL__:4294967296"})"),
                                  std::make_shared<Answers>());
    EXPECT_EQ(bad_id.channel_arg("h").error(),
              "invalid args `h` for command `listen`: invalid channel ID");
}

TEST(Numbers, ParseU32AcceptsPlainDecimalWithAnOptionalPlus) {
    // The limit is 2^32 - 1 = 4294967295; the next number, and one too long even for 64 bits, must
    // be refused and not wrapped. Leading zeros and a single plus are accepted. A minus is refused
    // even before zero, and so are spaces, fractions, hexadecimal and exponents.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"0", 0u},
        {"7", 7u},
        {"+7", 7u},
        {"007", 7u},
        {"4294967295", 4294967295u},
        {"+4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-0", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.5", std::nullopt},
        {"0x1", std::nullopt},
        {"1e3", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_u32(text), value) << '"' << text << '"';
}

TEST(Numbers, ChannelIdsNeedThePrefixAndANumber) {
    // The type held by the variant selects the expectation: a number is the id that must come out,
    // text is the error message. The prefix must match exactly, with its case and colon, so
    // `__CHANNEL__12` is an invalid string while `__CHANNEL__:x` is a valid prefix with an invalid
    // ID.
    const std::pair<const char*, std::variant<std::uint32_t, std::string_view>> cases[] = {
        {"__CHANNEL__:12", 12u},
        {"__CHANNEL__:+12", 12u},
        {"__CHANNEL__:0", 0u},
        {"__CHANNEL__:4294967295", 4294967295u},
        {"__CHANNEL__:", invalid_channel_id_message},
        {"__CHANNEL__:x", invalid_channel_id_message},
        {"__CHANNEL__:-1", invalid_channel_id_message},
        {"__CHANNEL__:12 ", invalid_channel_id_message},
        {"__CHANNEL__:4294967296", invalid_channel_id_message},
        {"__CHANNEL__12", invalid_channel_string_message},
        {"__channel__:12", invalid_channel_string_message},
        {" __CHANNEL__:12", invalid_channel_string_message},
        {"12", invalid_channel_string_message},
        {"", invalid_channel_string_message},
    };
    for (const auto& [text, outcome] : cases) {
        auto id = parse_channel_id(text);
        // get_if gives null when the variant holds a message, which selects the failure branch.
        if (const auto* value = std::get_if<std::uint32_t>(&outcome)) {
            ASSERT_TRUE(id) << text << ": " << id.error();
            EXPECT_EQ(*id, *value) << text;
        } else {
            ASSERT_FALSE(id) << text;
            EXPECT_EQ(id.error(), std::get<std::string_view>(outcome)) << text;
        }
    }
    // The table compares against these constants, so their wording is fixed here.
    EXPECT_EQ(invalid_channel_string_message, "invalid channel string");
    EXPECT_EQ(invalid_channel_id_message, "invalid channel ID");
}

TEST(Answer, OnlyTheFirstAnswerIsDelivered) {
    auto answers = std::make_shared<Answers>();
    auto invocation = make_invocation(InvokeBody(), answers);
    EXPECT_FALSE(invocation.answered());
    // Copies share one answered state: after the copy rejects, neither the original nor the copy
    // can deliver another response.
    Invocation copy = invocation;
    copy.reject("first");
    invocation.resolve(nlohmann::json(1));
    copy.resolve_bytes("x");
    EXPECT_TRUE(invocation.answered());
    ASSERT_EQ(answers->responses.size(), 1u);
    EXPECT_EQ(answers->responses[0].kind, InvokeResponse::Kind::Error);
    // The data is JSON text, so the error string keeps its quotes.
    EXPECT_EQ(answers->responses[0].data, "\"first\"");
}

TEST(Answer, ManyThreadsAnsweringAtOnceGiveOneAnswer) {
    // Repeated because a race between answers shows up under some thread timings and not others.
    for (int round = 0; round < 100; ++round) {
        auto answers = std::make_shared<Answers>();
        auto invocation = make_invocation(InvokeBody(), answers);
        constexpr int threads = 8;
        // Holds the workers back until all eight have started, so that their answers collide as
        // closely as possible.
        std::latch start(threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            // Each thread gets its own copy of the invocation and of t, which changes as the loop
            // goes on. The latch is taken by reference and outlives the threads, since they are
            // joined in the same round.
            workers.emplace_back([copy = invocation, t, &start]() mutable {
                start.arrive_and_wait();
                if (t % 2) {
                    copy.resolve(nlohmann::json(t));
                } else {
                    copy.reject("thread " + std::to_string(t));
                }
            });
        }
        // After the joins no thread can still write to the responses, so they are read without the
        // lock.
        for (auto& worker : workers) worker.join();
        ASSERT_EQ(answers->responses.size(), 1u) << "round " << round;
    }
}

// Destroying the last copy sends nothing, not even an error, so whoever holds an invocation has to
// answer it explicitly.
TEST(Answer, AnInvocationDroppedUnansweredNeverAnswers) {
    auto answers = std::make_shared<Answers>();
    { auto invocation = make_invocation(InvokeBody(), answers); }
    EXPECT_TRUE(answers->responses.empty());
}

TEST(Channel, NumbersMessagesAndEndsWhenTheLastCopyGoes) {
    auto sink = std::make_shared<RecordingSink>();
    {
        // The copies number their messages in one sequence from 0, whichever of them sends, and
        // the end is reported when the last of them is destroyed.
        Channel channel(9, sink);
        Channel copy = channel;
        channel.send(nlohmann::json{{"a", 1}});
        copy.send_bytes(std::string("\x01\x02", 2));
        {
            Channel third = copy;
            third.send_json_text("[true]");
        }
        EXPECT_TRUE(sink->ended.empty()) << "two copies are still alive";
    }
    // Stops the test on a different count, because the loop below reads three entries by index.
    ASSERT_EQ(sink->sent.size(), 3u);
    const SinkCall expected[] = {{9, 0u, false, R"({"a":1})"},
                                 {9, 1u, true, std::string("\x01\x02", 2)},
                                 {9, 2u, false, "[true]"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sink->sent[i].callback, expected[i].callback);
        EXPECT_EQ(sink->sent[i].index, expected[i].index);
        EXPECT_EQ(sink->sent[i].is_bytes, expected[i].is_bytes);
        EXPECT_EQ(sink->sent[i].data, expected[i].data);
    }
    // One end for all three copies, with a count of 3, one more than the last index.
    EXPECT_EQ(sink->ended, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{9, 3}}));

    { Channel unused(10, sink); }
    // A channel that never sent anything still reports its end, with a count of 0.
    EXPECT_EQ(sink->ended.back(), (std::pair<std::uint32_t, std::uint32_t>{10, 0}));
}

TEST(Channel, SendersOnManyThreadsGetDistinctIndexes) {
    auto sink = std::make_shared<RecordingSink>();
    constexpr int threads = 8;
    constexpr int per_thread = 100;
    {
        // The block destroys this last copy before the recorded end is read below.
        Channel channel(3, sink);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([copy = channel]() mutable {
                for (int i = 0; i < per_thread; ++i) copy.send(nlohmann::json(i));
            });
        }
        for (auto& worker : workers) worker.join();
    }
    // A set drops repeats, so 800 entries with 799 as the highest mean that the indexes cover 0 to
    // 799 without a gap.
    std::set<std::uint32_t> indexes;
    for (const auto& call : sink->sent) indexes.insert(*call.index);
    EXPECT_EQ(indexes.size(), static_cast<std::size_t>(threads * per_thread));
    EXPECT_EQ(*indexes.rbegin(), static_cast<std::uint32_t>(threads * per_thread - 1));
    // The copies go away on different threads, yet there is a single end, and it counts all 800
    // messages.
    EXPECT_EQ(sink->ended,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, threads * per_thread}}));
}

}  // namespace
}  // namespace orm

namespace orm {
namespace {

TEST(InvokeResponse, WritesTextThatIsNotUtf8WithReplacementCharacters) {
    // A file name is bytes; answering with one must not throw inside an engine callback.
    const nlohmann::json value = {{"path", std::string("/home/a\xff"
                                                       "b")}};
    // The byte 0xff cannot occur in UTF-8 and becomes U+FFFD, whose encoding is EF BF BD, while
    // the text around it is kept. The literal is split before the `b` because a hex escape would
    // otherwise read it as another digit.
    EXPECT_EQ(InvokeResponse::json(value).data,
              "{\"path\":\"/home/a\xEF\xBF\xBD"
              "b\"}");
    // 0xc3 opens a two-byte sequence that the text ends without completing; it also turns into one
    // replacement character.
    EXPECT_EQ(InvokeResponse::error(std::string("bad \xc3")).data, "\"bad \xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace orm
