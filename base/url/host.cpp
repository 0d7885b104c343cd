// SPDX-License-Identifier: Apache-2.0
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.hpp"
#include "base/url/url_internal.hpp"

namespace orm::url_internal {
namespace {

// Turns the host part of a URL into canonical text, or returns a message saying why it cannot;
// null means success. parse_host takes one of three routes: a bracketed IPv6 address, an opaque
// host that is only percent-encoded, or a domain. A domain is percent-decoded, converted to
// lower-case ASCII, checked for forbidden characters and, if its last label looks numeric, read
// again as IPv4. Addresses pass through a binary form, so different spellings of one address give
// the same text.
constexpr const char* invalid_ipv6 = "invalid IPv6 address";
constexpr const char* invalid_ipv4 = "invalid IPv4 address";
constexpr const char* forbidden_host_code_point = "forbidden host code point";
constexpr const char* invalid_domain = "invalid international domain name";

constexpr bool is_forbidden_host(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Applied after percent-decoding, so a '%' found here was escaped itself or part of a malformed
// escape: "%2541" decodes to "%41" and is refused.
constexpr bool is_forbidden_domain(unsigned char c) {
    return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Values past 2^32 are saturated: every caller only compares them against smaller limits.
constexpr std::uint64_t saturated = std::uint64_t{1} << 40;

// The prefix selects the radix: "0x1F" is 31, "017" is 15 and "10" is 10. A bare "0x" has no
// digits left and reads as 0. The output is written only on success.
bool parse_ipv4_number(std::string_view input, std::uint64_t& out) {
    if (input.empty()) return false;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : input) {
        int digit = hex_digit(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return false;
        if (radix == 10 && !is_digit(c)) return false;
        value = value * radix + static_cast<unsigned>(digit);
        // Capping in each round keeps the next multiplication within 64 bits, since 2^40 times 16
        // still fits. The cap lies above the largest limit, 2^32, so an oversized number is still
        // refused.
        if (value > saturated) value = saturated;
    }
    out = value;
    return true;
}

// Only the last label counts, after one trailing dot is dropped: "1.2.3.4." and "a.0x1" give true,
// "1.example" gives false.
bool ends_in_a_number(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    const auto dot = host.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (last.empty()) return false;
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_digit(c);
    if (all_digits) return true;
    std::uint64_t ignored = 0;
    return parse_ipv4_number(last, ignored);
}

bool parse_ipv4(std::string_view input, std::uint32_t& out) {
    if (!input.empty() && input.back() == '.') input.remove_suffix(1);
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = input.find('.', start);
        const std::string_view part = input.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == numbers.size()) return false;
        if (!parse_ipv4_number(part, numbers[count])) return false;
        ++count;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return false;
    }
    // The last part must fit the bytes left over: below 2^24 with two parts, below 2^8 with four.
    // The loop above has stored at least one part, so the shift is at most 32.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
    if (numbers[count - 1] >= limit) return false;
    std::uint64_t address = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    out = static_cast<std::uint32_t>(address);
    return true;
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
    out.clear();
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) out.push_back('.');
    }
}

// Reads the text between the brackets. The variable piece is the next slot to fill, and a "::"
// takes up one slot itself; compress holds the slot after it. Pieces are stored from the left, and
// those after the "::" are moved to the right end at the finish.
bool parse_ipv6(std::string_view input, std::array<std::uint16_t, 8>& address) {
    address.fill(0);
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const std::size_t n = input.size();
    // Gives -1 past the end, so the code below can look ahead without bounds checks. The unsigned
    // cast keeps bytes from 0x80 up from turning negative.
    auto at = [&](std::size_t i) -> int {
        return i < n ? static_cast<unsigned char>(input[i]) : -1;
    };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return false;
        p += 2;
        ++piece;
        compress = piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return false;
        // The colon that ends a piece is already consumed, so another one means "::". A second
        // "::" is refused, as the split of zeros between the two would be ambiguous.
        if (at(p) == ':') {
            if (compress) return false;
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && at(p) != -1 && hex_digit(static_cast<char>(at(p))) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_digit(static_cast<char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return false;
            // The digits just read begin an embedded IPv4 address, so the cursor goes back to read
            // them again as decimal.
            p -= length;
            // The IPv4 tail fills two slots, so slot 6 is the last it can start at.
            if (piece > 6) return false;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return false;
                    }
                }
                if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return false;
                while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
                    const int number = at(p) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return false;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return false;
                    ++p;
                }
                // Two decimal parts share one 16-bit piece, high byte first: 192 and 168 give
                // 0xC0A8.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return false;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return false;
        } else if (at(p) != -1) {
            return false;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the pieces after the "::" to the end, last one first, and swaps zeros into the
        // gap. "1::2" is stored as 1, 0, 2 with compress 2, so a single swap puts the 2 into slot
        // 7.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return false;
    }
    return true;
}

