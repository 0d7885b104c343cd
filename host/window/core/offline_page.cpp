/*
 * Sorts load failures into those where the server was not reached and all others, spaces out
 * repeated attempts, and builds a self-contained German HTML page that tells the user what
 * happened. The page is put together from two fixed halves, with the title, text and detail
 * between them, each passed through html_text so that it cannot turn into markup. The offline page
 * is that general notice filled with fixed wording, a reason and a reload button. Only the retry
 * schedule keeps state between calls; the rest works on its arguments alone.
 */
#include "host/window/core/offline_page.hpp"

#include <algorithm>
#include <cstdint>

#include "core/utf8.hpp"

namespace orm {

namespace {

namespace code = load_error_code;

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence(std::string_view s) {
    const utf8::Character c = utf8::decode_first(s);
    // C1 controls are well-formed but have no business in a message.
    if (c.code >= 0x80 && c.code <= 0x9F) return 0;
    return c.length;
}

// Ends inside an open h1 within the "offline" div, so whatever follows must first close the h1;
// page_tail closes the div. The bar in the mark is centred by hand in the 32px circle: (32 - 3) /
// 2 = 14.5px from the left and (32 - 18) / 2 = 7px from the top, so a new size needs new offsets.
constexpr std::string_view page_head = R"html(<!doctype html>
<html lang="de">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>Ormentaplan</title>
<style>
  body {
    margin: 0;
    font-family: system-ui, -apple-system, sans-serif;
    background: #f7f2eb;
    color: #2e1f0a;
    display: flex;
    align-items: center;
    justify-content: center;
    height: 100vh;
  }
  .offline {
    text-align: center;
    max-width: 440px;
    padding: 0 24px;
  }
  .mark {
    width: 32px;
    height: 32px;
    border: 3px solid rgba(184, 122, 26, 0.2);
    border-radius: 50%;
    margin: 0 auto 12px;
    position: relative;
  }
  .mark::after {
    content: "";
    position: absolute;
    left: 14.5px;
    top: 7px;
    width: 3px;
    height: 18px;
    background: #b87a1a;
    transform: rotate(45deg);
  }
  h1 {
    font-size: 18px;
    font-weight: 600;
    margin: 0 0 8px;
  }
  p {
    font-size: 14px;
    opacity: 0.7;
    line-height: 1.5;
    margin: 0 0 20px;
  }
  button {
    font: inherit;
    font-size: 14px;
    color: #f7f2eb;
    background: #b87a1a;
    border: 0;
    border-radius: 6px;
    padding: 8px 20px;
    cursor: pointer;
  }
  button:hover, button:focus-visible {
    background: #9a6615;
  }
  .reason {
    font-size: 12px;
    opacity: 0.5;
    margin: 24px 0 0;
    overflow-wrap: anywhere;
  }
</style>
</head>
<body>
<div class="offline">
  <div class="mark"></div>
  <h1>)html";

constexpr std::string_view page_tail = R"html(</div>
</body>
</html>
)html";

// The page itself carries no timer, only the button's reload, so the automatic retry promised here
// has to be driven from outside the page.
constexpr std::string_view offline_text =
    "Ormentaplan kann den Server gerade nicht erreichen und versucht es in Kürze von selbst "
    "erneut.";

}  // namespace

// A code is compared only with the codes of its own domain, since the domain decides how the
// number is read. A code not listed here counts as a failure of some other kind.
bool is_unreachable_failure(const LoadError& error) {
    switch (error.domain) {
        case LoadErrorDomain::EngineNetwork:
            return error.code == code::engine_network_transport;
        case LoadErrorDomain::Io:
            switch (error.code) {
                case code::io_timed_out:
                case code::io_host_not_found:
                case code::io_host_unreachable:
                case code::io_network_unreachable:
                case code::io_connection_refused:
                case code::io_connection_closed:
                case code::io_not_connected:
                    return true;
                default:
                    return false;
            }
        case LoadErrorDomain::Resolver:
            return error.code == code::resolver_not_found ||
                   error.code == code::resolver_temporary_failure;
        case LoadErrorDomain::Tls:
            // A certificate the engine rejects stays the engine's business.
            return error.code == code::tls_misc || error.code == code::tls_not_tls ||
                   error.code == code::tls_handshake || error.code == code::tls_eof;
        case LoadErrorDomain::EnginePolicy:
        case LoadErrorDomain::EngineOther:
        case LoadErrorDomain::Other:
            return false;
    }
    // Reached only by a domain value that matches none of the cases above.
    return false;
}

