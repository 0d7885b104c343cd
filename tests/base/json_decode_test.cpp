// SPDX-License-Identifier: Apache-2.0
#include "base/json_decode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace orm {
namespace {

// Shaped like the update manifest, which exercises every kind of field.
struct Platform {
    std::string url;
    std::string signature;

    // Each field is read in turn and the first error returned, so the order here decides which
    // fault is reported: `{"url":"u"}` passes the first read and gives "missing field
    // `signature`". Fields::of has already refused anything but an object, using the given name in
    // its message. Keys never asked for, like `extra` in a test below, are no error.
    static Result<Platform> from_json(const json::Node& node) {
        auto fields = json::Fields::of(node, "struct Platform");
        if (!fields) return fail(std::move(fields).error());
        auto url = fields->required<std::string>("url");
        if (!url) return fail(std::move(url).error());
        auto signature = fields->required<std::string>("signature");
        if (!signature) return fail(std::move(signature).error());
        return Platform{std::move(*url), std::move(*signature)};
    }
};

struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::map<std::string, Platform>> platforms;
    bool silent = false;
    std::uint32_t count = 0;
    std::vector<std::pair<std::string, std::string>> headers;

    static Result<Release> from_json(const json::Node& node) {
        auto fields = json::Fields::of(node, "struct Release");
        if (!fields) return fail(std::move(fields).error());
        Release r;
        // `name` is a second spelling of the same field. Giving both counts as a repeat, in either
        // order, and the message uses the main name `version`.
        auto version = fields->required<std::string>("version", {"name"});
        if (!version) return fail(std::move(version).error());
        r.version = std::move(*version);
        // Absent and null both give nullopt; a value of the wrong type is still an error.
        auto notes = fields->optional<std::string>("notes");
        if (!notes) return fail(std::move(notes).error());
        r.notes = std::move(*notes);
        auto platforms = fields->optional<std::map<std::string, Platform>>("platforms");
        if (!platforms) return fail(std::move(platforms).error());
        r.platforms = std::move(*platforms);
        // The default stands in only for an absent key: `"silent":null` is refused as not a
        // boolean.
        auto silent = fields->or_default("silent", false, {"quiet"});
        if (!silent) return fail(std::move(silent).error());
        r.silent = *silent;
        auto count = fields->or_default<std::uint32_t>("count", 0);
        if (!count) return fail(std::move(count).error());
        r.count = *count;
        // Each header is a JSON array of exactly two strings; `["Only-Name"]` fails with "invalid
        // length 1".
        auto headers =
            fields->or_default<std::vector<std::pair<std::string, std::string>>>("headers", {});
        if (!headers) return fail(std::move(headers).error());
        r.headers = std::move(*headers);
        return r;
    }
};

// The document ends with this call; the Release outlives it because it owns its strings and
// containers.
Result<Release> decode_release(std::string_view text) {
    auto doc = json::Document::parse(text);
    if (!doc) return fail(std::move(doc).error());
    return json::decode<Release>(doc->root());
}

