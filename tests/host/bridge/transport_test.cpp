// SPDX-License-Identifier: Apache-2.0
// Reading invocations off the `ipc` scheme and off posted messages, and the scheme's answers.

#include "host/bridge/core/transport.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json_decode.hpp"

namespace orm {
namespace {

// Tests how an invocation is read, from a request on the ipc scheme or from a posted JSON message,
// and how answers and log lines are written. Both readers end in the same kind of request, with
// command, callback ids, key, URL, headers and body. The scheme tests start from valid_request and
// spoil it through changed, so a failure points at the altered part; the posted tests build their
// JSON text directly. Reading a key is separate from judging it: the parsers here report whatever
// key they find. The last tests compare the quick reader of posted messages with the full one.
const std::string key = "k3y-Z85.chars+/=";

// A request the parser accepts; each case below spoils it in one or two places.
SchemeRequest valid_request() {
    SchemeRequest request;
    // Decodes to plugin:app|version, the command the first test expects.
    request.uri = "ipc://localhost/plugin%3Aapp%7Cversion";
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"},
                       {"Shell-Invoke-Key", key},
                       {"Origin", "shell://localhost"},
                       {"Shell-Callback", "11"},
                       {"Shell-Error", "12"}};
    request.body = R"({"a":1})";
    return request;
}

// A header to set (a value) or to remove (nullopt).
using HeaderChange = std::pair<std::string, std::optional<std::string>>;

// Starts from the valid request and applies each change by removing the header of that name and
// then adding the new value, if there is one. Removing first means a change replaces a header
// instead of doubling it; the replaced header moves to the end of the list. Names are compared
// exactly, so a different casing would add a second header. An unset body keeps the valid one,
// while an empty string really empties it.
SchemeRequest changed(std::vector<HeaderChange> changes,
                      std::optional<std::string> body = std::nullopt) {
    SchemeRequest request = valid_request();
    for (auto& [name, value] : changes) {
        // clang 14 cannot capture a structured binding, so the lambda takes a reference to it.
        std::erase_if(request.headers,
                      [&n = name](const auto& header) { return header.name == n; });
        if (value) request.headers.emplace_back(name, *value);
    }
    if (body) request.body = *body;
    return request;
}

// Gives the body as compact JSON for comparing. Meant for JSON bodies; the tests check is_bytes
// first where a body could be either.
std::string json_text(const InvokeBody& body) {
    return body.root().value().dump();
}

// The two ids sit at the ends of the 32-bit range, 4294967295 and 0, so zero must count as a value
// and the largest must not overflow. The URL comes from the Origin header, not from the request's
// own address.
TEST(IpcRequest, ReadsEveryPartOfAWellFormedRequest) {
    SchemeRequest request =
        changed({{"Shell-Callback", "4294967295"}, {"Shell-Error", "0"}, {"X-Extra", "kept"}});
    auto parsed = parse_ipc_request(request);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->cmd, "plugin:app|version");
    EXPECT_EQ(parsed->callback, 4294967295u);
    EXPECT_EQ(parsed->error, 0u);
    EXPECT_EQ(parsed->invoke_key, key);
    EXPECT_EQ(parsed->url, "shell://localhost");
    ASSERT_FALSE(parsed->body.is_bytes());
    EXPECT_EQ(json_text(parsed->body), R"({"a":1})");
    // Every request header travels on: the channel-data fetch reads its id from them.
    EXPECT_EQ(parsed->headers, request.headers);
}

// One spoiled request: the header changes, an optional body to replace the valid one, and the
// exact message expected.
struct MalformedCase {
    const char* what;
    std::vector<HeaderChange> changes;
    std::optional<std::string> body;
    std::string message;
};

// GoogleTest finds this function by the argument's type and prints the case by its name; without
// it a failure would show the struct as raw bytes.
void PrintTo(const MalformedCase& c, std::ostream* out) {
    *out << c.what;
}

class MalformedIpcRequest : public testing::TestWithParam<MalformedCase> {};

// Compares the whole message, so a request refused for a different reason than the intended one
// fails too.
TEST_P(MalformedIpcRequest, AnswersWithItsMessage) {
    const MalformedCase& c = GetParam();
    auto parsed = parse_ipc_request(changed(c.changes, c.body));
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error(), c.message) << c.what;
}

// The expected messages, in the order the parser makes its checks. Most headers have one text for
// a missing value, one for a value with characters that are not allowed, and one for a value of
// the wrong form.
const std::string unknown_type = "unknown content type";
const std::string no_key = "missing Shell-Invoke-Key header";
const std::string key_not_string = "Shell invoke key header value must be a string";
const std::string no_origin = "missing Origin header";
const std::string origin_not_string = "Origin header value must be a string";
const std::string origin_not_url = "Origin header is not a valid URL";
const std::string no_callback = "missing Shell-Callback header";
const std::string callback_not_string = "Shell callback header value must be a string";
const std::string callback_not_number = "Shell callback header value must be a numeric string";
const std::string no_error = "missing Shell-Error header";
const std::string error_not_string = "Shell error header value must be a string";
const std::string error_not_number = "Shell error header value must be a numeric string";