// Raises `first` to at least 1 ms, because a wait of zero would stay zero when doubled, and raises
// `cap` to at least `first`. Both cap_ and next_ read first_, so first_ has to be declared before
// them in the class.
RetrySchedule::RetrySchedule(std::chrono::milliseconds first, std::chrono::milliseconds cap)
    : first_(std::max(first, std::chrono::milliseconds(1))),
      cap_(std::max(cap, first_)),
      next_(first_) {}

// Returns the current wait and prepares the following one. With first = 1000 ms and cap = 5000 ms
// the waits are 1000, 2000, 4000, 5000 and then 5000 for good.
std::chrono::milliseconds RetrySchedule::next() {
    const auto wait = next_;
    // Comparing with half the cap before doubling keeps the product from passing the cap or
    // overflowing.
    next_ = next_ >= cap_ / 2 ? cap_ : next_ * 2;
    return wait;
}

// Turns arbitrary bytes into well-formed UTF-8 that is inert as HTML text. `max_bytes` bounds the
// input, not the result: escaping can make the output longer, as one '&' becomes five bytes.
std::string html_text(std::string_view text, std::size_t max_bytes) {
    const bool cut = text.size() > max_bytes;
    if (cut) text = text.substr(0, max_bytes);
    std::string out;
    out.reserve(text.size() + 16);
    while (!text.empty()) {
        const std::size_t length = utf8_sequence(text);
        if (length == 0) {
            // A sequence cut off by the size bound ends the text rather than showing as junk.
            if (cut && static_cast<unsigned char>(text[0]) >= 0xC2 && text.size() < 4) break;
            // Dropping a single byte lets decoding pick up again at the next valid character. A C1
            // control such as C2 85 therefore gives two replacement characters, one for each byte.
            out += replacement;
            text.remove_prefix(1);
            continue;
        }
        // Multi-byte characters are copied unchanged, since the characters with a meaning in HTML
        // are all single bytes.
        if (length > 1) {
            out += text.substr(0, length);
            text.remove_prefix(length);
            continue;
        }
        const char c = text[0];
        text.remove_prefix(1);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // Line breaks and tabs become spaces here; in the default branch they would count as
            // control characters and be replaced.
            case '\t':
            case '\n':
            case '\r':
                out += ' ';
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += replacement;
                } else {
                    out += c;
                }
        }
    }
    // For "aé" cut to 2 bytes, the lone C3 ends the loop above and the result is "a…".
    if (cut) out += "\xE2\x80\xA6";  // …
    return out;
}

std::string notice_page_html(const NoticePage& notice) {
    std::string page;
    page.reserve(page_head.size() + page_tail.size() + 1024);
    page += page_head;
    page += html_text(notice.title);
    page += "</h1>\n  <p>";
    page += html_text(notice.text);
    page += "</p>\n";
    if (notice.retries) {
        page += R"html(  <button type="button" onclick="location.reload()">)html";
        // The label goes in without escaping, so it must already be valid HTML text.
        page += notice_page_retry_label;
        page += "</button>\n";
    }
    if (!notice.detail.empty()) {
        page += R"html(  <p class="reason">Technischer Grund: )html";
        page += html_text(notice.detail);
        page += "</p>\n";
    }
    page += page_tail;
    return page;
}

// An empty reason leaves out the "Technischer Grund" line.
std::string offline_page_html(std::string_view reason) {
    return notice_page_html({offline_page_heading, offline_text, reason, true});
}

}  // namespace orm