TEST(JsonDecode, ReportsFieldErrorsInTheDecoderWording) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Messages are compared whole. An integer outside the range is an invalid value, while another
    // kind of JSON value is an invalid type: for `count`, -1 and 4294967296 (one past the largest
    // u32) are the former, 1.0 the latter, although it equals a whole number.
    const Case cases[] = {
        {R"({})", "missing field `version`"},
        {R"({"notes":"n"})", "missing field `version`"},
        {R"({"version":"1","name":"2"})", "duplicate field `version`"},
        {R"({"name":"1","version":"2"})", "duplicate field `version`"},
        {R"({"version":"1","version":"2"})", "duplicate field `version`"},
        {R"({"name":"1","name":"1"})", "duplicate field `version`"},
        {R"({"version":"1","notes":null,"notes":"x"})", "duplicate field `notes`"},
        {R"({"version":"1","silent":true,"quiet":true})", "duplicate field `silent`"},
        {R"({"version":1})", "invalid type: integer `1`, expected a string"},
        {R"({"version":-7})", "invalid type: integer `-7`, expected a string"},
        {R"({"version":null})", "invalid type: null, expected a string"},
        {R"({"version":"1","notes":5.5})", "invalid type: floating point `5.5`, expected a string"},
        {R"({"version":"1","notes":{}})", "invalid type: map, expected a string"},
        {R"({"version":"1","silent":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
        {R"({"version":"1","silent":null})", "invalid type: null, expected a boolean"},
        {R"({"version":"1","silent":"a\"b"})",
         R"(invalid type: string "a\"b", expected a boolean)"},
        {R"({"version":"1","count":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"version":"1","count":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"version":"1","count":1.0})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"version":"1","count":[1]})", "invalid type: sequence, expected u32"},
        {R"({"version":"1","platforms":[]})", "invalid type: sequence, expected a map"},
        {R"({"version":"1","platforms":{"linux-x86_64":{"url":"u"}}})",
         "missing field `signature`"},
        {R"({"version":"1","platforms":{"linux-x86_64":true}})",
         "invalid type: boolean `true`, expected struct Platform"},
        {R"({"version":"1","platforms":{"a":{"url":"u","signature":"s","url":"v"}}})",
         "duplicate field `url`"},
        {R"({"version":"1","headers":[["Accept","x"],["Only-Name"]]})",
         "invalid length 1, expected a tuple of size 2"},
        {R"({"version":"1","headers":[["Accept",1]]})",
         "invalid type: integer `1`, expected a string"},
        {R"({"version":"1","headers":{"Accept":"x"}})", "invalid type: map, expected a sequence"},
        {R"([])", "invalid type: sequence, expected struct Release"},
        {R"("1.0.0")", R"(invalid type: string "1.0.0", expected struct Release)"},
    };
    for (const Case& c : cases) {
        const auto release = decode_release(c.text);
        ASSERT_FALSE(release) << "accepted: " << c.text;
        EXPECT_EQ(release.error(), c.error) << c.text;
    }
}

// Values built in memory rather than read from text may hold non-negative integers signed.
TEST(JsonDecode, ReadsSignedAndUnsignedIntegersAlike) {
    const json::Value signed_one(std::int64_t{1});
    // Confirms the starting point: if the value were stored as unsigned, the next check would no
    // longer cover the signed form.
    ASSERT_TRUE(signed_one.is_number_integer() && !signed_one.is_number_unsigned());
    EXPECT_EQ(json::decode<std::uint32_t>(json::Node(signed_one)).value(), 1u);
    EXPECT_EQ(json::decode<std::uint64_t>(json::Node(json::Value(std::uint64_t{1}))).value(), 1u);
    EXPECT_EQ(json::decode<std::uint32_t>(json::Node(json::Value(std::int64_t{-1}))).error(),
              "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(json::decode<std::uint8_t>(json::Node(json::Value(std::int64_t{256}))).error(),
              "invalid value: integer `256`, expected u8");
    // Here the unsigned form meets a signed target: 128 is one past the largest i8, 127.
    EXPECT_EQ(json::decode<std::int8_t>(json::Node(json::Value(std::uint64_t{128}))).error(),
              "invalid value: integer `128`, expected i8");
}

TEST(JsonDecode, DecodesPresentAbsentAndNullFields) {
    // Uses the second spellings `name` and `quiet`, and repeats the key `unknown`: a repeat
    // matters only for fields that are read. The count 4294967295 is the largest u32.
    const auto full = decode_release(R"({
        "name": "v0.2.0", "notes": "Fixes", "unknown": {"deep": [1, 2]}, "unknown": 3,
        "platforms": {"linux-x86_64": {"url": "https://x/a", "signature": "sig", "extra": 1}},
        "quiet": true, "count": 4294967295, "headers": [["Accept", "*/*"], ["X", ""]]
    })");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->version, "v0.2.0");
    EXPECT_EQ(full->notes, "Fixes");
    ASSERT_TRUE(full->platforms);
    ASSERT_EQ(full->platforms->count("linux-x86_64"), 1u);
    EXPECT_EQ(full->platforms->at("linux-x86_64").signature, "sig");
    EXPECT_TRUE(full->silent);
    EXPECT_EQ(full->count, 4294967295u);
    const std::vector<std::pair<std::string, std::string>> headers = {{"Accept", "*/*"}, {"X", ""}};
    EXPECT_EQ(full->headers, headers);

    const auto sparse = decode_release(R"({"version":"1","notes":null,"platforms":null})");
    ASSERT_TRUE(sparse) << sparse.error();
    EXPECT_EQ(sparse->notes, std::nullopt);
    EXPECT_EQ(sparse->platforms, std::nullopt);
    EXPECT_FALSE(sparse->silent);
    EXPECT_EQ(sparse->count, 0u);
}

