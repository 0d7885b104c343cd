// SPDX-License-Identifier: Apache-2.0
#include "base/url/url.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/url/url_internal.hpp"

namespace orm {
namespace {

// Parses a URL string into one serialized string plus component offsets, and answers later queries
// by slicing that string. Url::parse trims and repairs the input, run_parser walks it byte by byte
// as a state machine and fills a Record, and assemble writes the Record out and notes where each
// component starts and ends. A base Url, when given, supplies the components a relative input
// leaves out; they are copied, so the result does not refer to the base. Parser errors travel as
// pointers to constant text, with nullptr meaning success. The accessors depend on the offsets
// matching href_, so both must be set together.
constexpr const char* relative_without_base = "relative URL without a base";
constexpr const char* invalid_port = "invalid port number";
constexpr const char* invalid_base = "invalid base URL";
constexpr const char* too_long = "URL is too long";

// Lies outside 0 to 255, so it can't be confused with an input byte, not even a zero byte inside
// the input.
constexpr int eof = -1;

using percent::EncodeSet;
using url_internal::append_encoded;
using url_internal::empty_host;

// States of run_parser. A state either consumes the current byte or steps back by one so that the
// next state sees the same byte again.
enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

constexpr bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
// Changes ASCII letters only and passes other values through, so the result does not depend on the
// locale.
constexpr char to_lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Default port of a special scheme, 0 for "file", -1 for a scheme that is not special.
int special_port(std::string_view scheme) {
    switch (scheme.size()) {
        case 2:
            if (scheme == "ws") return 80;
            break;
        case 3:
            if (scheme == "ftp") return 21;
            if (scheme == "wss") return 443;
            break;
        case 4:
            if (scheme == "http") return 80;
            // Zero keeps "file" special for callers that test >= 0, while the > 0 test in the Port
            // state sees no default port for it.
            if (scheme == "file") return 0;
            break;
        case 5:
            if (scheme == "https") return 443;
            break;
        default:
            break;
    }
    return -1;
}

// Accepts the "C|" spelling as well as "C:". The Path state rewrites the bar to a colon, so stored
// paths are tested with the stricter normalized check below.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The letter pair must be a whole segment: "C:", "C:/x" and "C:?q" match, but "C:x" does not
// because its third byte ends no segment.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// First segment of a list-form path ("/a/b" -> "a").
std::string_view first_segment(std::string_view path) {
    if (path.empty()) return path;
    // Drops the leading "/". When no further slash follows, find returns npos and substr yields
    // the rest of the path.
    path.remove_prefix(1);
    return path.substr(0, path.find('/'));
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// Folds only s, so the second argument must already be lower case or it can never match.
bool equals_ci(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (to_lower(s[i]) != lower[i]) return false;
    }
    return true;
}

bool is_single_dot(std::string_view s) {
    return s == "." || equals_ci(s, "%2e");
}

// The Path state leaves an escaped dot in its buffer as written, so the escaped spellings have to
// be recognised here, or "/a/%2e%2e/b" would keep a segment that means "go up".
bool is_double_dot(std::string_view s) {
    return s == ".." || equals_ci(s, ".%2e") || equals_ci(s, "%2e.") || equals_ci(s, "%2e%2e");
}

constexpr bool is_c0_or_space(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}
constexpr bool is_tab_or_newline(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

// The URL record while it is parsed. A list-form path is kept serialized: "/" before each segment.
struct Url::Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::string host;
    std::string path;
    std::string query;
    std::string fragment;
    std::optional<std::uint16_t> port;
    bool has_host = false;
    bool opaque_path = false;
    bool has_query = false;
    bool has_fragment = false;

    // Removes the last segment by cutting at the last slash: "/a/b" becomes "/a", "/a" becomes
    // empty, and an empty path stays empty.
    void shorten_path() {
        // A file path that is just a drive, such as "/C:", is kept, so ".." can't climb above the
        // drive.
        if (scheme == "file" && path.size() == 3 &&
            is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
            return;
        }
        const auto slash = path.rfind('/');
        if (slash != std::string::npos) path.resize(slash);
    }
    void start_query() {
        query.clear();
        has_query = true;
    }
    void start_fragment() {
        fragment.clear();
        has_fragment = true;
    }
};

const char* Url::run_parser(std::string_view input, const Url* base, Record& url) {
    // Signed, because the position drops to -1 when the first byte has to be read again.
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    // Goes through unsigned char so that bytes from 0x80 up stay positive and none of them turns
    // into eof.
    auto at = [&](std::ptrdiff_t i) -> int {
        return i >= 0 && i < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)])
                               : eof;
    };
    auto rest_from = [&](std::ptrdiff_t i) {
        return i >= n ? std::string_view() : input.substr(static_cast<std::size_t>(i));
    };
    auto copy_authority = [&url](const Url& from) {
        url.username.assign(from.username_view());
        url.password.assign(from.password_view());
        url.host.assign(from.hostname_view());
        url.has_host = from.has_host_;
        url.port = from.port_;
    };
    // Copies presence as well as text, so a base ending in a bare "?" passes on an empty query
    // rather than none.
    auto copy_query = [&url](const Url& from) {
        const auto query = from.query_view();
        url.has_query = query.has_value();
        url.query.assign(query.value_or(std::string_view()));
    };

    State state = State::SchemeStart;
    // Collects the token being read: scheme, authority, host, port or one path segment. A state
    // that finishes a token clears it before the next one starts, except where FileHost hands a
    // drive letter on to Path.
    std::string buffer;
    bool at_sign_seen = false;
    // While set, a colon belongs to a bracketed host such as "[::1]" and does not start the port.
    bool inside_brackets = false;
    bool password_token_seen = false;
    // Must follow url.scheme whenever that is assigned. It decides whether a backslash counts as a
    // slash and whether an empty host is an error.
    bool special = false;
    std::ptrdiff_t p = 0;

    for (;;) {
        const int c = at(p);
        switch (state) {
            case State::SchemeStart:
                if (is_alpha(c)) {
                    buffer.push_back(to_lower(c));
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    // Cancels the advance at the bottom of the loop, so NoScheme reads this byte
                    // again. For empty input the position goes from 0 to -1 and back to 0, and
                    // NoScheme then sees eof.
                    --p;
                }
                break;

            case State::Scheme:
                if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                    buffer.push_back(to_lower(c));
                } else if (c == ':') {
                    url.scheme = buffer;
                    buffer.clear();
                    special = special_port(url.scheme) >= 0;
                    if (url.scheme == "file") {
                        state = State::File;
                    } else if (special && base != nullptr && base->scheme() == url.scheme) {
                        state = State::SpecialRelativeOrAuthority;
                    } else if (special) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (at(p + 1) == '/') {
                        state = State::PathOrAuthority;
                        // Skips the slash just seen, so PathOrAuthority looks at the byte after
                        // it: a second slash means an authority, anything else is part of the
                        // path.
                        ++p;
                    } else {
                        url.opaque_path = true;
                        state = State::OpaquePath;
                    }
                } else {
                    // The text was no scheme after all, as in "foo/bar". The position goes to -1
                    // so that the loop's advance restarts at byte 0 with an empty buffer.
                    buffer.clear();
                    state = State::NoScheme;
                    p = -1;
                }
                break;

            case State::NoScheme:
                // An opaque base has no segments to resolve against, so only a fragment can be
                // applied to it: with base "mailto:a", "#x" gives "mailto:a#x" but "x" fails.
                if (base == nullptr || (base->opaque_path_ && c != '#')) {
                    return relative_without_base;
                }
                if (base->opaque_path_) {
                    url.scheme.assign(base->scheme());
                    special = special_port(url.scheme) >= 0;
                    url.path.assign(base->pathname_view());
                    url.opaque_path = true;
                    copy_query(*base);
                    // The "#" is consumed here, so Fragment starts with the byte after it. The
                    // base's own fragment is not carried over.
                    url.start_fragment();
                    state = State::Fragment;
                } else if (base->scheme() != "file") {
                    state = State::Relative;
                    --p;
                } else {
                    state = State::File;
                    --p;
                }
                break;

            case State::SpecialRelativeOrAuthority:
                if (c == '/' && at(p + 1) == '/') {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::Relative;
                    --p;
                }
                break;

            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::Relative:
                url.scheme.assign(base->scheme());
                special = special_port(url.scheme) >= 0;
                if (c == '/' || (special && c == '\\')) {
                    state = State::RelativeSlash;
                } else {
                    // Everything but the fragment is taken from the base first, and the cases
                    // below replace what the input overrides. At eof nothing is replaced, so an
                    // empty input yields the base without its fragment.
                    copy_authority(*base);
                    url.path.assign(base->pathname_view());
                    copy_query(*base);
                    if (c == '?') {
                        url.start_query();
                        state = State::Query;
                    } else if (c == '#') {
                        url.start_fragment();
                        state = State::Fragment;
                    } else if (c != eof) {
                        // A new path drops the base's query and the base's last segment: "c"
                        // against "/a/b?q" leaves "/a", and the Path state then appends "/c".
                        url.has_query = false;
                        url.query.clear();
                        url.shorten_path();
                        state = State::Path;
                        --p;
                    }
                }
                break;

            case State::RelativeSlash:
                if (special && (c == '/' || c == '\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::Authority;
                } else {
                    // One slash keeps the base's host, port and credentials but not its path, so
                    // url.path is still empty when Path begins.
                    copy_authority(*base);
                    state = State::Path;
                    --p;
                }
                break;

            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                // Two slashes are skipped if present. Otherwise the byte is read again, so
                // "https:h" and "https:/h" also reach the authority.
                if (c == '/' && at(p + 1) == '/') {
                    ++p;
                } else {
                    --p;
                }
                break;

            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --p;
                }
                break;

            case State::Authority:
                if (c == '@') {
                    // An earlier "@" turned out to be part of the credentials, so it is added back
                    // escaped: for "a@b@h" the username becomes "a%40b" and the host is "h".
                    if (at_sign_seen) {
                        (password_token_seen ? url.password : url.username).append("%40");
                    }
                    at_sign_seen = true;
                    for (char ch : buffer) {
                        // Only the first colon separates username from password. The flag outlives
                        // this buffer, so later colons, even after another "@", are encoded as
                        // part of the password.
                        if (ch == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        append_encoded(password_token_seen ? url.password : url.username,
                                       static_cast<unsigned char>(ch), EncodeSet::Userinfo);
                    }
                    buffer.clear();
                } else if (c == eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    if (at_sign_seen && buffer.empty()) return empty_host;
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::Host:
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return empty_host;
                    if (const char* error = url_internal::parse_host(buffer, !special, url.host)) {
                        return error;
                    }
                    url.has_host = true;
                    buffer.clear();
                    state = State::Port;
                } else if (c == eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    // Leaves the delimiter for PathStart, which has to tell "/", "?" and "#"
                    // apart.
                    --p;
                    if (special && buffer.empty()) return empty_host;
                    if (const char* error = url_internal::parse_host(buffer, !special, url.host)) {
                        return error;
                    }
                    url.has_host = true;
                    buffer.clear();
                    state = State::PathStart;
                } else {
                    // The brackets stay in the buffer, so parse_host receives them along with the
                    // address.
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::Port:
                if (is_digit(c)) {
                    buffer.push_back(static_cast<char>(c));
                } else if (c == eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    if (!buffer.empty()) {
                        std::uint32_t value = 0;
                        for (char digit : buffer) {
                            value = value * 10 + static_cast<std::uint32_t>(digit - '0');
                            // Tested after each digit, so value is at most 65535 before the next
                            // step and can't exceed 655359, far below the 32-bit limit, however
                            // many digits follow.
                            if (value > 65535) return invalid_port;
                        }
                        const int default_port = special_port(url.scheme);
                        if (default_port > 0 && value == static_cast<std::uint32_t>(default_port)) {
                            url.port.reset();
                        } else {
                            url.port = static_cast<std::uint16_t>(value);
                        }
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --p;
                } else {
                    return invalid_port;
                }
                break;

            case State::File:
                url.scheme.assign("file");
                special = true;
                url.host.clear();
                url.has_host = true;
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else if (base != nullptr && base->scheme() == "file") {
                    url.host.assign(base->hostname_view());
                    url.has_host = base->has_host_;
                    url.path.assign(base->pathname_view());
                    copy_query(*base);
                    if (c == '?') {
                        url.start_query();
                        state = State::Query;
                    } else if (c == '#') {
                        url.start_fragment();
                        state = State::Fragment;
                    } else if (c != eof) {
                        url.has_query = false;
                        url.query.clear();
                        if (!starts_with_windows_drive_letter(rest_from(p))) {
                            url.shorten_path();
                        } else {
                            url.path.clear();
                        }
                        state = State::Path;
                        --p;
                    }
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    if (base != nullptr && base->scheme() == "file") {
                        url.host.assign(base->hostname_view());
                        url.has_host = base->has_host_;
                        const auto drive = first_segment(base->pathname_view());
                        if (!starts_with_windows_drive_letter(rest_from(p)) &&
                            is_normalized_windows_drive_letter(drive)) {
                            url.path.push_back('/');
                            url.path.append(drive);
                        }
                    }
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileHost:
                if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    // Done before the branches because each of them hands the delimiter to the
                    // next state. At the end of input it also keeps the loop running for one more
                    // pass.
                    --p;
                    if (is_windows_drive_letter(buffer)) {
                        // The drive letter stays in the buffer and becomes the first path segment.
                        state = State::Path;
                    } else if (buffer.empty()) {
                        url.host.clear();
                        url.has_host = true;
                        state = State::PathStart;
                    } else {
                        if (const char* error = url_internal::parse_host(buffer, false, url.host)) {
                            return error;
                        }
                        if (url.host == "localhost") url.host.clear();
                        url.has_host = true;
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::PathStart:
                if (special) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --p;
                } else if (c == '?') {
                    url.start_query();
                    state = State::Query;
                } else if (c == '#') {
                    url.start_fragment();
                    state = State::Fragment;
                } else if (c != eof) {
                    state = State::Path;
                    if (c != '/') --p;
                }
                break;

            case State::Path:
                if (c == eof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                    const bool slash = c == '/' || (special && c == '\\');
                    // A segment is judged once its delimiter arrives, when the buffer holds all of
                    // it in encoded form.
                    if (is_double_dot(buffer)) {
                        url.shorten_path();
                        // A ".." that ends the path still leaves a trailing slash: "/a/b/.." is
                        // cut to "/a" and becomes "/a/". When a slash follows, the next segment
                        // brings its own.
                        if (!slash) url.path.push_back('/');
                    } else if (is_single_dot(buffer)) {
                        if (!slash) url.path.push_back('/');
                    } else {
                        // Only the first segment of a file path can be a drive, so "C|" becomes
                        // "C:" there and is left alone further down.
                        if (url.scheme == "file" && url.path.empty() &&
                            is_windows_drive_letter(buffer)) {
                            buffer[1] = ':';
                        }
                        url.path.push_back('/');
                        url.path.append(buffer);
                    }
                    // Every segment is flushed before a query or fragment starts, so the next one
                    // begins empty.
                    buffer.clear();
                    if (c == '?') {
                        url.start_query();
                        state = State::Query;
                    } else if (c == '#') {
                        url.start_fragment();
                        state = State::Fragment;
                    }
                } else {
                    append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
                }
                break;

            case State::OpaquePath:
                if (c == '?') {
                    url.start_query();
                    state = State::Query;
                } else if (c == '#') {
                    url.start_fragment();
                    state = State::Fragment;
                } else if (c == ' ') {
                    // Keeps a space before "?" or "#" from being trimmed away later.
                    const int next = at(p + 1);
                    if (next == '?' || next == '#') {
                        url.path.append("%20");
                    } else {
                        url.path.push_back(' ');
                    }
                } else if (c != eof) {
                    append_encoded(url.path, static_cast<unsigned char>(c), EncodeSet::C0Control);
                }
                break;

            case State::Query:
                if (c == '#') {
                    url.start_fragment();
                    state = State::Fragment;
                } else if (c != eof) {
                    append_encoded(url.query, static_cast<unsigned char>(c),
                                   special ? EncodeSet::SpecialQuery : EncodeSet::Query);
                }
                break;

            case State::Fragment:
                if (c != eof) {
                    append_encoded(url.fragment, static_cast<unsigned char>(c),
                                   EncodeSet::Fragment);
                }
                break;
        }
        // Ends the loop once a state has handled eof without stepping back. A state that did step
        // back leaves p below n, so eof is delivered again to the state it chose.
        if (p >= n) break;
        ++p;
    }
    return nullptr;
}

// Writes the components in URL order and records each offset at the moment its text is added, so
// an append moved across a mark() would shift the views that depend on it.
Url Url::assemble(const Record& url) {
    Url out;
    std::string& h = out.href_;
    // The spare 16 covers the separators. The longest set is ":", "//", ":", "@", ":65535", "?"
    // and "#", 13 bytes in all.
    h.reserve(url.scheme.size() + url.username.size() + url.password.size() + url.host.size() +
              url.path.size() + url.query.size() + url.fragment.size() + 16);
    auto mark = [&h] { return static_cast<std::uint32_t>(h.size()); };

    h.append(url.scheme);
    out.scheme_end_ = mark();
    h.push_back(':');
    if (url.has_host) {
        h.append("//");
        out.username_start_ = mark();
        h.append(url.username);
        out.username_end_ = mark();
        // An empty password drops its colon, so "u:@h" is written as "u@h". Both password offsets
        // are then equal and the view is empty.
        if (!url.password.empty()) {
            h.push_back(':');
            out.password_start_ = mark();
            h.append(url.password);
        } else {
            out.password_start_ = mark();
        }
        out.password_end_ = mark();
        if (!url.username.empty() || !url.password.empty()) h.push_back('@');
        out.host_start_ = mark();
        h.append(url.host);
        out.host_end_ = mark();
        if (url.port) {
            h.push_back(':');
            h.append(std::to_string(*url.port));
        }
    } else {
        // Equal offsets make the credential and host views empty when there is no host.
        out.username_start_ = out.username_end_ = out.password_start_ = out.password_end_ =
            out.host_start_ = out.host_end_ = mark();
        // Keeps a path such as "//x" from reading back as a host.
        if (!url.opaque_path && url.path.size() > 1 && url.path[0] == '/' && url.path[1] == '/') {
            h.append("/.");
        }
    }
    // Taken after a possible "/." so that the pathname does not include that prefix.
    out.path_start_ = mark();
    h.append(url.path);
    // Without a query or fragment the offset stays unset, which the views report as nullopt and
    // path_end uses to find where the path stops.
    if (url.has_query) {
        out.query_start_ = mark();
        h.push_back('?');
        h.append(url.query);
    }
    if (url.has_fragment) {
        out.fragment_start_ = mark();
        h.push_back('#');
        h.append(url.fragment);
    }
    out.port_ = url.port;
    out.has_host_ = url.has_host;
    out.opaque_path_ = url.opaque_path;
    return out;
}

// Trims control bytes and spaces at both ends, removes tabs and newlines inside, repairs the
// UTF-8, and then parses. Input is rebound to cleaned whenever the text changes, so cleaned has to
// live until run_parser returns.
Result<Url> Url::parse(std::string_view input, const Url* base) {
    // Offsets are 32-bit and percent-encoding can triple the length.
    if (input.size() > std::numeric_limits<std::uint32_t>::max() / 4) return fail(too_long);

    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);

    // Looks first so that the usual input, with nothing to remove, is parsed in place without a
    // copy.
    bool has_tab_or_newline = false;
    for (char ch : input) {
        if (is_tab_or_newline(ch)) {
            has_tab_or_newline = true;
            break;
        }
    }
    std::string cleaned;
    if (has_tab_or_newline) {
        cleaned.reserve(input.size());
        for (char ch : input) {
            if (!is_tab_or_newline(ch)) cleaned.push_back(ch);
        }
        input = cleaned;
    }
    if (!utf8::is_valid(input)) {
        // Input may already be a view of cleaned. The new string is complete before the assignment
        // replaces the old one, and input must be pointed at it again afterwards.
        cleaned = utf8::replace_invalid(input);
        input = cleaned;
    }

    Record record;
    if (const char* error = run_parser(input, base, record)) return fail(error);
    return assemble(record);
}

// The parsed base lives only for this call, which is enough because its parts are copied into the
// result. An empty base string fails, and its specific error is replaced by the general one.
Result<Url> Url::parse(std::string_view input, std::string_view base) {
    auto parsed_base = parse(base);
    if (!parsed_base) return fail(invalid_base);
    return parse(input, &parsed_base.value());
}

std::string_view Url::scheme() const {
    return std::string_view(href_).substr(0, scheme_end_);
}

std::string_view Url::username_view() const {
    return std::string_view(href_).substr(username_start_, username_end_ - username_start_);
}

std::string_view Url::password_view() const {
    return std::string_view(href_).substr(password_start_, password_end_ - password_start_);
}

std::string_view Url::hostname_view() const {
    return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

// The path ends at whichever comes first, the "?", the "#" or the end of the string. The query is
// checked first since it precedes the fragment.
std::size_t Url::path_end() const {
    if (query_start_) return *query_start_;
    if (fragment_start_) return *fragment_start_;
    return href_.size();
}

std::string_view Url::pathname_view() const {
    return std::string_view(href_).substr(path_start_, path_end() - path_start_);
}

std::optional<std::string_view> Url::query_view() const {
    if (!query_start_) return std::nullopt;
    // The range runs from after the "?" to the "#" or the end, so a bare "?" gives an empty view
    // and not nullopt.
    const std::size_t end = fragment_start_ ? *fragment_start_ : href_.size();
    return std::string_view(href_).substr(*query_start_ + 1, end - *query_start_ - 1);
}

std::optional<std::string_view> Url::fragment_view() const {
    if (!fragment_start_) return std::nullopt;
    return std::string_view(href_).substr(*fragment_start_ + 1);
}

std::string Url::origin() const {
    const auto s = scheme();
    if (s == "blob") {
        // A blob URL's origin is that of the URL it wraps, for http(s) only.
        const auto inner = parse(pathname_view());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
            return inner->origin();
        }
        return "null";
    }
    if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
        std::string out;
        out.reserve(s.size() + 3 + path_start_ - host_start_);
        out.append(s).append("://").append(host());
        return out;
    }
    return "null";
}

