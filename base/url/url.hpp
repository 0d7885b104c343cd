// SPDX-License-Identifier: Apache-2.0
#pragma once
// WHATWG URL Standard parser and serializer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orm {

class Url {
  public:
    // Parses `input` against an optional base. Failure carries a short reason
    // (for example "invalid URL").
    static Result<Url> parse(std::string_view input, const Url* base = nullptr);
    static Result<Url> parse(std::string_view input, std::string_view base);

    // Serialized forms, exactly as the URL Standard's API getters return them.
    const std::string& href() const { return href_; }
    std::string origin() const;    // "null" for opaque origins
    std::string protocol() const;  // scheme + ":"
    std::string username() const;
    std::string password() const;
    std::string host() const;  // hostname + (":" + port when a port is set)
    std::string hostname() const;
    std::string port() const;  // "" when none
    std::string pathname() const;
    std::string search() const;  // "" or "?..."
    std::string hash() const;    // "" or "#..."

    // Structured access.
    std::string_view scheme() const;                   // without ":"
    bool has_host() const;                             // host is non-null (may be empty)
    std::optional<std::uint16_t> port_number() const;  // explicit, non-default port
    bool is_special() const;

    // Views into href() for callers that only compare or copy a component.
    std::string_view hostname_view() const;
    std::string_view pathname_view() const;
    std::optional<std::string_view> query_view() const;     // without "?"; nullopt when absent
    std::optional<std::string_view> fragment_view() const;  // without "#"; nullopt when absent
    bool has_opaque_path() const { return opaque_path_; }

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

  private:
    struct Record;
    static const char* run_parser(std::string_view input, const Url* base, Record& url);
    static Url assemble(const Record& url);

    std::string_view username_view() const;
    std::string_view password_view() const;
    std::size_t path_end() const;

    // The serialization and the offsets of each component in it.
    std::string href_;
    std::uint32_t scheme_end_ = 0;  // index of the ":" after the scheme
    std::uint32_t username_start_ = 0;
    std::uint32_t username_end_ = 0;
    std::uint32_t password_start_ = 0;
    std::uint32_t password_end_ = 0;
    std::uint32_t host_start_ = 0;
    std::uint32_t host_end_ = 0;
    std::uint32_t path_start_ = 0;
    std::optional<std::uint32_t> query_start_;     // index of "?"
    std::optional<std::uint32_t> fragment_start_;  // index of "#"
    std::optional<std::uint16_t> port_;
    bool has_host_ = false;
    bool opaque_path_ = false;
};

namespace percent {

// Percent-encode sets of the URL Standard.
enum class EncodeSet {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,
    FormUrlencoded,
};

// True when `byte` is escaped by `set`.
bool in_set(unsigned char byte, EncodeSet set);

// Encodes UTF-8 text, escaping every byte in `set` as %XX (upper-case hex). With
// `space_as_plus` a space becomes "+" (the form-urlencoded serializer's rule).
std::string encode(std::string_view utf8, EncodeSet set, bool space_as_plus = false);
// Decodes %XX sequences to bytes; malformed escapes are kept literally.
std::string decode_bytes(std::string_view input);
// decode_bytes, then replaces invalid UTF-8 with U+FFFD.
std::string decode_utf8_lossy(std::string_view input);

}  // namespace percent

namespace utf8 {

bool is_valid(std::string_view bytes);
// Replaces each maximal invalid subsequence by U+FFFD, as the Encoding Standard's decoder does.
std::string replace_invalid(std::string_view bytes);

}  // namespace utf8

}  // namespace orm