TEST(JsonDecode, ChecksScalarRanges) {
    // Turns a result into its message, with an empty string for success, so both outcomes can be
    // compared in one line.
    const auto error_of = [](auto result) { return result ? std::string() : result.error(); };
    const auto parse = [](const char* text) { return json::Value::parse(text); };
    EXPECT_EQ(error_of(json::decode<std::int32_t>(parse("-2147483648"))), "");
    // -2147483648 is the lowest i32, so this is one below it; the next case is one above the
    // highest, 2147483647.
    EXPECT_EQ(error_of(json::decode<std::int32_t>(parse("-2147483649"))),
              "invalid value: integer `-2147483649`, expected i32");
    EXPECT_EQ(error_of(json::decode<std::int32_t>(parse("2147483648"))),
              "invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(error_of(json::decode<std::uint8_t>(parse("256"))),
              "invalid value: integer `256`, expected u8");
    EXPECT_EQ(error_of(json::decode<std::uint64_t>(parse("18446744073709551615"))), "");
    // The value is 2 to the 63rd, one past the largest i64; it would still fit the unsigned 64-bit
    // type above.
    EXPECT_EQ(error_of(json::decode<std::int64_t>(parse("9223372036854775808"))),
              "invalid value: integer `9223372036854775808`, expected i64");
    // An integer literal is accepted for a floating point target, but not the reverse, as `1.0`
    // for `count` shows.
    EXPECT_EQ(error_of(json::decode<double>(parse("3"))), "");
    EXPECT_EQ(error_of(json::decode<double>(parse("\"3\""))),
              R"(invalid type: string "3", expected f64)");
    EXPECT_EQ(error_of(json::decode<std::optional<bool>>(parse("null"))), "");
    EXPECT_EQ(error_of(json::decode<json::Value>(parse("[null]"))), "");
}

TEST(JsonDecode, NamesTheVariantsOfAnUnknownString) {
    enum class Kind { Any, AnyLabel, App };
    // The name table fixes the order in which names are listed in the error; matching respects
    // case, so `any` is not `Any`.
    const auto kind = [](const char* text) {
        return json::decode_variant<Kind>(
            json::Node(json::Value::parse(text)),
            {{"Any", Kind::Any}, {"AnyLabel", Kind::AnyLabel}, {"App", Kind::App}});
    };
    ASSERT_TRUE(kind(R"("AnyLabel")"));
    EXPECT_EQ(*kind(R"("AnyLabel")"), Kind::AnyLabel);
    EXPECT_EQ(kind(R"("any")").error(),
              "unknown variant `any`, expected one of `Any`, `AnyLabel`, `App`");
    EXPECT_EQ(kind("3").error(), "invalid type: integer `3`, expected a string");
    const std::string_view two[] = {"a", "b"};
    // Two names are joined by "or"; with three, the wording changes to "one of" and a comma list.
    EXPECT_EQ(json::unknown_variant("c", two), "unknown variant `c`, expected `a` or `b`");
}

TEST(JsonDecode, KeepsKeyOrderAndTheLastOfRepeatedKeys) {
    const auto doc =
        json::Document::parse(R"({"z":1,"a":{"y":[true,{"k":"v"}],"b":null},"m":2,"m":3})");
    ASSERT_TRUE(doc) << doc.error();
    // The value keeps only the last `m`, so the earlier one shows only through repeats().
    EXPECT_EQ(doc->value().dump(), R"({"z":1,"a":{"y":[true,{"k":"v"}],"b":null},"m":3})");
    EXPECT_TRUE(doc->root().repeats("m"));
    EXPECT_FALSE(doc->root().repeats("z"));
}