std::string Url::protocol() const {
    return href_.substr(0, scheme_end_ + 1);
}
std::string Url::username() const {
    return std::string(username_view());
}
std::string Url::password() const {
    return std::string(password_view());
}

std::string Url::host() const {
    if (!has_host_) return {};
    // With a host there is never a "/." before the path, so the port ends where the path starts.
    return href_.substr(host_start_, path_start_ - host_start_);
}

std::string Url::hostname() const {
    return std::string(hostname_view());
}
std::string Url::port() const {
    return port_ ? std::to_string(*port_) : std::string();
}
std::string Url::pathname() const {
    return std::string(pathname_view());
}

std::string Url::search() const {
    const auto query = query_view();
    // An empty query and a missing one both give "", although href() keeps the bare "?" of the
    // former. Callers that need the difference use query_view.
    if (!query || query->empty()) return {};
    return href_.substr(*query_start_, query->size() + 1);
}

std::string Url::hash() const {
    const auto fragment = fragment_view();
    // Treats a bare "#" like a missing fragment, in the same way as search() does for "?".
    if (!fragment || fragment->empty()) return {};
    return href_.substr(*fragment_start_);
}

bool Url::has_host() const {
    return has_host_;
}
std::optional<std::uint16_t> Url::port_number() const {
    return port_;
}
bool Url::is_special() const {
    return special_port(scheme()) >= 0;
}

}  // namespace orm