// The parser stops at the first fault, and the cases with two faults pin the order. With a
// nonsense content type and no key the answer is the content type's message; with a bad error id
// and the broken body { it is the error id's, so the body is read last. For ids, 4294967296 is the
// first number too large, and signs, fractions, hex and blanks are refused.
INSTANTIATE_TEST_SUITE_P(
    InCheckOrder, MalformedIpcRequest,
    testing::Values(
        // b. Content type: present, visible, but not a media type.
        MalformedCase{"no subtype", {{"Content-Type", "application/"}}, {}, unknown_type},
        MalformedCase{"no slash", {{"Content-Type", "json"}}, {}, unknown_type},
        MalformedCase{"no type", {{"Content-Type", "/json"}}, {}, unknown_type},
        MalformedCase{
            "space in the essence", {{"Content-Type", "application json"}}, {}, unknown_type},
        MalformedCase{"empty", {{"Content-Type", ""}}, {}, unknown_type},
        MalformedCase{"parameter without value",
                      {{"Content-Type", "application/json; charset"}},
                      {},
                      unknown_type},
        MalformedCase{"parameter without name",
                      {{"Content-Type", "application/json; =utf-8"}},
                      {},
                      unknown_type},
        MalformedCase{"content type before the key",
                      {{"Content-Type", "nonsense"}, {"Shell-Invoke-Key", std::nullopt}},
                      {},
                      unknown_type},
        // c. Invoke key.
        MalformedCase{"no key", {{"Shell-Invoke-Key", std::nullopt}}, {}, no_key},
        MalformedCase{"key before origin",
                      {{"Shell-Invoke-Key", std::nullopt}, {"Origin", std::nullopt}},
                      {},
                      no_key},
        MalformedCase{
            "key with a control character", {{"Shell-Invoke-Key", "k\x01y"}}, {}, key_not_string},
        MalformedCase{"key with DEL", {{"Shell-Invoke-Key", "k\x7f"}}, {}, key_not_string},
        MalformedCase{"key with UTF-8", {{"Shell-Invoke-Key", "k\xC3\xA4y"}}, {}, key_not_string},
        // d. Origin.
        MalformedCase{"no origin", {{"Origin", std::nullopt}}, {}, no_origin},
        MalformedCase{"origin before callback",
                      {{"Origin", std::nullopt}, {"Shell-Callback", std::nullopt}},
                      {},
                      no_origin},
        MalformedCase{
            "origin with a line break", {{"Origin", "shell://localhost\n"}}, {}, origin_not_string},
        MalformedCase{
            "origin with UTF-8", {{"Origin", "https://\xC3\xA4.example"}}, {}, origin_not_string},
        MalformedCase{"opaque origin", {{"Origin", "null"}}, {}, origin_not_url},
        MalformedCase{"empty origin", {{"Origin", ""}}, {}, origin_not_url},
        MalformedCase{"host without scheme", {{"Origin", "localhost"}}, {}, origin_not_url},
        // e. Success callback id.
        MalformedCase{"no callback", {{"Shell-Callback", std::nullopt}}, {}, no_callback},
        MalformedCase{"callback before error",
                      {{"Shell-Callback", std::nullopt}, {"Shell-Error", std::nullopt}},
                      {},
                      no_callback},
        MalformedCase{"callback with a control character",
                      {{"Shell-Callback", "1\x02"}},
                      {},
                      callback_not_string},
        MalformedCase{"empty callback", {{"Shell-Callback", ""}}, {}, callback_not_number},
        MalformedCase{"negative callback", {{"Shell-Callback", "-1"}}, {}, callback_not_number},
        MalformedCase{
            "callback over 32 bits", {{"Shell-Callback", "4294967296"}}, {}, callback_not_number},
        MalformedCase{
            "callback with a fraction", {{"Shell-Callback", "1.0"}}, {}, callback_not_number},
        MalformedCase{"callback in hex", {{"Shell-Callback", "0x10"}}, {}, callback_not_number},
        MalformedCase{"callback with a space", {{"Shell-Callback", " 1"}}, {}, callback_not_number},
        // f. Error callback id.
        MalformedCase{"no error id", {{"Shell-Error", std::nullopt}}, {}, no_error},
        MalformedCase{"error id with UTF-8", {{"Shell-Error", "\xC2\xB9"}}, {}, error_not_string},
        MalformedCase{"error id not a number", {{"Shell-Error", "two"}}, {}, error_not_number},
        MalformedCase{
            "error id over 32 bits", {{"Shell-Error", "99999999999"}}, {}, error_not_number},
        MalformedCase{
            "error id before the body", {{"Shell-Error", "x"}}, std::string("{"), error_not_number},
        // g. Body.
        MalformedCase{
            "csv", {{"Content-Type", "text/csv"}}, {}, "content type text/csv is not implemented"},
        MalformedCase{"csv, odd casing and a parameter",
                      {{"Content-Type", "Text/CSV; header=present"}},
                      {},
                      "content type text/csv is not implemented"},
        MalformedCase{"plain text",
                      {{"Content-Type", "text/plain;charset=utf-8"}},
                      {},
                      "content type text/plain is not implemented"}),
    [](const testing::TestParamInfo<MalformedCase>& param) {
        // GoogleTest accepts only letters, digits and underscores in a test name, so other
        // characters become underscores: "no key" turns into no_key. Names must stay different
        // after this change.
        std::string name;
        for (const char c : std::string(param.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        // The cast above matters because isalnum is undefined for negative values, which a signed
        // char can hold.
        return name;
    });

// The request parser must pass on the JSON reader's own message, so the expected text is taken
// from that reader instead of being written out. The cases include text after a complete value, as
// in {} {}.
TEST(IpcRequest, InvalidJsonAnswersWithTheParsersMessage) {
    for (const std::string body : {"{", "[1,]", "{\"a\":}", "nul", "{} {}"}) {
        auto parsed = parse_ipc_request(changed({}, body));
        ASSERT_FALSE(parsed) << body;
        const auto parser = json::Document::parse(body);
        ASSERT_FALSE(parser) << body;
        EXPECT_EQ(parsed.error(), parser.error()) << body;
        EXPECT_FALSE(parsed.error().empty());
    }
}

// Depth 3 gives [[[]]], so the result has exactly that many levels and twice as many characters.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// A hostile page's body: a value far deeper than any page needs, then one more key of its
// object. Both transports refuse it with the reader's message, whatever key it carries, and
// both take the same payloads.
TEST(DeepBodies, BothTransportsRefuseThemWithTheReadersMessage) {
    // The object around the arrays is a level of its own. With max_depth arrays inside, the value
    // is one level too deep, and with one array fewer it just fits.
    const struct {
        std::string what;
        std::string payload;
        bool accepted;
    } cases[] = {
        {"100,000 levels then a key", R"({"a":)" + nested_arrays(100'000) + R"(,"b":1})", false},
        {"one level too deep", R"({"a":)" + nested_arrays(json::max_depth) + "}", false},
        {"at the limit", R"({"a":)" + nested_arrays(json::max_depth - 1) + "}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The key is an arbitrary text, since the parsers do not compare it with anything.
        auto scheme = parse_ipc_request(changed({{"Shell-Invoke-Key", "any"}}, c.payload));
        // Here the payload sits inside the message object, one level further down than as a scheme
        // body. The case at the limit must be accepted all the same, so the payload's depth may
        // not include the message around it.
        auto posted = parse_posted_message(
            R"({"cmd":"plugin:app|version","callback":1,"error":2,"payload":)" + c.payload +
                R"(,"__SHELL_INVOKE_KEY__":"any"})",
            "https://site.example/");
        EXPECT_EQ(static_cast<bool>(scheme), c.accepted);
        // Must stop on a mismatch, because the lines below open the value or the error of both
        // results.
        ASSERT_EQ(static_cast<bool>(posted), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(posted->request.body.root().value(), scheme->body.root().value());
            continue;
        }
        EXPECT_EQ(scheme.error(), json::Document::parse(c.payload).error());
        // The opening {"a": takes five columns, so the arrays start in column 6 and the 512th
        // bracket stands in column 517. With the object as level one, that bracket opens level
        // 513, the first one refused. Both refused cases stop there, so the 100,000-level body is
        // not followed down to its end.
        EXPECT_EQ(scheme.error().rfind("parse error at line 1, column 517: ", 0), 0u)
            << scheme.error();
        // Only part of the text is compared, as the column in a posted message depends on the
        // fields before the payload.
        EXPECT_NE(posted.error().find("nesting deeper than 512 levels"), std::string::npos)
            << posted.error();
    }
}

// An unset content_type removes the header, and an unset json means the body must come back as raw
// bytes.
struct BodyCase {
    const char* what;
    std::optional<std::string> content_type;
    std::string body;
    std::optional<std::string> json;  // the parsed JSON, or nullopt for a bytes body
};

// Without a usable content type the body is bytes. A header value with a control or non-ASCII
// character counts as no header at all, unlike such a value in the key or the ids, which is an
// error. Casing, blanks around the value and parameters do not change the choice.
TEST(IpcRequest, ContentTypeChoosesHowTheBodyIsRead) {
    // Seven characters of JSON, then a zero byte and 0xff, nine in all. It looks like JSON at the
    // start but is not valid as a whole, so reading it the wrong way fails.
    const std::string raw = std::string("{\"a\":1}\0\xff", 9);
    const BodyCase cases[] = {
        {"absent: bytes", std::nullopt, raw, std::nullopt},
        {"octet-stream", "application/octet-stream", raw, std::nullopt},
        {"octet-stream, upper case", "APPLICATION/OCTET-STREAM", raw, std::nullopt},
        {"control character: treated as absent", "application/json\x01", raw, std::nullopt},
        {"non-ASCII: treated as absent", "application/j\xC3\xA4son", raw, std::nullopt},
        {"json", "application/json", R"([1,"x"])", R"([1,"x"])"},
        {"json, empty body is an empty object", "application/json", "", "{}"},
        {"json with a parameter", "application/json; charset=utf-8", "true", "true"},
        {"json with a quoted parameter", "application/json; charset=\"utf-8\"", "1", "1"},
        {"json, odd casing", "Application/JSON", "null", "null"},
        {"json, surrounding blanks and a tab", " application/json\t; a=b ", "{}", "{}"},
    };
    for (const BodyCase& c : cases) {
        SchemeRequest request = changed({{"Content-Type", c.content_type}}, c.body);
        auto parsed = parse_ipc_request(request);
        ASSERT_TRUE(parsed) << c.what << ": " << parsed.error();
        // An empty JSON body gives {} and not an error, so a command always has an object to read
        // its arguments from in that case.
        if (c.json) {
            ASSERT_FALSE(parsed->body.is_bytes()) << c.what;
            EXPECT_EQ(json_text(parsed->body), *c.json) << c.what;
        } else {
            ASSERT_TRUE(parsed->body.is_bytes()) << c.what;
            EXPECT_EQ(parsed->body.bytes(), raw) << c.what;
        }
    }
}

// The command is the path without its leading slash, query and fragment. It is decoded exactly
// once: %2541 becomes %41 and not A. A percent sign without two hex digits stays as it is, an
// encoded slash becomes part of the name, and an empty path gives an empty command, not an error.
TEST(IpcRequest, CommandIsThePercentDecodedPath) {
    const std::pair<const char*, std::string> cases[] = {
        {"ipc://localhost/plugin%3Aapp%7Cversion", "plugin:app|version"},
        {"ipc://localhost/plugin:event|listen", "plugin:event|listen"},
        {"ipc://localhost/unknown", "unknown"},
        {"ipc://localhost/", ""},
        {"ipc://localhost/caf%C3%A9%20x", "caf\xC3\xA9 x"},
        {"ipc://localhost/a%2Fb", "a/b"},
        {"ipc://localhost/%2541", "%41"},
        {"ipc://localhost/a%zz", "a%zz"},
        {"ipc://localhost/plugin%3Aa%7Cb?query=1#frag", "plugin:a|b"},
        // Invalid UTF-8 is replaced, not passed on.
        {"ipc://localhost/a%FFb",
         "a\xEF\xBF\xBD"
         "b"},
        {"ipc://localhost/x%C3", "x\xEF\xBF\xBD"},
    };
    for (const auto& [uri, cmd] : cases) {
        SchemeRequest request = valid_request();
        request.uri = uri;
        auto parsed = parse_ipc_request(request);
        ASSERT_TRUE(parsed) << uri << ": " << parsed.error();
        EXPECT_EQ(parsed->cmd, cmd) << uri;
    }
}

// The lookup returns a null pointer for a missing header. Turning that into an empty optional lets
// a test compare with a text or with nullopt, without touching a null pointer.
std::optional<std::string> header(const SchemeResponse& response, std::string_view name) {
    const std::string* value = response.header(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// Page script can read a custom header of a cross-origin answer only if the answer exposes it, so
// Shell-Response has to be listed; without that the page could not tell an ok from an error.
void expect_cors(const SchemeResponse& response) {
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Shell-Response");
}

// A browser asks with OPTIONS before it sends a cross-origin request with custom headers such as
// the key and the callback ids. The star lets these through. The answer has no Shell-Response
// because no command ran.
TEST(IpcResponse, PreflightAllowsEveryHeader) {
    const SchemeResponse response = ipc_preflight_response();
    EXPECT_EQ(response.status, 200);
    expect_cors(response);
    EXPECT_EQ(header(response, "Access-Control-Allow-Headers"), "*");
    EXPECT_EQ(header(response, "Shell-Response"), std::nullopt);
    EXPECT_TRUE(response.body.empty());
}

// These answers report that the request never became a command call. The missing Shell-Response
// header sets them apart from a command's own error, which carries that header and status 200.
TEST(IpcResponse, FailuresArePlainTextWithoutAnOkMark) {
    for (const auto& [status, text] :
         {std::pair{500, std::string(failed_webview_reference_message)},
          std::pair{405, std::string(method_not_allowed_message)},
          std::pair{500, std::string("missing Origin header")}}) {
        const SchemeResponse response = ipc_text_response(status, text);
        EXPECT_EQ(response.status, status);
        expect_cors(response);
        EXPECT_EQ(header(response, "Content-Type"), "text/plain");
        EXPECT_EQ(header(response, "Shell-Response"), std::nullopt);
        EXPECT_EQ(response.body, text);
    }
    // The loop compares the two constants only with themselves, so their wording is pinned here.
    EXPECT_EQ(failed_webview_reference_message, "failed to acquire webview reference");
    EXPECT_EQ(method_not_allowed_message, "only POST and OPTIONS are allowed");
}

// A command that fails still answers with status 200, and the outcome is told by Shell-Response
// alone. The content type follows the body: octet-stream for bytes, JSON for the rest, errors
// included.
TEST(IpcResponse, AnswersCarryTheOutcomeAndTheBodyType) {
    // Holds a zero byte and a byte above 127, so the length is given and the body must not be cut
    // or re-encoded.
    const std::string bytes("\x00\x01\xfe", 3);
    const struct {
        InvokeResponse response;
        const char* outcome;
        const char* content_type;
        std::string body;
    } cases[] = {
        {InvokeResponse::json(nlohmann::json{{"v", "1.2.3"}}), "ok", "application/json",
         R"({"v":"1.2.3"})"},
        {InvokeResponse::json_text("\"1.2.3\""), "ok", "application/json", "\"1.2.3\""},
        {InvokeResponse::bytes(bytes), "ok", "application/octet-stream", bytes},
        // A string error travels as a quoted JSON string.
        {InvokeResponse::error("Command plugin:app|version not allowed by ACL"), "error",
         "application/json", "\"Command plugin:app|version not allowed by ACL\""},
        {InvokeResponse::error(nlohmann::json{{"code", 3}}), "error", "application/json",
         R"({"code":3})"},
    };
    for (const auto& c : cases) {
        const SchemeResponse response = ipc_invoke_response(c.response);
        EXPECT_EQ(response.status, 200);
        expect_cors(response);
        EXPECT_EQ(header(response, "Shell-Response"), c.outcome);
        EXPECT_EQ(header(response, "Content-Type"), c.content_type);
        EXPECT_EQ(response.body, c.body);
    }
}

// The URL is the second argument, given by the caller and not read from the message, and it keeps
// its path and query. Header values are taken from the options, next to the flag that says the
// scheme transport was blocked.
TEST(PostedMessage, ReadsEveryField) {
    auto posted = parse_posted_message(
        R"({"cmd":"plugin:__SHELL_CHANNEL__|fetch","callback":4294967295,"error":0,"payload":{"a":[1]},)"
        R"("options":{"headers":{"Shell-Channel-Id":"7","X-Number":"5"},"customProtocolIpcBlocked":true},)"
        R"("__SHELL_INVOKE_KEY__":"k"})",
        "https://app.example/page?q=1");
    ASSERT_TRUE(posted) << posted.error();
    const InvokeRequest& request = posted->request;
    EXPECT_EQ(request.cmd, "plugin:__SHELL_CHANNEL__|fetch");
    EXPECT_EQ(request.callback, 4294967295u);
    EXPECT_EQ(request.error, 0u);
    EXPECT_EQ(request.invoke_key, "k");
    EXPECT_EQ(request.url, "https://app.example/page?q=1");
    EXPECT_EQ(json_text(request.body), R"({"a":[1]})");
    // The comparison covers the whole list, so order counts and no header may be added.
    EXPECT_EQ(request.headers, (HeaderList{{"Shell-Channel-Id", "7"}, {"X-Number", "5"}}));
    EXPECT_TRUE(posted->custom_protocol_ipc_blocked);
}

// A missing payload reads as {}, but an explicit null stays null. The blocked flag is set only by
// the JSON value true: the text "yes" leaves it off without failing the message. Null options or
// null headers count as absent.
TEST(PostedMessage, OptionalPartsDefault) {
    const struct {
        const char* rest;
        std::string body;
        bool blocked;
    } cases[] = {
        {"", "{}", false},
        {R"(,"payload":null,"options":null)", "null", false},
        {R"(,"payload":[1,2],"options":{"customProtocolIpcBlocked":false})", "[1,2]", false},
        {R"(,"options":{"customProtocolIpcBlocked":"yes","headers":null})", "{}", false},
        {R"(,"options":{"customProtocolIpcBlocked":true})", "{}", true},
    };
    for (const auto& c : cases) {
        // The rest goes in before the closing brace and brings its own leading comma, so an empty
        // one still gives valid JSON.
        const std::string text =
            std::string(R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k")") +
            c.rest + "}";
        auto posted = parse_posted_message(text, "shell://localhost/");
        ASSERT_TRUE(posted) << text << ": " << posted.error();
        EXPECT_EQ(json_text(posted->request.body), c.body) << text;
        EXPECT_TRUE(posted->request.headers.empty()) << text;
        EXPECT_EQ(posted->custom_protocol_ipc_blocked, c.blocked) << text;
    }
}

// A message lacking the key or the command, or with an id that is no 32-bit number, is refused
// with a text that names the fault. The two id faults read differently: "1" in quotes is a wrong
// type, while -2 and 4294967296 are numbers out of range.
TEST(PostedMessage, RejectsMalformedMessages) {
    const std::string base = R"("cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k")";
    // Wraps a piece of JSON as the headers option of a message that is valid in all other parts.
    auto with_headers = [&](const std::string& headers) {
        return "{" + base + R"(,"options":{"headers":)" + headers + "}}";
    };
    // A header error quotes name and value. A value that is not text is shown as JSON, so 5 gives
    // `5`; when the headers are not an object at all, the name shown is headers itself. The length
    // 24 in the zero-byte case counts the 15 characters up to the name, then `X`, a blank and the
    // five of `a\0b`.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"cmd":"c","callback":1,"error":2})", "missing field `__SHELL_INVOKE_KEY__`"},
        {R"({"callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})", "missing field `cmd`"},
        {R"({"cmd":"c","callback":"1","error":2,"__SHELL_INVOKE_KEY__":"k"})",
         "invalid type: string \"1\", expected u32"},
        {R"({"cmd":"c","callback":1,"error":-2,"__SHELL_INVOKE_KEY__":"k"})",
         "invalid value: integer `-2`, expected u32"},
        {R"({"cmd":"c","callback":1,"error":4294967296,"__SHELL_INVOKE_KEY__":"k"})",
         "invalid value: integer `4294967296`, expected u32"},
        {with_headers(R"({"a b":"v"})"), "invalid header `a b` `v`"},
        {with_headers(R"({"":"v"})"), "invalid header `` `v`"},
        {with_headers(R"({"X-Ok":"fine","X-Bad":"\u00e4"})"), "invalid header `X-Bad` `\xC3\xA4`"},
        {with_headers(R"({"X":"a\nb"})"), "invalid header `X` `a\nb`"},
        {with_headers(R"({"X":"a\u0000b"})"), std::string("invalid header `X` `a\0b`", 24)},
        // Only text is a header value.
        {with_headers(R"({"X-A":5})"), "invalid header `X-A` `5`"},
        {with_headers(R"({"X-A":true})"), "invalid header `X-A` `true`"},
        {with_headers(R"({"X-A":{"v":1}})"), R"(invalid header `X-A` `{"v":1}`)"},
        {with_headers(R"({"X-A":null})"), "invalid header `X-A` `null`"},
        {with_headers(R"("X-A: 5")"), R"(invalid header `headers` `"X-A: 5"`)"},
        {with_headers(R"([["X-A","5"]])"), R"(invalid header `headers` `[["X-A","5"]]`)"},
        {with_headers("7"), "invalid header `headers` `7`"},
    };
    for (const auto& [text, message] : cases) {
        auto posted = parse_posted_message(text, "shell://localhost/");
        ASSERT_FALSE(posted) << text;
        EXPECT_EQ(posted.error(), message) << text;
    }
    // For text that is not JSON or not an object the wording is left open, and it is only required
    // that there is some. The array's message is looked at once more below.
    for (const std::string text : {"", "not json", "{\"cmd\":", "[]", "\"text\"", "42"}) {
        auto posted = parse_posted_message(text, "shell://localhost/");
        ASSERT_FALSE(posted) << text;
        EXPECT_FALSE(posted.error().empty()) << text;
    }
    EXPECT_NE(parse_posted_message("[]", "").error().find("expected struct Message"),
              std::string::npos);
}

// Any page can post, and the key is read with the rest: what the reader builds besides the
// payload is bounded, while a payload of any length and the headers a call carries still pass.
TEST(PostedMessage, BuildsALimitedNumberOfValuesBesidesThePayload) {
    // Left without its closing brace, so each case can add fields and close the object itself.
    const std::string head = R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k")";
    // A count of 3 gives [1,1,1].
    auto numbers = [](std::size_t count) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) text += i ? ",1" : "1";
        return text + "]";
    };
    std::string headers = "{";
    for (int i = 0; i < 1000; ++i)
        headers += (i ? ",\"X-" : "\"X-") + std::to_string(i) + "\":\"v\"";
    headers += "}";
    // The payload has 200,000 numbers, twenty times the limit, and passes because the payload is
    // not counted. A thousand headers are counted but stay under the limit.
    const std::string fine[] = {
        head + R"(,"payload":)" + numbers(200000) + "}",
        head + R"(,"options":{"headers":)" + headers + "}}",
    };
    for (const auto& text : fine) {
        auto posted = parse_posted_message(text, "shell://localhost/");
        ASSERT_TRUE(posted) << posted.error();
    }
    // The padding alone holds as many numbers as the limit allows, so the other values of the
    // message take it over. It is put once inside the options and once in an unknown field, so
    // values that the reader has no use for count as well.
    const std::string refused[] = {
        head + R"(,"options":{"pad":)" + numbers(posted_message_values) + "}}",
        R"({"pad":)" + numbers(posted_message_values) + "," + head.substr(1) + "}",
    };
    for (const auto& text : refused) {
        auto posted = parse_posted_message(text, "shell://localhost/");
        // The text is left out of the failure output because it is very long.
        ASSERT_FALSE(posted);
        EXPECT_EQ(posted.error(), "more than 10000 values besides `payload`");
    }
}

TEST(PostedMessage, PayloadIsCheckedAtOnceAndBoundLater) {
    const std::string head =
        R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k","payload":)";
    // A fault in the payload fails the message, as any other fault does.
    auto broken = parse_posted_message(head + "[1,}", "shell://localhost/");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().rfind("parse error", 0), 0u) << broken.error();

    // Keys the payload repeats are still known when a command binds them.
    auto posted = parse_posted_message(head + R"({"path":"a","path":"b"}})", "shell://localhost/");
    ASSERT_TRUE(posted) << posted.error();
    const json::Node root = posted->request.body.root();
    // The parsed value keeps just the last of two equal keys, here b, so the repetition has to be
    // remembered beside it. A command that refuses repeated keys could not notice them from the
    // value.
    EXPECT_TRUE(root.repeats("path"));
    EXPECT_EQ(root.value().dump(), R"({"path":"b"})");

    // Copies of the body, read from several threads, share one parse.
    const InvokeBody body = std::move(posted->request.body);
    std::vector<std::thread> readers;
    // Given its full size before the threads start, so each thread writes only its own slot and no
    // lock is needed.
    std::vector<const json::Value*> seen(4);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Each thread owns a copy of the body. The pointer it stores stays valid after that copy
        // is gone because the parsed value is shared with body, which is still alive.
        readers.emplace_back([copy = body, &seen, i] { seen[i] = &copy.root().value(); });
    }
    for (auto& reader : readers) reader.join();
    // Compares addresses, not contents: equal values from separate parses would not pass.
    for (const auto* value : seen) EXPECT_EQ(value, &body.root().value());
}

// A tab is the one control character shown to be allowed in a header value; a line break and a
// zero byte are refused in the cases above.
TEST(PostedMessage, HeaderValuesMayHoldTabsAndPunctuation) {
    auto posted = parse_posted_message(
        R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k",)"
        R"("options":{"headers":{"X-Tab":"a\tb","X-Punct":"!#$%&'*+-.^_`|~ <>"}}})",
        "shell://localhost/");
    ASSERT_TRUE(posted) << posted.error();
    EXPECT_EQ(posted->request.headers,
              (HeaderList{{"X-Tab", "a\tb"}, {"X-Punct", "!#$%&'*+-.^_`|~ <>"}}));
}

// The log line must never contain the expected key, which the function is not even given. Control
// characters in the received key are written as escapes, so a line break appears as \x0a and the
// entry stays on one line.
TEST(InvokeKey, MismatchLineShowsOnlyTheReceivedKey) {
    EXPECT_EQ(invoke_key_mismatch_line("wrong-key"),
              "__SHELL_INVOKE_KEY__ expected [redacted] but received wrong-key");
    EXPECT_EQ(invoke_key_mismatch_line(""),
              "__SHELL_INVOKE_KEY__ expected [redacted] but received ");
    // A posted key with a line break cannot forge a second log line.
    EXPECT_EQ(invoke_key_mismatch_line("k\n__SHELL_INVOKE_KEY__ x"),
              "__SHELL_INVOKE_KEY__ expected [redacted] but received k\\x0a__SHELL_INVOKE_KEY__ x");
}

// A key of exactly the shown length is printed whole, and only a longer one is cut. The number in
// the note is the key's full length: 8 shifted left by 20 is 8388608.
TEST(InvokeKey, MismatchLineCutsALongKey) {
    const std::string prefix = "__SHELL_INVOKE_KEY__ expected [redacted] but received ";
    const std::string at_limit(invoke_key_shown_bytes, 'k');
    EXPECT_EQ(invoke_key_mismatch_line(at_limit), prefix + at_limit);
    const std::string huge(8u << 20, 'x');
    EXPECT_EQ(invoke_key_mismatch_line(huge),
              prefix + std::string(invoke_key_shown_bytes, 'x') + "... [cut, 8388608 bytes]");
    // A character that would not fit whole is left out, not split.
    const std::string accents = std::string(invoke_key_shown_bytes - 1, 'a') + "\xc3\xa4" + "b";
    EXPECT_EQ(invoke_key_mismatch_line(accents),
              prefix + std::string(invoke_key_shown_bytes - 1, 'a') + "... [cut, 66 bytes]");
}

// Steps a log through given times, without waiting. Up to five lines are printed per second and
// the others are counted; once a full second has passed without a mismatch, quiet reports the
// count and clears it.
TEST(InvokeKey, MismatchLinesAreRateLimitedAndTheRestCounted) {
    KeyMismatchLog log;
    // One call on the log: a mismatch with whether its line is printed, or a call to quiet with
    // the line it should return, null for none.
    struct Step {
        std::int64_t at_ms;
        bool mismatch;  // else a look for the quiet second
        bool printed;
        const char* quiet_line;
    };
    // Lines at 50, 900 and 1005 are held back, which makes the 3 reported at 2005. That count
    // spans two one-second windows, so a new window may not reset it. At 1900 only 895 ms have
    // passed since the mismatch at 1005, and at 2005 exactly 1000, which is enough. The last look,
    // at 5000, follows a printed mismatch and so has nothing to report.
    const Step steps[] = {
        {0, true, true, nullptr},
        {10, true, true, nullptr},
        {20, true, true, nullptr},
        {30, true, true, nullptr},
        {40, true, true, nullptr},
        {50, true, false, nullptr},
        {900, true, false, nullptr},
        {999, false, false, nullptr},
        // A new second lets five through again.
        {1000, true, true, nullptr},
        {1001, true, true, nullptr},
        {1002, true, true, nullptr},
        {1003, true, true, nullptr},
        {1004, true, true, nullptr},
        {1005, true, false, nullptr},
        // Not yet a second since the last mismatch.
        {1900, false, false, nullptr},
        {2005, false, false, "__SHELL_INVOKE_KEY__ mismatch: 3 more lines not shown"},
        // Counted once only.
        {3000, false, false, nullptr},
        {3001, true, true, nullptr},
        {5000, false, false, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at_ms);
        if (step.mismatch) {
            EXPECT_EQ(log.mismatch("wrong", step.at_ms).has_value(), step.printed);
        } else {
            const auto line = log.quiet(step.at_ms);
            // No line and a null expectation both become an empty text, so one comparison serves
            // both.
            EXPECT_EQ(line.value_or(""), step.quiet_line ? step.quiet_line : "");
        }
    }
}

// The page transport's own messages are read without a document; every text, in that shape or
// nearly, must come out as the full reader reads it, faults and their messages included.
TEST(PostedMessage, ThePageTransportsShapeReadsAsTheFullReaderReadsIt) {
    // 70 levels are allowed and must give the same value from both readers; 600 are over the limit
    // of 512 and must give the same error.
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    const std::string too_deep = std::string(600, '[') + std::string(600, ']');
    // The command is passed as raw JSON with its own quotes, so cases can use escapes, a bad byte
    // or a bare line break in it. The ids and the rest begin with their own commas.
    auto message = [](const std::string& cmd, const std::string& ids, const std::string& rest) {
        return R"({"cmd":)" + cmd + ids + rest;
    };
    const std::string ids = R"(,"callback":7,"error":4294967295)";
    const std::string blocked = R"(,"options":{"customProtocolIpcBlocked":false})";
    // Ends the message, so the cases that alter the end write the key out themselves.
    const std::string key_end = R"(,"__SHELL_INVOKE_KEY__":"k+3#x>%Y0.b?zZ1[wV*e"})";
    auto with_payload = [&](const std::string& payload) {
        return message(R"("plugin:app|version")", ids,
                       blocked + R"(,"payload":)" + payload + key_end);
    };
    // The first group keeps the page's order of command, ids, options, payload and key, and varies
    // the payload and options. The second changes small things: a leading zero, a blank after a
    // comma, swapped ids, an escaped letter in the command, a missing brace or text after it. A
    // quick reader that is too generous would accept some of these, and one that is too strict
    // would lose a valid message.
    const std::string texts[] = {
        // As the page writes them.
        with_payload("{}"),
        with_payload(
            R"({"event":"x","target":{"kind":"Any"},"handler":4,"n":-0.5,"b":[true,false,null]})"),
        with_payload(R"({"s":"a\"b\\c\/d\n\t\u00e4","e":1e3,"big":12345678901234567890})"),
        with_payload(R"({"path":"a","path":"b"})"),
        with_payload("\"\xC3\xA4\""),
        with_payload(deep),
        with_payload(too_deep),
        with_payload("[1,}"),
        with_payload("01"),
        with_payload("[1.]"),
        with_payload("\"a\x01\""),
        message(R"("c")", ids, R"(,"options":{"customProtocolIpcBlocked":true})" + key_end),
        message(R"("c")", ids, key_end),
        message(R"("c")", ids,
                R"(,"options":{"customProtocolIpcBlocked":false,"headers":{"X-A":"1"}})" + key_end),
        message(R"("c")", ids,
                R"(,"options":{"customProtocolIpcBlocked":false,"headers":{"a b":"1"}})" + key_end),
        // Nearly: other ids, strings, spacing, order and ends.
        message(R"("c")", R"(,"callback":07,"error":1)", key_end),
        message(R"("c")", R"(,"callback":4294967296,"error":1)", key_end),
        message(R"("c")", R"(,"callback":1.0,"error":1)", key_end),
        message(R"("c")", R"(,"callback":-1,"error":1)", key_end),
        message(R"("pl\u0075gin:app|version")", ids, key_end),
        message("\"plugin:\xFF\"", ids, key_end),
        message("\"a\nb\"", ids, key_end),
        message(R"("c")", ids, R"(,"__SHELL_INVOKE_KEY__":"k\"q"})"),
        message(R"("c")", ids, R"(,"__SHELL_INVOKE_KEY__":"k"} )"),
        message(R"("c")", ids, R"(,"__SHELL_INVOKE_KEY__":"k"}x)"),
        message(R"("c")", ids, R"(,"__SHELL_INVOKE_KEY__":"k","cmd":"d"})"),
        message(R"("c")", ids, R"(,"__SHELL_INVOKE_KEY__":"k")"),
        message(R"("c")", R"(, "callback":1,"error":2)", key_end),
        message(R"("c")", ids, R"(,"payload":{} )" + key_end),
        R"({"cmd":"c","error":2,"callback":1,"__SHELL_INVOKE_KEY__":"k"})",
    };
    for (const std::string& text : texts) {
        // The trace is cut at 200 characters, as the deepest text runs to more than a thousand.
        SCOPED_TRACE(text.size() > 200 ? text.substr(0, 200) : text);
        auto quick = parse_posted_message(text, "shell://localhost/");
        auto full = parse_posted_message_in_full(text, "shell://localhost/");
        // Has to stop on a mismatch, since the comparisons below open both results. Whichever
        // reader failed has its message shown.
        ASSERT_EQ(static_cast<bool>(quick), static_cast<bool>(full))
            << (quick ? full.error() : quick.error());
        if (!full) {
            // The messages must be equal word for word, so a caller cannot tell which reader
            // refused the text.
            EXPECT_EQ(quick.error(), full.error());
            continue;
        }
        EXPECT_EQ(quick->request.cmd, full->request.cmd);
        EXPECT_EQ(quick->request.callback, full->request.callback);
        EXPECT_EQ(quick->request.error, full->request.error);
        EXPECT_EQ(quick->request.invoke_key, full->request.invoke_key);
        EXPECT_EQ(quick->request.url, "shell://localhost/");
        EXPECT_EQ(quick->request.headers, full->request.headers);
        EXPECT_EQ(quick->custom_protocol_ipc_blocked, full->custom_protocol_ipc_blocked);
        EXPECT_EQ(json_text(quick->request.body), json_text(full->request.body));
        // Checked separately because the dumped text keeps only the last of two equal keys; a
        // reader that forgot the repetition would pass the comparison above.
        EXPECT_EQ(quick->request.body.root().repeats("path"),
                  full->request.body.root().repeats("path"));
    }
}

}  // namespace
}  // namespace orm