TEST(JsonDecode, FindsRepeatedKeysAtAnyDepthAndOnlyWhereTheyStillExist) {
    // The first "a" with its repeated "url" is replaced by the second, which repeats nothing.
    auto doc = json::Document::parse(
        R"({"list":[{"url":"1","signature":"s"},{"url":"1","url":"2","signature":"s"}],)"
        R"("a":{"url":"1","url":"2"},"a":{"url":"1","signature":"s"},"we/ird~":{"url":"","url":""}})");
    ASSERT_TRUE(doc) << doc.error();
    const json::Node root = doc->root();

    // The first element is well formed and the second repeats `url`, so the list as a whole fails
    // while element 0 alone decodes below.
    const auto list = json::decode<std::vector<Platform>>(*root.member("list"));
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), "duplicate field `url`");
    EXPECT_TRUE(json::decode<Platform>(root.member("list")->element(0)));
    EXPECT_TRUE(json::decode<Platform>(*root.member("a")));
    // `/` and `~` are the characters JSON Pointer reserves; a key holding both has to be found all
    // the same.
    EXPECT_TRUE(root.member("we/ird~")->repeats("url"));

    // Moving the document keeps what it knows.
    json::Document moved = std::move(*doc);
    // Starts again from `moved`, because `root` was taken from the document that has been moved
    // from.
    EXPECT_TRUE(moved.root().member("we/ird~")->repeats("url"));
}

TEST(JsonDecode, DefersOneRootMemberButChecksAllOfIt) {
    // The member comes back as its exact source text, inner spaces included: `[1, 2 ,3]` is
    // unchanged, without the spaces around it. `rest` is compared with what dump() prints, so it
    // is written compactly.
    const struct {
        std::string text;
        std::optional<std::string> member;  // the deferred text; nullopt when absent
        std::string rest;                   // the document, with the member as null
    } cases[] = {
        {R"({"a":1,"payload":{"x":[1,{"y":"}"}]},"b":2})", R"({"x":[1,{"y":"}"}]})",
         R"({"a":1,"payload":null,"b":2})"},
        {R"({ "payload" :  [1, 2 ,3]  , "b":true })", "[1, 2 ,3]", R"({"payload":null,"b":true})"},
        {R"({"payload":"a \"quoted\" \\ ]","b":0})", R"("a \"quoted\" \\ ]")",
         R"({"payload":null,"b":0})"},
        {R"({"payload":-1.5e3})", "-1.5e3", R"({"payload":null})"},
        {"{\"payload\":null\n}", "null", R"({"payload":null})"},
        // The last of a repeated member is the one that counts, as for any other key.
        {R"({"payload":1,"payload":[2]})", "[2]", R"({"payload":null})"},
        {R"({"pay\u006coad":{"k":1}})", R"({"k":1})", R"({"payload":null})"},
        // Only the root member is deferred.
        {R"({"inner":{"payload":[1]},"q":"payload"})", std::nullopt,
         R"({"inner":{"payload":[1]},"q":"payload"})"},
        {R"([{"payload":1}])", std::nullopt, R"([{"payload":1}])"},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> member;
        const auto doc = json::Document::parse_deferring(c.text, "payload", member);
        ASSERT_TRUE(doc) << c.text << ": " << doc.error();
        EXPECT_EQ(doc->value().dump(), c.rest) << c.text;
        ASSERT_EQ(member.has_value(), c.member.has_value()) << c.text;
        if (member) {
            EXPECT_EQ(std::string(*member), *c.member) << c.text;
        }
    }

    // Repeats are still noticed at the root and inside the other members.
    std::optional<std::string_view> member;
    // The first `payload` repeats `k` inside itself, but the later 3 replaces it. `o` is an
    // ordinary member, so its repeated `u` is recorded as usual.
    const auto doc = json::Document::parse_deferring(
        R"({"payload":{"k":1,"k":2},"payload":3,"o":{"u":1,"u":2}})", "payload", member);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_TRUE(doc->root().repeats("payload"));
    EXPECT_TRUE(doc->root().member("o")->repeats("u"));

    // A fault inside the deferred member fails the whole text, with the reader's message.
    for (const char* text :
         {R"({"payload":[1,}],"b":1})", R"({"payload":{"a" 1}})", "{\"payload\":\"\xFF\"}"}) {
        const auto plain = json::Document::parse(text);
        const auto deferred = json::Document::parse_deferring(text, "payload", member);
        ASSERT_FALSE(deferred) << text;
        EXPECT_EQ(deferred.error(), plain.error()) << text;
    }
}

