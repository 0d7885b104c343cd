// SPDX-License-Identifier: Apache-2.0
#include "host/bridge/core/transport.hpp"

#include <cctype>

#include "base/json_decode.hpp"
#include "base/url/url.hpp"

namespace orm {

namespace {

// Reads page calls in two forms, an ipc scheme request and a posted JSON text, into the same
// InvokeRequest, and builds the scheme's answers. A scheme request is read in two steps:
// parse_ipc_headers settles the command, key, caller and callback ids, then parse_ipc_body adds
// the body. A posted text goes first to the CommonMessage scanner and, when that gives up, to the
// full JSON reader. The invoke key is carried along here but not compared; KeyMismatchLog limits
// how many lines are written about wrong ones.
bool visible_ascii(std::string_view value, bool allow_tab = false) {
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up fail as well, so text beyond ASCII is refused. An empty value passes,
        // and callers that need content test for that themselves.
        if ((u < 0x20 && !(allow_tab && c == '\t')) || u > 0x7e) return false;
    }
    return true;
}

bool is_token_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    // isalnum is undefined for negative values, hence the unsigned copy. The listed signs are
    // those HTTP allows in a token besides letters and digits.
    return std::isalnum(u) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (!is_token_char(c)) return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The lower-cased "type/subtype" of a media type, or nullopt when it is not one.
std::optional<std::string> media_type_essence(std::string_view value) {
    const auto semicolon = value.find(';');
    // Without a semicolon the position is npos, and substr then takes the whole value.
    const std::string_view essence = trim(value.substr(0, semicolon));
    const auto slash = essence.find('/');
    // A slash is not a token character, so a second one, as in a/b/c, is refused by the subtype
    // test.
    if (slash == std::string_view::npos || !is_token(essence.substr(0, slash)) ||
        !is_token(essence.substr(slash + 1))) {
        return std::nullopt;
    }
    if (semicolon != std::string_view::npos) {
        std::string_view params = value.substr(semicolon + 1);
        while (!params.empty()) {
            const auto next = params.find(';');
            const std::string_view param = trim(params.substr(0, next));
            // Empty parameters are skipped, so "text/plain;;" passes, while "text/plain; charset"
            // and "text/plain; charset=" make the whole type invalid.
            if (!param.empty()) {
                const auto eq = param.find('=');
                if (eq == std::string_view::npos || !is_token(param.substr(0, eq)) ||
                    eq + 1 == param.size()) {
                    return std::nullopt;
                }
            }
            if (next == std::string_view::npos) break;
            params.remove_prefix(next + 1);
        }
    }
    // The parameters were checked but are dropped: "Application/JSON; charset=utf-8" becomes
    // "application/json".
    std::string out(essence);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Tells three failures apart with the caller's own messages: no header, a value outside printable
// ASCII, and one that is not a number. An empty value passes the second test and fails as not
// numeric.
Result<std::uint32_t> callback_id(const HeaderList& headers, std::string_view name,
                                  std::string_view missing, std::string_view not_string,
                                  std::string_view not_numeric) {
    const std::string* value = find_header(headers, name);
    if (!value) return fail(std::string(missing));
    if (!visible_ascii(*value)) return fail(std::string(not_string));
    // Header ids are plain decimal; the "+" form is for channel ids only.
    if (value->empty() || value->front() == '+') return fail(std::string(not_numeric));
    const auto id = parse_u32(*value);
    if (!id) return fail(std::string(not_numeric));
    return *id;
}

// With room for the `extra` headers each answer adds after them.
HeaderList cors_headers(std::size_t extra) {
    HeaderList headers;
    headers.reserve(2 + extra);
    headers.emplace_back("Access-Control-Allow-Origin", "*");
    // Without this a page script of another origin could not read Shell-Response, and so could not
    // tell an answer from an error.
    headers.emplace_back("Access-Control-Expose-Headers", "Shell-Response");
    return headers;
}

// With a cache the parsed URL may be shared between calls, so it is handed out as const. Without
// one each call parses again, and null means the text is not a URL.
std::shared_ptr<const Url> parse_url(std::string_view text, UrlCache* urls) {
    if (urls) return urls->parse(text);
    auto url = Url::parse(text);
    return url ? std::make_shared<const Url>(std::move(*url)) : nullptr;
}

// Reads the message the page's own transport writes - JSON.stringify of a fixed object, so the
// keys in one order, no spaces, plain numbers - without building a document for it. It answers
// only when sure: any other text, and any text it is unsure of, is left to the full reader, so
// results and messages are those of the full reader either way.
class CommonMessage {
  public:
    explicit CommonMessage(std::string_view text) : text_(text) {}

    // Moves from current_url only after the whole text has matched, so after a nullopt the caller
    // can still pass it to the full reader.
    std::optional<PostedMessage> read(std::string& current_url) {
        PostedMessage posted;
        InvokeRequest& request = posted.request;
        std::string_view cmd, key, payload;
        std::uint32_t callback = 0, error = 0;
        // The keys must come as cmd, callback, error, then the optional options and payload, then
        // the invoke key. Any other order gives up.
        if (!literal("{\"cmd\":") || !plain_string(cmd) || !literal(",\"callback\":") ||
            !id(callback) || !literal(",\"error\":") || !id(error)) {
            return std::nullopt;
        }
        if (literal(",\"options\":{\"customProtocolIpcBlocked\":")) {
            if (literal("true")) {
                posted.custom_protocol_ipc_blocked = true;
            } else if (!literal("false")) {
                return std::nullopt;
            }
            if (!literal("}")) return std::nullopt;
        }
        if (literal(",\"payload\":")) {
            // The payload is checked but not decoded; its exact source text is kept for the
            // command to parse.
            const std::size_t start = at_;
            if (!value(0)) return std::nullopt;
            payload = text_.substr(start, at_ - start);
        }
        // The closing brace must be the last byte, so even a trailing space sends the text to the
        // full reader.
        if (!literal(",\"__SHELL_INVOKE_KEY__\":") || !plain_string(key) || !literal("}") ||
            at_ != text_.size()) {
            return std::nullopt;
        }
        request.cmd = std::string(cmd);
        request.callback = callback;
        request.error = error;
        request.invoke_key = std::string(key);
        request.url = std::move(current_url);
        // value() cannot succeed without consuming something, so an empty view means there was no
        // payload key, and the body keeps its default.
        if (!payload.empty()) request.body = InvokeBody::deferred(std::string(payload));
        return posted;
    }

  private:
    // value() calls itself once per nesting level, so this bounds the stack that a page's payload
    // can use.
    static constexpr std::size_t max_depth = 64;
    static constexpr std::size_t max_digits = 15;  // beyond, a double may round: ask the reader

    // Advances only on a match, which lets callers try one word after another from the same place.
    // at_ never passes the end of the text, so substr cannot throw.
    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    bool digit() const { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }
    std::size_t digits() {
        const std::size_t start = at_;
        while (digit()) ++at_;
        return at_ - start;
    }
    // Printable ASCII without escapes; the reader decides everything else.
    bool plain_string(std::string_view& out) {
        if (!literal("\"")) return false;
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            const auto c = static_cast<unsigned char>(text_[at_]);
            // With escapes refused, the raw slice is already the string's value and needs no
            // decoding.
            if (c < 0x20 || c > 0x7e || c == '\\') return false;
            ++at_;
        }
        if (at_ == text_.size()) return false;
        out = text_.substr(start, at_ - start);
        ++at_;
        return true;
    }
    // A callback id as the page writes it: decimal, no leading zero, in range.
    bool id(std::uint32_t& out) {
        const std::size_t start = at_;
        const std::size_t n = digits();
        // Ten digits are the length of 4294967295, the largest id; a larger number of the same
        // length is left to parse_u32. A lone 0 passes, 07 does not.
        if (n == 0 || n > 10 || (n > 1 && text_[start] == '0')) return false;
        const auto parsed = parse_u32(text_.substr(start, n));
        if (!parsed) return false;
        out = *parsed;
        return true;
    }
    bool number() {
        // The sign is optional, so the result is ignored; it does not count as a digit.
        literal("-");
        const std::size_t start = at_;
        std::size_t n = digits();
        if (n == 0 || (n > 1 && text_[start] == '0')) return false;
        if (literal(".")) {
            const std::size_t fraction = digits();
            if (fraction == 0) return false;
            // Digits on both sides of the point count together: 12.345 has 5 of the 15 allowed.
            n += fraction;
        }
        // An exponent is not read here, so 1e5 is left to the full reader.
        return n <= max_digits && (at_ == text_.size() || (text_[at_] != 'e' && text_[at_] != 'E'));
    }
    bool string() {
        if (!literal("\"")) return false;
        while (at_ < text_.size() && text_[at_] != '"') {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c < 0x20 || c > 0x7e) return false;
            if (c == '\\') {
                ++at_;
                if (at_ == text_.size() ||
                    std::string_view("\"\\/bfnrt").find(text_[at_]) == std::string_view::npos)
                    return false;
            }
            ++at_;
        }
        if (at_ == text_.size()) return false;
        ++at_;
        return true;
    }
    bool value(std::size_t depth) {
        // The payload itself is depth 0, so a value at depth 64 still passes and one at 65 gives
        // up.
        if (at_ >= text_.size() || depth > max_depth) return false;
        switch (text_[at_]) {
            case '{':
                ++at_;
                if (literal("}")) return true;
                do {
                    if (!string() || !literal(":") || !value(depth + 1)) return false;
                } while (literal(","));
                return literal("}");
            case '[':
                ++at_;
                if (literal("]")) return true;
                do {
                    // A comma must be followed by another value: in [1,] the closing bracket
                    // reaches number(), which finds no digit and fails.
                    if (!value(depth + 1)) return false;
                } while (literal(","));
                return literal("]");
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

// The first failed check decides the message, so the order of the steps shows in what a page is
// told. The body in scheme is not touched, which lets a caller refuse a request before reading it;
// the headers are moved out only on success.
Result<IpcHeaders> parse_ipc_headers(SchemeRequest& scheme, UrlCache* urls) {
    IpcHeaders parsed;
    InvokeRequest& request = parsed.request;
    // a. Command: the path without its leading "/", percent-decoded.
    const auto url = parse_url(scheme.uri, urls);
    // The path is a view into the parsed URL, so url must live until the command has been decoded.
    // A URI that does not parse gives an empty command, not an error.
    std::string_view path = url ? url->pathname_view() : std::string_view{};
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    // "/a%20b" becomes the command "a b".
    request.cmd = percent::decode_utf8_lossy(path);

    // b. Content type.
    parsed.content_type = "application/octet-stream";
    // A missing header, or one with bytes outside printable ASCII and tab, keeps the default, and
    // the body is taken as raw bytes. A readable value that is not a media type is an error.
    if (const std::string* value = find_header(scheme.headers, "Content-Type");
        value && visible_ascii(*value, true)) {
        auto essence = media_type_essence(*value);
        if (!essence) return fail("unknown content type");
        parsed.content_type = std::move(*essence);
    }

    // c. Invoke key.
    const std::string* key = find_header(scheme.headers, "Shell-Invoke-Key");
    if (!key) return fail("missing Shell-Invoke-Key header");
    if (!visible_ascii(*key)) return fail("Shell invoke key header value must be a string");
    request.invoke_key = *key;

    // d. Origin.
    const std::string* origin = find_header(scheme.headers, "Origin");
    if (!origin) return fail("missing Origin header");
    if (!visible_ascii(*origin)) return fail("Origin header value must be a string");
    request.caller = parse_url(*origin, urls);
    if (!request.caller) return fail("Origin header is not a valid URL");
    request.url = *origin;

    // e, f. Callback ids.
    ORM_TRY(auto success,
            callback_id(scheme.headers, "Shell-Callback", "missing Shell-Callback header",
                        "Shell callback header value must be a string",
                        "Shell callback header value must be a numeric string"));
    ORM_TRY(auto error, callback_id(scheme.headers, "Shell-Error", "missing Shell-Error header",
                                    "Shell error header value must be a string",
                                    "Shell error header value must be a numeric string"));
    request.callback = success;
    request.error = error;

    // A type no body can be read as is refused before the body is touched.
    if (parsed.content_type != "application/octet-stream" &&
        parsed.content_type != "application/json") {
        return fail("content type " + parsed.content_type + " is not implemented");
    }
    // The lookups above read scheme.headers, so the list moves only after the last of them.
    request.headers = std::move(scheme.headers);
    return parsed;
}

Result<InvokeRequest> parse_ipc_body(IpcHeaders parsed, std::string body) {
    // g. Body.
    InvokeRequest& request = parsed.request;
    // parse_ipc_headers lets two types through, so whatever is not raw bytes here is JSON.
    if (parsed.content_type == "application/octet-stream") {
        request.body = InvokeBody::from_bytes(std::move(body));
    } else if (!body.empty()) {
        // Empty text is not valid JSON and would fail here, so an empty body skips this and leaves
        // request.body at its default.
        ORM_TRY(auto json, InvokeBody::parse_json(body));
        request.body = std::move(json);
    }
    // request is a reference into parsed, so a plain return would copy it.
    return std::move(request);
}

Result<InvokeRequest> parse_ipc_request(SchemeRequest scheme, UrlCache* urls) {
    ORM_TRY(auto parsed, parse_ipc_headers(scheme, urls));
    // parse_ipc_headers took scheme by reference and left its body in place, so it can still be
    // moved on here.
    return parse_ipc_body(std::move(parsed), std::move(scheme.body));
}

SchemeResponse ipc_body_too_large_response() {
    return ipc_text_response(413, body_too_large_message);
}

SchemeResponse ipc_preflight_response() {
    SchemeResponse response;
    response.headers = cors_headers(1);
    // The Shell- headers are not ones a browser sends across origins unasked; without this
    // permission it would not send the call after the preflight.
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return response;
}

SchemeResponse ipc_text_response(int status, std::string_view text) {
    SchemeResponse response;
    response.status = status;
    response.headers = cors_headers(1);
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = std::string(text);
    return response;
}

SchemeResponse ipc_invoke_response(InvokeResponse invoke) {
    SchemeResponse response;
    response.headers = cors_headers(2);
    const bool ok = invoke.kind != InvokeResponse::Kind::Error;
    // A failed command keeps the default status, so this header is what marks it as an error.
    response.headers.emplace_back("Shell-Response", ok ? "ok" : "error");
    // An error's data is sent as JSON like an ordinary result; only raw bytes get the other type.
    response.headers.emplace_back("Content-Type", invoke.kind == InvokeResponse::Kind::Bytes
                                                      ? "application/octet-stream"
                                                      : "application/json");
    response.body = std::move(invoke.data);
    return response;
}

Result<PostedMessage> parse_posted_message(std::string_view text, std::string current_url) {
    // A nullopt here is not an error: it means the scanner was unsure, and the full reader then
    // gives the result or the message.
    if (auto common = CommonMessage(text).read(current_url)) return std::move(*common);
    return parse_posted_message_in_full(text, std::move(current_url));
}

Result<PostedMessage> parse_posted_message_in_full(std::string_view text, std::string current_url) {
    // The payload is only checked here; a command that reads its arguments parses them then.
    std::optional<std::string_view> payload_text;
    // payload_text is set when the message has a payload and stays unset otherwise, which is how
    // the two are told apart below.
    ORM_TRY(auto parsed,
            json::Document::parse_deferring(text, "payload", payload_text, posted_message_values));
    const json::Document& document = parsed;
    const json::Value& message = document.value();
    if (!message.is_object()) return fail(json::invalid_type(message, "struct Message"));
    ORM_TRY(auto fields, json::Fields::of(document.root(), "struct Message"));

    PostedMessage posted;
    InvokeRequest& request = posted.request;
    // With several fields missing or of the wrong type, the first in this order is the one
    // reported.
    ORM_TRY(auto cmd, fields.required<std::string>("cmd"));
    ORM_TRY(auto callback, fields.required<std::uint32_t>("callback"));
    ORM_TRY(auto error, fields.required<std::uint32_t>("error"));
    ORM_TRY(auto key, fields.required<std::string>("__SHELL_INVOKE_KEY__"));
    request.cmd = std::move(cmd);
    request.callback = callback;
    request.error = error;
    request.invoke_key = std::move(key);
    request.url = std::move(current_url);

    // payload_text is just a view, while the body must hold its text after this call, so it is
    // copied.
    if (payload_text) request.body = InvokeBody::deferred(std::string(*payload_text));
    // Options that are not an object, and a blocked flag that is not a boolean, are ignored rather
    // than refused. Headers below are strict: one bad entry fails the whole message.
    if (const auto options = message.find("options");
        options != message.end() && options->is_object()) {
        if (const auto blocked = options->find("customProtocolIpcBlocked");
            blocked != options->end() && blocked->is_boolean()) {
            posted.custom_protocol_ipc_blocked = blocked->get<bool>();
        }
        // A null here counts as no headers.
        if (const auto headers = options->find("headers");
            headers != options->end() && !headers->is_null()) {
            auto invalid = [](std::string_view name, std::string_view value) {
                return fail("invalid header `" + std::string(name) + "` `" + std::string(value) +
                            "`");
            };
            if (!headers->is_object()) return invalid("headers", InvokeResponse::write(*headers));
            for (const auto& [name, value] : headers->items()) {
                // Only text is a header value; a number or an object is not made into one.
                if (!value.is_string()) return invalid(name, InvokeResponse::write(value));
                const std::string& text_value = value.get_ref<const std::string&>();
                // A name must be a non-empty token. A value may be empty or hold tabs, but no line
                // breaks or text beyond ASCII.
                if (!is_token(name) || !visible_ascii(text_value, true))
                    return invalid(name, text_value);
                request.headers.emplace_back(name, text_value);
            }
        }
    }
    return posted;
}

std::string invoke_key_mismatch_line(std::string_view received) {
    // Kept because received is shortened below, while the note at the end gives the original
    // length.
    const std::size_t full = received.size();
    if (full > invoke_key_shown_bytes) {
        // Cut before a character that would not fit, not inside it.
        std::size_t cut = invoke_key_shown_bytes;
        while (cut > 0 && (static_cast<unsigned char>(received[cut]) & 0xc0) == 0x80) --cut;
        received = received.substr(0, cut);
    }
    // The received text comes from a page: control characters are escaped so it stays one line.
    std::string shown;
    shown.reserve(received.size() + 48);
    for (const char c : received) {
        const auto u = static_cast<unsigned char>(c);
        // A newline becomes \x0a. Bytes from 0x80 up are copied as they are, so UTF-8 text stays
        // readable.
        if (u < 0x20 || u == 0x7f) {
            static constexpr char hex[] = "0123456789abcdef";
            shown += "\\x";
            shown += hex[u >> 4];
            shown += hex[u & 15];
        } else {
            shown += c;
        }
    }
    // The sizes differ only when the text was cut above.
    if (full > received.size()) shown += "... [cut, " + std::to_string(full) + " bytes]";
    return "__SHELL_INVOKE_KEY__ expected [redacted] but received " + shown;
}

std::optional<std::string> KeyMismatchLog::mismatch(std::string_view received,
                                                    std::int64_t now_ms) {
    // Set for dropped lines too, so quiet() waits for a full second without any mismatch, shown or
    // not.
    last_mismatch_ = now_ms;
    // A count of 0 means there has been no mismatch yet, so the first one opens a window whatever
    // the clock says. With a window begun at 5000, a call at 5999 still belongs to it and one at
    // 6000 opens the next.
    if (in_window_ == 0 || now_ms - window_start_ >= 1000) {
        window_start_ = now_ms;
        in_window_ = 0;
    }
    if (in_window_ >= lines_per_second) {
        // A new window does not reset this count; it grows until quiet() reports it.
        ++dropped_;
        return std::nullopt;
    }
    ++in_window_;
    return invoke_key_mismatch_line(received);
}

// Gives one summary of the dropped lines once a second has passed since the last mismatch. A call
// that comes too early returns nullopt and keeps the count, so the caller has to ask again later.
std::optional<std::string> KeyMismatchLog::quiet(std::int64_t now_ms) {
    if (dropped_ == 0 || now_ms - last_mismatch_ < 1000) return std::nullopt;
    const std::uint64_t dropped = dropped_;
    // Cleared so that the same lines are not reported twice.
    dropped_ = 0;
    return "__SHELL_INVOKE_KEY__ mismatch: " + std::to_string(dropped) +
           (dropped == 1 ? " more line" : " more lines") + " not shown";
}

}  // namespace orm
