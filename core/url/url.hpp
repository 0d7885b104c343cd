#pragma once
// WHATWG URL Standard parser and serializer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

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
    std::string host() const;      // hostname + (":" + port when a port is set)
    std::string hostname() const;
    std::string port() const;      // "" when none
    std::string pathname() const;
    std::string search() const;    // "" or "?..."
    std::string hash() const;      // "" or "#..."

    // Structured access.
    std::string_view scheme() const;        // without ":"
    bool has_host() const;                  // host is non-null (may be empty)
    std::optional<std::uint16_t> port_number() const;  // explicit, non-default port
    bool is_special() const;

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    // The implementation keeps the serialization and component offsets into it.
    std::string href_;
    std::uint32_t scheme_end_ = 0;
    std::uint32_t username_end_ = 0;
    std::uint32_t host_start_ = 0;
    std::uint32_t host_end_ = 0;
    std::uint32_t path_start_ = 0;
    std::optional<std::uint32_t> query_start_;
    std::optional<std::uint32_t> fragment_start_;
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

// Encodes UTF-8 text, escaping every byte in `set` as %XX (upper-case hex).
std::string encode(std::string_view utf8, EncodeSet set);
// Decodes %XX sequences to bytes; malformed escapes are kept literally.
std::string decode_bytes(std::string_view input);
// decode_bytes, then replaces invalid UTF-8 with U+FFFD.
std::string decode_utf8_lossy(std::string_view input);

}  // namespace percent

}  // namespace orm