// What the deferring reader builds outside the member is bounded; the member itself is not
// counted, however large, and the quick way for large texts counts the same.
TEST(JsonDecode, DeferringBoundsTheValuesBuiltBesidesTheMember) {
    // Builds an array of 3000 ones, 6001 characters long, far over the limit of 7 values if its
    // elements counted.
    std::string many = "[";
    for (int i = 0; i < 3000; ++i) many += (i ? ",1" : "1");
    many += "]";
    struct Case {
        std::string rest;  // the members besides the payload
        bool fits;         // within 7 values: the root, the note, the payload's null and these
    };
    // The root, the note and the null make 3, leaving 4. `"a":1,"b":[1,2]` adds 1, then 1 for the
    // array and 2 for its elements: 7 in all, which fits; a third element makes 8. In the last
    // case a, b, c, its 0 and d add 5, again 8.
    const Case cases[] = {
        {R"("a":1,"b":[1,2])", true},
        {R"("a":1,"b":[1,2,3])", false},
        {R"("a":{"b":{"c":null}})", true},
        {R"("a":{"b":{"c":[0]}},"d":0)", false},
    };
    for (const bool large : {false, true}) {
        const std::string note = large ? std::string(5000, 'f') : "n";
        for (const auto& c : cases) {
            const std::string text =
                R"({"note":")" + note + R"(",)" + c.rest + R"(,"payload":)" + many + "}";
            SCOPED_TRACE((large ? "large: " : "small: ") + c.rest);
            std::optional<std::string_view> member;
            const auto doc = json::Document::parse_deferring(text, "payload", member, 7);
            if (c.fits) {
                ASSERT_TRUE(doc) << doc.error();
                ASSERT_TRUE(member);
                EXPECT_EQ(member->size(), many.size());
            } else {
                ASSERT_FALSE(doc);
                EXPECT_EQ(doc.error(), "more than 7 values besides `payload`");
            }
        }
    }
}

