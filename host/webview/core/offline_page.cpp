// SPDX-License-Identifier: Apache-2.0
#include "host/webview/core/offline_page.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "base/json_decode.hpp"
#include "base/utf8.hpp"

namespace orm {

namespace {

namespace code = load_error_code;

// Sorts load failures into kinds and reasons, and builds the German notice pages shown for them,
// plus the scripts that later update such a page in place. A LoadError is classed by
// load_failure_kind() and, when it is an outage, by unreachable_reason(), whose sentence goes into
// either a whole page or a NoticeOutcome. Pages with a retry button carry a script that publishes
// window.__ormentaplanNotice, and the attempt and outcome scripts call into that object. The
// fallback font is state shared between calls, so it has to be set before the pages that need it
// are built.
constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence(std::string_view s) {
    // A result of 0 makes html_text() advance by a single byte, so a C1 control such as C2 85 in
    // the middle of a text comes out as two U+FFFD, one for each byte.
    const utf8::Character c = utf8::decode_first(s);
    // C1 controls are well-formed but have no business in a message.
    if (c.code >= 0x80 && c.code <= 0x9F) return 0;
    return c.length;
}

// Ends inside the open h1, which notice_page_html() fills and closes. That function also splits
// this text at the first closing style tag to insert the font, whose family name has to match the
// "Ormentaplan Fallback" listed here. The status line's min-height of 21px is one line of its
// text, 14px times 1.5, so a label appearing there does not move the layout.
constexpr std::string_view page_head = R"html(<!doctype html>
<html lang="de">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<meta name="color-scheme" content="light dark">
<title>Ormentaplan</title>
<style>
  body {
    margin: 0;
    font-family: system-ui, -apple-system, sans-serif, "Ormentaplan Fallback";
    background: #f7f2eb;
    color: #2e1f0a;
    display: flex;
    align-items: center;
    justify-content: center;
    height: 100vh;
  }
  .notice {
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
    background: #8a5a10;
    border: 0;
    border-radius: 6px;
    padding: 8px 20px;
    min-width: 150px;
    cursor: pointer;
  }
  button:hover, button:focus-visible {
    background: #6b450a;
  }
  button:focus-visible {
    outline: 2px solid #2e1f0a;
    outline-offset: 2px;
  }
  button[aria-disabled="true"] {
    cursor: progress;
  }
  .status {
    min-height: 21px;
    margin: 12px 0 0;
  }
  .reason {
    font-size: 12px;
    opacity: 0.75;
    margin: 24px 0 0;
    overflow-wrap: anywhere;
  }
  @media (prefers-color-scheme: dark) {
    body {
      background: #1c1712;
      color: #f0e6d8;
    }
    .mark {
      border-color: rgba(224, 162, 74, 0.25);
    }
    .mark::after {
      background: #e0a24a;
    }
    button {
      color: #1c1712;
      background: #e0a24a;
    }
    button:hover, button:focus-visible {
      background: #f0bc70;
    }
    button:focus-visible {
      outline-color: #f0e6d8;
    }
  }
</style>
</head>
<body>
<div class="notice">
  <div class="mark" aria-hidden="true"></div>
  <h1>)html";

constexpr std::string_view page_tail = "</body>\n</html>\n";

// The busy label is written into the page's script as it stands.
static_assert(notice_page_busy_label.find_first_of("'\"\\<&") == std::string_view::npos);

// Counted in bytes of input, before escaping, so the output can be longer: 4096 ampersands become
// 20480 bytes of HTML.
constexpr std::size_t longest_text = 4096;

// Longer than any attempt's own display needs; keeps a stray value from locking the button.
constexpr std::chrono::milliseconds longest_busy{10000};

// Keeps the busy state on show at least this long, so an attempt that fails at once is seen.
constexpr std::chrono::milliseconds shortest_busy{1000};

// The page's own behaviour: the button starts an attempt unless one is under way, and the host
// reports each attempt and its outcome here, so the page, its focus and its live region stay.
constexpr std::string_view page_script = R"js(<script>
(function () {
  var b = document.getElementById('retry'), s = document.getElementById('status'), timer = 0;
  var n = window.__ormentaplanNotice = {
    since: 0,
    busy: function () { return b.getAttribute('aria-disabled') === 'true'; },
    attempt: function () {
      clearTimeout(timer);
      if (!n.busy()) n.since = Date.now();
      b.setAttribute('aria-disabled', 'true');
      s.textContent = 'Verbinde …';
    },
    outcome: function (text, detail, lang, said, wait) {
      clearTimeout(timer);
      if (wait === undefined) wait = Math.max(0, n.since + 1000 - Date.now());
      timer = setTimeout(function () {
        var t = document.getElementById('text'), d = document.getElementById('detail');
        if (text && t) t.textContent = text;
        if (detail && d) {
          d.textContent = detail;
          if (lang) d.lang = lang; else d.removeAttribute('lang');
        }
        b.setAttribute('aria-disabled', 'false');
        s.textContent = said;
      }, wait);
    }
  };
  b.addEventListener('click', function () {
    if (n.busy()) return;
    n.attempt();
)js";
// How the button tries again: the same address, or the one the page names.
constexpr std::string_view page_script_reload = "    location.reload();\n  });\n";
// Reads back the data-address attribute, which notice_page_html() writes only when a retry address
// is given. Like the reload variant it also closes the click handler that page_script leaves open,
// so exactly one of the two has to follow page_script.
constexpr std::string_view page_script_go = "    location.assign(b.dataset.address);\n  });\n";
// The script spells the label out itself, while notice_page_html() writes the constant for a page
// that starts busy. This check keeps both ways into the busy state showing the same words.
static_assert(page_script.find(notice_page_busy_label) != std::string_view::npos);

// `text` as a JavaScript string literal of plain text: bounded, control characters as spaces,
// invalid UTF-8 replaced, everything past ASCII and "<" escaped.
std::string script_text(std::string_view text) {
    // The cut counts bytes and may split a character; the replace handler passed to dump() turns
    // the broken rest into U+FFFD, where the strict default would throw.
    if (text.size() > longest_text) text = text.substr(0, longest_text);
    std::string clean(text);
    // Done before dump(), which would write a line feed as an escape that the script then turns
    // back into a line feed. Going byte by byte is enough, because UTF-8 never uses these values
    // inside a longer sequence.
    for (char& c : clean) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    const std::string literal =
        json::Value(std::move(clean)).dump(-1, ' ', true, json::Value::error_handler_t::replace);
    // Also written into the page's own script element, which a "</script>" would end.
    std::string out;
    out.reserve(literal.size());
    for (const char c : literal) {
        // The escape stands inside the quoted literal and reads back as the same character, so the
        // page still shows "<".
        if (c == '<') {
            out += "\\u003c";
        } else {
            out += c;
        }
    }
    return out;
}

constexpr std::string_view certificate_text =
    "Ormentaplan hat die Verbindung nicht aufgebaut, weil das Zertifikat des Servers nicht "
    "anerkannt wurde. Häufige Ursachen sind ein Netzwerk, das Verbindungen abfängt und "
    "prüft (etwa ein Firmen-Proxy oder ein Virenschutz), oder ein falsches Datum oder eine "
    "falsche Uhrzeit am Rechner.";

}  // namespace

// The domain is looked at first because codes repeat between domains: 1 is a temporary failure in
// Resolver but tls_misc in Tls. Codes that are not listed end as PageFault, so an unfamiliar one
// is not taken for an outage.
LoadFailureKind load_failure_kind(const LoadError& error) {
    using Kind = LoadFailureKind;
    switch (error.domain) {
        case LoadErrorDomain::EngineNetwork:
            switch (error.code) {
                case code::engine_network_transport:
                    return Kind::Unreachable;
                case code::engine_network_cancelled:
                    return Kind::Stopped;
                default:  // unknown scheme, missing file, the engine's generic failure
                    return Kind::PageFault;
            }
        case LoadErrorDomain::Io:
            switch (error.code) {
                case code::io_timed_out:
                case code::io_host_not_found:
                case code::io_partial_input:
                case code::io_host_unreachable:
                case code::io_network_unreachable:
                case code::io_connection_refused:
                case code::io_proxy_failed:
                case code::io_connection_closed:
                case code::io_not_connected:
                    return Kind::Unreachable;
                case code::io_cancelled:
                    return Kind::Stopped;
                default:  // local file and stream errors, proxy refusals that need the user
                    return Kind::PageFault;
            }
        case LoadErrorDomain::Resolver:
            return error.code == code::resolver_not_found ||
                           error.code == code::resolver_temporary_failure
                       ? Kind::Unreachable
                       : Kind::PageFault;
        case LoadErrorDomain::Tls:
            switch (error.code) {
                case code::tls_misc:
                case code::tls_not_tls:
                case code::tls_handshake:
                case code::tls_eof:
                    return Kind::Unreachable;
                // The one code that yields Certificate, so is_rejected_certificate() rests on it
                // alone.
                case code::tls_bad_certificate:
                    return Kind::Certificate;
                default:  // no TLS at all, a client certificate asked for, a downgrade refused
                    return Kind::PageFault;
            }
        case LoadErrorDomain::EnginePolicy:
        case LoadErrorDomain::EngineOther:
        case LoadErrorDomain::Http:
        case LoadErrorDomain::Other:
            return Kind::PageFault;
    }
    // The outer switch has no default, which lets a compiler that checks enum switches point out a
    // domain added later. This return covers a value outside the enum.
    return Kind::PageFault;
}

// Resolver and Tls errors are classed by domain alone, whatever their code, so the answer means
// something only after load_failure_kind() has returned Unreachable for the same error.
UnreachableReason unreachable_reason(const LoadError& error) {
    switch (error.domain) {
        case LoadErrorDomain::Resolver:
            return UnreachableReason::NameNotResolved;
        case LoadErrorDomain::Tls:
            return UnreachableReason::SecureConnectionFailed;
        case LoadErrorDomain::Io:
            switch (error.code) {
                case code::io_host_not_found:
                    return UnreachableReason::NameNotResolved;
                case code::io_connection_refused:
                    return UnreachableReason::ConnectionRefused;
                case code::io_timed_out:
                    return UnreachableReason::TimedOut;
                case code::io_partial_input:
                case code::io_connection_closed:
                case code::io_not_connected:
                    return UnreachableReason::ConnectionLost;
                // Of the codes that load_failure_kind() counts as unreachable, host unreachable,
                // network unreachable and proxy failed end here.
                default:
                    return UnreachableReason::Unreachable;
            }
        default:
            return UnreachableReason::Unreachable;
    }
}

// The views point at string literals and stay valid for the whole run, so offline_page_html() can
// keep one in NoticePage::outcome.
std::string_view reason_sentence(UnreachableReason reason) {
    switch (reason) {
        case UnreachableReason::NameNotResolved:
            return "Die Adresse des Servers wurde nicht gefunden.";
        case UnreachableReason::ConnectionRefused:
            return "Der Server hat die Verbindung abgelehnt.";
        case UnreachableReason::TimedOut:
            return "Der Server antwortet nicht.";
        case UnreachableReason::SecureConnectionFailed:
            return "Eine sichere Verbindung zum Server kam nicht zustande.";
        case UnreachableReason::ConnectionLost:
            return "Die Verbindung zum Server wurde unterbrochen.";
        case UnreachableReason::Unreachable:
            break;
    }
    return "Der Server ist gerade nicht erreichbar.";
}

// At least 1 ms for the first wait keeps doubling from sticking at zero, and a cap below the first
// wait is raised to it. The initialisers read first_, so it has to stay declared ahead of cap_ and
// next_.
RetrySchedule::RetrySchedule(std::chrono::milliseconds first, std::chrono::milliseconds cap)
    : first_(std::max(first, std::chrono::milliseconds(1))),
      cap_(std::max(cap, first_)),
      next_(first_) {}

std::chrono::milliseconds RetrySchedule::next() {
    const auto wait = next_;
    // Comparing with half the cap avoids doubling past it or overflowing. With the defaults the
    // waits are 2000, 4000, 8000, 16000, 32000 and then 60000 ms from there on, since 32000 is
    // already over 30000.
    next_ = next_ >= cap_ / 2 ? cap_ : next_ * 2;
    return wait;
}

// Takes one character off the front of the text per round until none is left. Both quote
// characters are escaped too, so the result also fits a quoted attribute, as notice_page_html()
// uses it for data-address.
std::string html_text(std::string_view text, std::size_t max_bytes) {
    // Remembered before the text is shortened, because afterwards a sequence broken by the bound
    // looks the same as one that was already broken in the input. If the bound falls after the
    // first byte of "ä", that C3 is dropped and the ellipsis follows; in an uncut text it becomes
    // U+FFFD.
    const bool cut = text.size() > max_bytes;
    if (cut) text = text.substr(0, max_bytes);
    std::string out;
    out.reserve(text.size() + 16);
    while (!text.empty()) {
        const std::size_t length = utf8_sequence(text);
        if (length == 0) {
            // A sequence cut off by the size bound ends the text rather than showing as junk.
            if (cut && static_cast<unsigned char>(text[0]) >= 0xC2 && text.size() < 4) break;
            out += replacement;
            text.remove_prefix(1);
            continue;
        }
        // Sequences of several bytes contain no markup characters and are copied whole; only
        // single bytes reach the switch below.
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
    // Comes on top of max_bytes, which bounds the input and not the result.
    if (cut) out += "\xE2\x80\xA6";  // …
    return out;
}

// A function-local static is built on first use, so there is no dependence on the start-up order
// of other files. Access has no lock, which is why setter and page builder belong on one thread.
static std::string& fallback_font_css() {
    static std::string css;
    return css;
}

void set_notice_page_fallback_font(std::string_view font_data_url) {
    // Replaces the earlier rule as a whole, and an empty URL removes it. The URL is written
    // between double quotes without escaping, so it must not contain a quote or a closing style
    // tag. Pages built earlier keep the font they were built with.
    fallback_font_css() = font_data_url.empty() ? std::string()
                                                : "\n  @font-face { font-family: \"Ormentaplan "
                                                  "Fallback\"; src: url(\"" +
                                                      std::string(font_data_url) + "\"); }\n";
}

// Appends the parts in document order. The script comes after the button, the status line and the
// detail because it looks up the button and status line as soon as it runs.
std::string notice_page_html(const NoticePage& notice) {
    std::string page;
    const std::string& font = fallback_font_css();
    page.reserve(page_head.size() + font.size() + page_tail.size() + 2048);
    // The font goes into the page's own style sheet, ahead of its end.
    constexpr auto style_end = page_head.find("</style>");
    page += page_head.substr(0, style_end);
    page += font;
    page += page_head.substr(style_end);
    page += html_text(notice.title, longest_text);
    page += "</h1>\n  <p id=\"text\">";
    page += html_text(notice.text, longest_text);
    page += "</p>\n";
    // A negative time becomes 0 and 20000 ms becomes 10000.
    const auto busy = std::clamp(notice.busy_for, std::chrono::milliseconds(0), longest_busy);
    // Without a retry button there is no script to end the busy state, so busy_for is ignored
    // then.
    const bool starts_busy = notice.retries && busy.count() > 0;
    if (notice.retries) {
        // Busy, the button stays focusable and in the Tab order; the status line says why.
        page += "  <button type=\"button\" id=\"retry\" aria-disabled=\"";
        page += starts_busy ? "true" : "false";
        page += "\"";
        if (!notice.retry_address.empty()) {
            page += " data-address=\"";
            page += html_text(notice.retry_address, longest_text);
            page += "\"";
        }
        page += ">";
        page += notice_page_retry_label;
        page +=
            "</button>\n  <p id=\"status\" class=\"status\" role=\"status\" aria-live=\"polite\">";
        // Written without html_text(); the static_assert on the label rules out characters that
        // would need escaping. The text has to be here from the start, since the page's script
        // sets it only in attempt().
        if (starts_busy) page += notice_page_busy_label;
        page += "</p>\n";
    }
    // A page built without a detail has no element for one, so a detail arriving later through
    // notice_outcome_script() is passed over by the page's script.
    if (!notice.detail.empty()) {
        page += "  <p class=\"reason\">";
        page += html_text(notice_page_detail_label);
        // The engine's own words are English and must be read as such.
        page += notice.detail_english ? "<span id=\"detail\" lang=\"en\">" : "<span id=\"detail\">";
        page += html_text(notice.detail);
        page += "</span></p>\n";
    }
    page += "</div>\n";
    // The pieces form one function: page_script opens it and the click handler, the next piece
    // closes the handler, and the last line closes and calls the function. Lines that use n have
    // to stay between them, where it is in scope.
    if (notice.retries) {
        page += page_script;
        page += notice.retry_address.empty() ? page_script_reload : page_script_go;
        page += "n.said = ";
        page += script_text(notice.outcome.empty() ? notice.title : notice.outcome);
        page += ";\n";
        if (starts_busy) {
            // Sets the start back so that an outcome reported by the host, which waits until since
            // plus 1000 ms, does not outlast a shorter busy time. For 400 ms the start lies 600 ms
            // in the past, leaving 400; from 1000 ms upwards it is the present moment.
            page += "n.since = Date.now() - ";
            page += std::to_string((shortest_busy - std::min(busy, shortest_busy)).count());
            // The nulls leave the page's text and detail as they are, and the explicit wait
            // replaces the one computed from since. A later attempt or outcome clears this timer.
            page += "; n.outcome(null, null, null, n.said, ";
            page += std::to_string(busy.count());
            page += ");\n";
        }
        page += "})();\n</script>\n";
    }
    page += page_tail;
    return page;
}

// Does nothing on a page without the notice object, such as the site itself or a notice without a
// retry button. If a click has already made the page busy, attempt() keeps the original start
// time.
std::string notice_attempt_script() {
    return "(function () { var n = window.__ormentaplanNotice; if (n) n.attempt(); })();";
}

// Passes no wait, so the page itself keeps the busy state up for at least a second after the
// attempt began. Empty strings count as false in the script: an empty text or detail leaves the
// old one, and an empty language removes the lang attribute.
std::string notice_outcome_script(const NoticeOutcome& outcome) {
    std::string script = "(function () { var n = window.__ormentaplanNotice; if (n) n.outcome(";
    script += script_text(outcome.text);
    script += ", ";
    script += script_text(outcome.detail);
    script += outcome.detail_english ? ", 'en', " : ", '', ";
    script += script_text(outcome.said);
    script += "); })();";
    return script;
}

std::string offline_page_html(UnreachableReason reason, std::string_view detail,
                              std::chrono::milliseconds busy_for, bool detail_english) {
    std::string text(reason_sentence(reason));
    text += ' ';
    text += offline_page_retries_by_itself;
    // NoticePage holds views, so the local text has to live until notice_page_html() has returned
    // its own string. The values are matched by position: title, text, detail, retries, busy_for.
    NoticePage page{offline_page_heading, text, detail, true, busy_for};
    page.detail_english = detail_english;
    page.outcome = reason_sentence(reason);
    return notice_page_html(page);
}

std::string certificate_page_html(std::string_view detail, std::chrono::milliseconds busy_for) {
    // detail_english keeps its default of true, which fits the English names from
    // certificate_detail().
    NoticePage page{certificate_page_heading, certificate_text, detail, true, busy_for};
    page.outcome = certificate_page_outcome;
    return notice_page_html(page);
}

// Names follow the order of the table, not of the message. A message "Refused" with problems 9,
// which is 1 plus 8, gives "Refused (unknown issuer, expired)"; an empty message gives just the
// bracketed part.
std::string certificate_detail(std::string_view message, unsigned problems) {
    namespace problem = certificate_problem;
    constexpr std::pair<unsigned, std::string_view> names[] = {
        {problem::unknown_issuer, "unknown issuer"},
        {problem::wrong_name, "issued for another name"},
        {problem::not_yet_valid, "not yet valid"},
        {problem::expired, "expired"},
        {problem::revoked, "revoked"},
        {problem::insecure, "insecure algorithm"},
        {problem::other, "other error"},
    };
    std::string named;
    for (const auto& [bit, name] : names) {
        if (!(problems & bit)) continue;
        if (!named.empty()) named += ", ";
        named += name;
    }
    std::string detail(message);
    // Reached with no names when problems is 0 or holds only bits outside the table; the message
    // then stays as it came.
    if (named.empty()) return detail;
    if (!detail.empty()) detail += ' ';
    detail += "(" + named + ")";
    return detail;
}

// Builds the same text as offline_page_html(), so a page updated in place reads like a new one.
// The status line gets the reason sentence alone, without the note about retrying.
NoticeOutcome offline_outcome(UnreachableReason reason, std::string_view detail,
                              bool detail_english) {
    std::string text(reason_sentence(reason));
    text += ' ';
    text += offline_page_retries_by_itself;
    return {std::move(text), std::string(detail), std::string(reason_sentence(reason)),
            detail_english};
}

NoticeOutcome certificate_outcome(std::string_view detail) {
    return {std::string(certificate_text), std::string(detail),
            std::string(certificate_page_outcome)};
}

// Whole seconds are shown as such: 30000 gives "30 s", while 1500 gives "1500 ms". The sentence is
// German, so it needs detail_english set to false where it is shown, or the page marks it as
// English.
std::string no_answer_detail(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms % 1000 == 0) return "Keine Antwort innerhalb von " + std::to_string(ms / 1000) + " s";
    return "Keine Antwort innerhalb von " + std::to_string(ms) + " ms";
}

}  // namespace orm