void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out) {
    // The first longest run of two or more zero pieces is compressed.
    std::optional<std::size_t> compress;
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j;
    }
    out.assign("[");
    static constexpr char hex_lower[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i == *compress) {
            // An earlier piece has already written its ':', so one more completes the "::"; at the
            // very start both are needed.
            out.append(i == 0 ? "::" : ":");
            i += best_length - 1;
            continue;
        }
        const unsigned piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0xF;
            // Leading zeros are dropped but the last digit stays, so 0x00A0 becomes "a0" and 0
            // becomes "0".
            if (digit != 0 || started || shift == 0) {
                out.push_back(hex_lower[digit]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
}

// The ICU converter is opened once, on first use, and kept. A failed open is kept too, as null,
// and from then on domains with non-ASCII bytes are refused.
const UIDNA* uts46() {
    static const UIDNA* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return instance;
}

// Errors that only CheckHyphens and VerifyDnsLength would report; both are off for URLs.
constexpr std::uint32_t ignored_idna_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ASCII domains, "xn--" labels included, are only lower-cased: their Punycode is not validated.
bool needs_idna(std::string_view domain) {
    for (char c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

const char* domain_to_ascii(std::string_view domain, std::string& out) {
    if (!needs_idna(domain)) {
        out.assign(domain);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    } else {
        const UIDNA* idna = uts46();
        if (idna == nullptr) return invalid_domain;
        std::array<char, 256> small{};
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const auto length = static_cast<std::int32_t>(domain.size());
        std::int32_t written =
            uidna_nameToASCII_UTF8(idna, domain.data(), length, small.data(),
                                   static_cast<std::int32_t>(small.size()), &info, &status);
        // On overflow ICU returns the length it needs, so the second call writes into a buffer of
        // exactly that size. The status must be reset first, because ICU functions do nothing when
        // handed a failing one.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(written));
            status = U_ZERO_ERROR;
            info = UIDNA_INFO_INITIALIZER;
            written = uidna_nameToASCII_UTF8(idna, domain.data(), length, out.data(), written,
                                             &info, &status);
            if (U_FAILURE(status)) return invalid_domain;
            out.resize(static_cast<std::size_t>(written));
        } else if (U_FAILURE(status)) {
            return invalid_domain;
        } else {
            out.assign(small.data(), static_cast<std::size_t>(written));
        }
        if ((info.errors & ~ignored_idna_errors) != 0) return invalid_domain;
    }
    // Checked after conversion, since a non-empty name can map to nothing, such as a lone soft
    // hyphen.
    if (out.empty()) return empty_host;
    for (char c : out) {
        if (is_forbidden_domain(static_cast<unsigned char>(c))) return forbidden_host_code_point;
    }
    return nullptr;
}

}  // namespace

const char* parse_host(std::string_view input, bool opaque, std::string& out) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return invalid_ipv6;
        std::array<std::uint16_t, 8> address{};
        if (!parse_ipv6(input.substr(1, input.size() - 2), address)) return invalid_ipv6;
        serialize_ipv6(address, out);
        return nullptr;
    }
    // An opaque host is not decoded, lower-cased or tried as IPv4, and it may be empty, whereas an
    // empty domain is refused.
    if (opaque) {
        out.clear();
        for (char c : input) {
            const auto byte = static_cast<unsigned char>(c);
            if (is_forbidden_host(byte)) return forbidden_host_code_point;
            append_encoded(out, byte, percent::EncodeSet::C0Control);
        }
        return nullptr;
    }
    const char* error = nullptr;
    if (input.find('%') == std::string_view::npos) {
        error = domain_to_ascii(input, out);
    } else {
        error = domain_to_ascii(percent::decode_utf8_lossy(input), out);
    }
    if (error != nullptr) return error;
    // Tested on the converted text, so escaped digits count as well: "%31.2" becomes "1.2" and
    // then 1.0.0.2.
    if (ends_in_a_number(out)) {
        std::uint32_t address = 0;
        if (!parse_ipv4(out, address)) return invalid_ipv4;
        serialize_ipv4(address, out);
    }
    return nullptr;
}

}  // namespace orm::url_internal