// Large texts take a quicker way to the deferred member; it must agree with the reader on every
// text: what is accepted, the error message, the value and the member's text.
TEST(JsonDecode, DeferringLargeTextsAgreesWithTheReader) {
    const std::string filler = std::string(5000, 'f');
    // The head before the filler is 19 characters, so the filler takes offsets 19 to 5018 and the
    // payload begins at 5031. The cuts and random faults below rely on these positions.
    auto message = [&](const std::string& payload) {
        return R"({"cmd":"c","note":")" + filler + R"(","payload":)" + payload + R"(,"k":1})";
    };
    // The ordinary parse is the measure. Both ways must agree on acceptance; then either the
    // messages are compared, or the member's text and the remaining value. ASSERT leaves only this
    // lambda, not the test around it.
    auto expect_same = [](const std::string& text) {
        const auto plain = json::Document::parse(text);
        std::optional<std::string_view> member;
        const auto deferred = json::Document::parse_deferring(text, "payload", member);
        // Prints only what follows offset 5000, to keep most of the filler out of a failure; a
        // text must therefore be at least 5000 characters long, or substr throws.
        ASSERT_EQ(static_cast<bool>(plain), static_cast<bool>(deferred)) << text.substr(5000);
        if (!plain) {
            EXPECT_EQ(plain.error(), deferred.error());
            return;
        }
        json::Value rest = plain->value();
        const bool has_member = rest.is_object() && rest.contains("payload");
        ASSERT_EQ(has_member, member.has_value());
        if (!has_member) return;
        EXPECT_EQ(json::Value::parse(*member), rest["payload"]);
        rest["payload"] = nullptr;
        EXPECT_EQ(deferred->value(), rest);
    };
    const std::string payloads[] = {
        "[0,7,14,255]",
        R"({"a":[{"b":"}]"},-0.5,true,false,null]})",
        R"("Stra\u00dfe \"x\" \\ / \b\f\n\r\t")",
        "\"Stra\xC3\x9F"
        "e\"",
        "\"\xC3\"",
        "\"\xED\xA0\x80\"",
        R"("\ud83d\ude00")",
        R"("\ud83d")",
        R"("\ude00")",
        R"("\ud83d\u0041")",
        "\"a\x01"
        "b\"",
        "1e400",
        "1E2",
        "-",
        "01",
        "1.",
        ".5",
        "-0",
        "[1,]",
        "[,1]",
        "{\"a\"}",
        "{\"a\":}",
        "{,}",
        "[]",
        "{}",
        "tru",
        "nul",
        "[[[[[[[[[[1]]]]]]]]]]",
        "[[[1]]",
        "\"unterminated",
        std::string(400, '9'),
        "[" + std::string(300, '1') + "]",
        R"("\x")",
        R"("\u12G4")",
    };
    for (const auto& payload : payloads) expect_same(message(payload));

    // Cut short anywhere after the filler and closed by one byte: among them a text whose last
    // key is left open, as in `"payload}`.
    const std::string whole = message("[1]");
    for (std::size_t cut = 5000; cut < whole.size(); ++cut) {
        for (const char* close : {"}", "\"", ":"}) expect_same(whole.substr(0, cut) + close);
    }

    // Random faults anywhere in a valid message, the member included.
    const std::string base = message(R"({"list":[1,2,{"s":"a\"b","t":[true,null]}],"n":-12.5})");
    // The seed is fixed and the sequence of mt19937 is set by the C++ standard, so a failing round
    // comes back on every run.
    std::mt19937 random(20261220);
    // Holds characters JSON syntax is made of, a control byte, and the two bytes of a UTF-8
    // letter, which are picked one at a time and so can give broken sequences. The letter after a
    // hex escape must not be a hex digit, or it would join the escape; `u` after \xA4 is none.
    const std::string alphabet = "{}[]\",:\\ 0123456789-.eEtrufalsn\x01\xC3\xA4ux";
    for (int round = 0; round < 3000; ++round) {
        std::string text = base;
        const int faults = 1 + static_cast<int>(random() % 3);
        // The position is drawn from the current length each time, since an earlier insert or
        // erase may have changed it. In the unchanged message offset 5010 lies 9 characters before
        // the note's closing quote, so nearly all of the targeted range is the tail.
        for (int f = 0; f < faults; ++f) {
            // Most faults land near the member, where the quick way does its work.
            const std::size_t at =
                random() % 4 == 0 ? random() % text.size() : 5010 + random() % (text.size() - 5010);
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0:
                    text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                    break;
                case 1:
                    text.erase(at, 1);
                    break;
                default:
                    text[at] = c;
                    break;
            }
        }
        expect_same(text);
        // An ASSERT inside the lambda ends only the lambda; without this check the remaining
        // rounds would go on after a failure.
        if (HasFatalFailure()) return;
    }
}

// nested(2) gives `[[]]`; with `{"k":`, `}` and `0` it gives `{"k":{"k":0}}`. Objects need an
// inner value, since a key cannot stand without one. The text is built by loops, so 100000 levels
// cost length, not stack.
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inner = "") {
    std::string text;
    text.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// Follows the first child only, in a loop rather than by recursion, so deep values use no extra
// stack. An empty container has no child to follow and counts itself: for `[[]]` the outer adds 1
// and the empty inner one returns 2, while `[1]` stops at the number with 1.
std::size_t depth_of(const json::Value& value) {
    std::size_t depth = 0;
    for (const json::Value* at = &value; at->is_structured(); ++depth) {
        if (at->empty()) return depth + 1;
        at = at->is_array() ? &at->front() : &at->begin().value();
    }
    return depth;
}

TEST(JsonDecode, RefusesTextsNestedDeeperThanTheLimitWithTheReadersMessage) {
    const std::string deepest = nested(json::max_depth);
    const std::string objects = nested(json::max_depth, R"({"k":)", "}", "0");
    // Deep values followed by one more key of their object: growing the object must not copy them.
    const std::string hostile = R"({"a":)" + nested(100'000) + R"(,"b":1})";
    // The refused bracket is the 513th opening one. After one more `[` that is column 513; with
    // `{"k":`, 5 characters a level, it is 5 * 512 + 1 = 2561; in `hostile` the object is the
    // first level and takes 5 characters, so the 512th `[` is refused at 5 + 512 = 517.
    const struct {
        std::string what;
        std::string text;
        std::optional<std::size_t> column;  // of the refused bracket; nullopt when accepted
    } cases[] = {
        {"arrays at the limit", deepest, std::nullopt},
        {"objects at the limit", objects, std::nullopt},
        {"arrays past it", "[" + deepest + "]", json::max_depth + 1},
        {"objects past it", R"({"k":)" + objects + "}", 5 * json::max_depth + 1},
        {"mixed, on a later line", "\n [" + nested(json::max_depth, R"({"k":[)", "]}") + "]", 4},
        {"one more key after a deep value", hostile, 5 + json::max_depth},
        {"a deep array", nested(100'000), json::max_depth + 1},
        {"brackets inside strings do not count", "[\"" + std::string(2000, '[') + "\"]",
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto doc = json::Document::parse(c.text);
        std::optional<std::string_view> member;
        const auto deferring = json::Document::parse_deferring(
            R"({"cmd":"x","payload":)" + c.text + R"(,"error":1})", "payload", member);
        if (!c.column) {
            EXPECT_TRUE(doc) << c.what << ": " << doc.error();
            continue;
        }
        EXPECT_FALSE(doc) << c.what;
        EXPECT_FALSE(deferring) << c.what;
        // An unexpected success has been recorded above; going on would read error() from a result
        // that has none.
        if (doc) continue;
        EXPECT_NE(doc.error().find("nesting deeper than 512 levels"), std::string::npos)
            << doc.error();
        if (c.what.find("later line") != std::string::npos) {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(doc.error().rfind("parse error at line 2, column ", 0), 0u) << doc.error();
        } else {
            EXPECT_EQ(doc.error().rfind(
                          "parse error at line 1, column " + std::to_string(*c.column) + ":", 0),
                      0u)
                << c.what << ": " << doc.error();
        }
    }
    // Accepting the text is not enough: the value built from it has to have all 512 levels.
    EXPECT_EQ(depth_of(json::Document::parse(deepest)->value()), json::max_depth);
}

// A deferred member is built on its own later, so it may nest as deep as a whole text; on the
// quick way for large texts as on the full one.
TEST(JsonDecode, DeferredMembersMayNestAsDeepAsAWholeText) {
    for (const std::size_t pad : {std::size_t{0}, std::size_t{10'000}}) {
        for (const std::size_t depth : {json::max_depth, json::max_depth + 1}) {
            const std::string head = R"({"pad":")" + std::string(pad, 'p') + R"(","payload":)";
            const std::string text = head + nested(depth) + "}";
            std::optional<std::string_view> member;
            const auto doc = json::Document::parse_deferring(text, "payload", member);
            SCOPED_TRACE("pad " + std::to_string(pad) + ", depth " + std::to_string(depth));
            // The root object is not counted against the member: 512 levels inside it are accepted
            // although the whole text then has 513.
            ASSERT_EQ(static_cast<bool>(doc), depth <= json::max_depth);
            if (doc) {
                EXPECT_TRUE(json::Document::parse(*member));
                continue;
            }
            // Columns count from 1, and head.size() characters come before the member, whose 513th
            // bracket is refused. Without padding the head has 20 characters, which gives column
            // 20 + 512 + 1 = 533.
            EXPECT_EQ(doc.error(), "parse error at line 1, column " +
                                       std::to_string(head.size() + json::max_depth + 1) +
                                       ": syntax error while parsing value - nesting deeper "
                                       "than 512 levels");
        }
    }
    // Elsewhere in the message the whole text counts.
    std::optional<std::string_view> member;
    // `options` is an ordinary member, so the root and its 512 arrays make 513 levels.
    EXPECT_FALSE(json::Document::parse_deferring(R"({"options":)" + nested(json::max_depth) + "}",
                                                 "payload", member));
}

TEST(JsonDecode, PassesOnTheReadersMessage) {
    for (const char* text : {"", "{", R"({"a":1,})", "[1] x", "{\"a\":\"\xFF\"}", "NaN"}) {
        const auto doc = json::Document::parse(text);
        ASSERT_FALSE(doc) << text;
        EXPECT_EQ(doc.error().rfind("parse error at line 1", 0), 0u) << doc.error();
    }
}

}  // namespace
}  // namespace orm
