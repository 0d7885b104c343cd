// SPDX-License-Identifier: Apache-2.0
// Which failed loads get the offline or the certificate page and which German reason, when the
// site is tried again, and that outside text lands in the pages as text only.

#include "host/webview/core/offline_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orm {
namespace {

using namespace std::chrono_literals;
namespace code = load_error_code;

// Checks the pages shown in place of a site that did not load, from the error to the finished
// HTML. An error is first sorted into a kind; an unreachable site also gets a German reason, and
// the page builders put that reason and the engine's message into a notice page. A later attempt
// reports through a script that updates the page already shown, and RetrySchedule gives the waits
// between attempts. Cases search the markup as text and render nothing. The fallback font is state
// shared by the whole process, so the case that sets it has to clear it again.
TEST(OfflinePage, EveryErrorOfTheEngineAndItsLibrariesHasItsPlace) {
    using Kind = LoadFailureKind;
    using D = LoadErrorDomain;
    // Stopped is for cancelled loads only. PageFault is the remainder: it also takes unknown
    // domains and generic failures, so an error nobody has sorted is not mistaken for a missing
    // connection.
    constexpr Kind U = Kind::Unreachable, C = Kind::Certificate, S = Kind::Stopped,
                   P = Kind::PageFault;
    struct Case {
        const char* what;
        // A code means something only together with its domain: the number for a refused
        // connection is unreachable under Io but a page fault under Other.
        LoadError error;
        Kind kind;
    };
    const Case cases[] = {
        // The engine's network errors.
        {"engine transport error", {D::EngineNetwork, code::engine_network_transport}, U},
        {"unknown protocol", {D::EngineNetwork, 301}, P},
        {"cancelled by the engine", {D::EngineNetwork, code::engine_network_cancelled}, S},
        {"file does not exist", {D::EngineNetwork, 303}, P},
        {"engine's generic failure", {D::EngineNetwork, 399}, P},
        // Loads the engine or the host stopped, and the engine's other domains.
        {"cannot show the MIME type", {D::EnginePolicy, 100}, P},
        {"cannot show the URL", {D::EnginePolicy, 101}, P},
        {"download took over", {D::EnginePolicy, 102}, P},
        {"restricted port", {D::EnginePolicy, 103}, P},
        {"policy failure", {D::EnginePolicy, 199}, P},
        {"media will handle the load", {D::EngineOther, 204}, P},
        {"download destination", {D::EngineOther, 401}, P},
        // Sockets and streams (GIO), every code.
        {"io failed", {D::Io, 0}, P},
        {"not found", {D::Io, 1}, P},
        {"exists", {D::Io, 2}, P},
        {"is a directory", {D::Io, 3}, P},
        {"not a directory", {D::Io, 4}, P},
        {"not empty", {D::Io, 5}, P},
        {"not a regular file", {D::Io, 6}, P},
        {"not a symbolic link", {D::Io, 7}, P},
        {"not mountable", {D::Io, 8}, P},
        {"file name too long", {D::Io, 9}, P},
        {"invalid file name", {D::Io, 10}, P},
        {"too many links", {D::Io, 11}, P},
        {"no space", {D::Io, 12}, P},
        {"invalid argument", {D::Io, 13}, P},
        {"permission denied", {D::Io, 14}, P},
        {"not supported", {D::Io, 15}, P},
        {"not mounted", {D::Io, 16}, P},
        {"already mounted", {D::Io, 17}, P},
        {"stream closed", {D::Io, 18}, P},
        {"cancelled stream", {D::Io, code::io_cancelled}, S},
        {"pending", {D::Io, 20}, P},
        {"read-only", {D::Io, 21}, P},
        {"cannot create backup", {D::Io, 22}, P},
        {"wrong etag", {D::Io, 23}, P},
        {"timed out", {D::Io, code::io_timed_out}, U},
        {"would recurse", {D::Io, 25}, P},
        {"busy", {D::Io, 26}, P},
        {"would block", {D::Io, 27}, P},
        {"host not found", {D::Io, code::io_host_not_found}, U},
        {"would merge", {D::Io, 29}, P},
        {"failed, handled", {D::Io, 30}, P},
        {"too many open files", {D::Io, 31}, P},
        {"not initialised", {D::Io, 32}, P},
        {"address in use", {D::Io, 33}, P},
        {"closed before the answer was whole", {D::Io, code::io_partial_input}, U},
        {"invalid data", {D::Io, 35}, P},
        {"D-Bus error", {D::Io, 36}, P},
        {"no route to the host", {D::Io, code::io_host_unreachable}, U},
        {"no route to the network", {D::Io, code::io_network_unreachable}, U},
        {"connection refused", {D::Io, code::io_connection_refused}, U},
        {"proxy could not connect", {D::Io, code::io_proxy_failed}, U},
        {"proxy authentication failed", {D::Io, 41}, P},
        {"proxy needs authentication", {D::Io, 42}, P},
        {"proxy not allowed", {D::Io, 43}, P},
        {"connection reset", {D::Io, code::io_connection_closed}, U},
        {"not connected", {D::Io, code::io_not_connected}, U},
        {"message too large", {D::Io, 46}, P},
        // Name resolution.
        {"unknown name", {D::Resolver, code::resolver_not_found}, U},
        {"resolver unavailable", {D::Resolver, code::resolver_temporary_failure}, U},
        {"resolver internal error", {D::Resolver, 2}, P},
        // TLS.
        {"no TLS backend", {D::Tls, 0}, P},
        {"handshake failed", {D::Tls, code::tls_misc}, U},
        {"rejected certificate", {D::Tls, code::tls_bad_certificate}, C},
        {"not TLS", {D::Tls, code::tls_not_tls}, U},
        {"handshake refused", {D::Tls, code::tls_handshake}, U},
        {"client certificate required", {D::Tls, 5}, P},
        {"handshake closed early", {D::Tls, code::tls_eof}, U},
        {"inappropriate fallback", {D::Tls, 7}, P},
        {"bad certificate password", {D::Tls, 8}, P},
        // The HTTP library's session errors: the answer or its redirects are at fault.
        {"unreadable answer", {D::Http, 0}, P},
        {"unknown encoding", {D::Http, 1}, P},
        {"too many redirects", {D::Http, 2}, P},
        {"too many restarts", {D::Http, 3}, P},
        {"redirect without location", {D::Http, 4}, P},
        {"redirect to a bad address", {D::Http, 5}, P},
        {"already queued", {D::Http, 6}, P},
        {"unknown domain", {D::Other, code::io_connection_refused}, P},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load_failure_kind(c.error), c.kind) << c.what;
        // Both predicates must agree with the kind, so no error can count as unreachable and as a
        // rejected certificate at once; for Stopped and PageFault both are false.
        EXPECT_EQ(is_unreachable_failure(c.error), c.kind == U) << c.what;
        EXPECT_EQ(is_rejected_certificate(c.error), c.kind == C) << c.what;
    }
}

// The waits double from 2 s to 32 s; the next would be 64 s, so the cap of 60 s takes over.
TEST(OfflinePage, RetriesDoubleUpToAMinuteAndStartOverAfterSuccess) {
    RetrySchedule schedule;
    std::vector<std::chrono::milliseconds> waits;
    // Each call returns the current wait and moves on to the next one. Eight calls reach the cap
    // three times, which shows that it holds.
    for (int i = 0; i < 8; ++i) waits.push_back(schedule.next());
    const std::vector<std::chrono::milliseconds> expected{2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
    EXPECT_EQ(waits, expected);
    // Returns to the first wait at once instead of stepping back down.
    schedule.reset();
    EXPECT_EQ(schedule.next(), 2s);

    // A first wait beyond the cap is kept, never shortened or overflowed.
    RetrySchedule long_first(24h);
    EXPECT_EQ(long_first.next(), 24h);
    // The second call shows that a wait over the cap is neither doubled to 48 h nor pulled down to
    // 60 s.
    EXPECT_EQ(long_first.next(), 24h);
}

// Markup characters and both kinds of quotes become entities, so the result fits in element text
// and in attributes. Line breaks and tabs become one space each. Other control characters and bad
// bytes become U+FFFD, written EF BF BD in the table.
TEST(OfflinePage, MessagesBecomeTextOnly) {
    struct Case {
        const char* what;
        std::string input;
        std::string text;
    };
    // Replacement goes byte by byte: the overlong slash has two bytes and gives two marks, the
    // surrogate three. The C1 control is well-formed UTF-8 but is still replaced, once for each of
    // its two bytes. The NUL case passes its length, or the string would end after the first
    // letter.
    const Case cases[] = {
        {"markup", "<script>alert(\"x\")</script>",
         "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"},
        {"attribute breakers", "a' onmouseover='x' & b", "a&#39; onmouseover=&#39;x&#39; &amp; b"},
        {"German and quotes kept", "Fehler beim Auflösen von „app“",
         "Fehler beim Auflösen von „app“"},
        {"line breaks", "one\ntwo\r\tthree", "one two  three"},
        {"control characters", std::string("a\0b\x1b", 4),
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},
        {"invalid bytes", "x\xff\xfey", "x\xEF\xBF\xBD\xEF\xBF\xBDy"},
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"C1 control", "\xC2\x85", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(html_text(c.input), c.text) << c.what;

    // Long messages are cut, never inside a character.
    EXPECT_EQ(html_text("abc\xC3\xA4", 4), "abc\xE2\x80\xA6");
    // The limit counts bytes of the input, before escaping. Of the 5000 characters 1024 remain,
    // each grows to the four bytes of "&lt;", and the ellipsis adds three: 4099 bytes.
    EXPECT_EQ(html_text(std::string(5000, '<')).size(), 1024 * 4 + 3);
}

// Many errors share a reason, and each reason has one sentence. The general reason, Unreachable,
// covers missing routes, a proxy that could not connect and the engine's own transport error,
// where nothing closer is known.
TEST(OfflinePage, CommonFailuresHaveAGermanReason) {
    struct Case {
        const char* what;
        LoadError error;
        UnreachableReason reason;
        const char* sentence;
    };
    const Case cases[] = {
        {"unknown name",
         {LoadErrorDomain::Resolver, code::resolver_not_found},
         UnreachableReason::NameNotResolved,
         "Die Adresse des Servers wurde nicht gefunden."},
        {"resolver unavailable",
         {LoadErrorDomain::Resolver, code::resolver_temporary_failure},
         UnreachableReason::NameNotResolved,
         "Die Adresse des Servers wurde nicht gefunden."},
        {"host not found",
         {LoadErrorDomain::Io, code::io_host_not_found},
         UnreachableReason::NameNotResolved,
         "Die Adresse des Servers wurde nicht gefunden."},
        {"connection refused",
         {LoadErrorDomain::Io, code::io_connection_refused},
         UnreachableReason::ConnectionRefused,
         "Der Server hat die Verbindung abgelehnt."},
        {"timed out",
         {LoadErrorDomain::Io, code::io_timed_out},
         UnreachableReason::TimedOut,
         "Der Server antwortet nicht."},
        {"handshake failed",
         {LoadErrorDomain::Tls, code::tls_misc},
         UnreachableReason::SecureConnectionFailed,
         "Eine sichere Verbindung zum Server kam nicht zustande."},
        {"not TLS",
         {LoadErrorDomain::Tls, code::tls_not_tls},
         UnreachableReason::SecureConnectionFailed,
         "Eine sichere Verbindung zum Server kam nicht zustande."},
        {"handshake closed early",
         {LoadErrorDomain::Tls, code::tls_eof},
         UnreachableReason::SecureConnectionFailed,
         "Eine sichere Verbindung zum Server kam nicht zustande."},
        {"closed before the answer was whole",
         {LoadErrorDomain::Io, code::io_partial_input},
         UnreachableReason::ConnectionLost,
         "Die Verbindung zum Server wurde unterbrochen."},
        {"proxy could not connect",
         {LoadErrorDomain::Io, code::io_proxy_failed},
         UnreachableReason::Unreachable,
         "Der Server ist gerade nicht erreichbar."},
        {"connection reset",
         {LoadErrorDomain::Io, code::io_connection_closed},
         UnreachableReason::ConnectionLost,
         "Die Verbindung zum Server wurde unterbrochen."},
        {"not connected",
         {LoadErrorDomain::Io, code::io_not_connected},
         UnreachableReason::ConnectionLost,
         "Die Verbindung zum Server wurde unterbrochen."},
        {"no route to the host",
         {LoadErrorDomain::Io, code::io_host_unreachable},
         UnreachableReason::Unreachable,
         "Der Server ist gerade nicht erreichbar."},
        {"no route to the network",
         {LoadErrorDomain::Io, code::io_network_unreachable},
         UnreachableReason::Unreachable,
         "Der Server ist gerade nicht erreichbar."},
        {"engine transport error",
         {LoadErrorDomain::EngineNetwork, code::engine_network_transport},
         UnreachableReason::Unreachable,
         "Der Server ist gerade nicht erreichbar."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reason is asked for only once the failure is known to be unreachable; a wrong kind
        // would make the checks below meaningless, so the test stops here.
        ASSERT_TRUE(is_unreachable_failure(c.error));
        EXPECT_EQ(unreachable_reason(c.error), c.reason);
        // Goes through the computed reason, so the error, its reason and the sentence are checked
        // as one chain.
        EXPECT_EQ(reason_sentence(unreachable_reason(c.error)), c.sentence);
        // The page opens with the sentence and keeps the engine's words as the small print.
        const std::string page = offline_page_html(c.reason, "Engine said <this>");
        EXPECT_NE(
            page.find(std::string(c.sentence) + " " + std::string(offline_page_retries_by_itself)),
            std::string::npos);
        // The engine's words are marked as English inside a German page, so a screen reader can
        // pronounce them properly.
        EXPECT_NE(page.find(">Technischer Grund: <span id=\"detail\" lang=\"en\">Engine said "
                            "&lt;this&gt;</span></p>"),
                  std::string::npos);
    }
}

TEST(OfflinePage, OnlyABadCertificateIsARejectedCertificate) {
    EXPECT_TRUE(is_rejected_certificate({LoadErrorDomain::Tls, code::tls_bad_certificate}));
    // Each of these is wrong in one part: the first two have the right domain with another code,
    // the last two the right code under another domain.
    for (const LoadError other : {LoadError{LoadErrorDomain::Tls, code::tls_handshake},
                                  LoadError{LoadErrorDomain::Tls, code::tls_misc},
                                  LoadError{LoadErrorDomain::Io, code::tls_bad_certificate},
                                  LoadError{LoadErrorDomain::Other, code::tls_bad_certificate}}) {
        EXPECT_FALSE(is_rejected_certificate(other)) << static_cast<int>(other.domain);
    }
}

// The problems are bits that can be combined, and the text lists them in the function's own order:
// expired with wrong_name puts the name first. No bits means no brackets.
TEST(CertificatePage, TheDetailNamesWhatTheEngineFound) {
    namespace problem = certificate_problem;
    struct Case {
        unsigned problems;
        const char* detail;
    };
    // In the last row the bare 128 adds no words of its own; "other error" appears once.
    const Case cases[] = {
        {0, "Unacceptable TLS certificate"},
        {problem::unknown_issuer, "Unacceptable TLS certificate (unknown issuer)"},
        {problem::expired | problem::wrong_name,
         "Unacceptable TLS certificate (issued for another name, expired)"},
        {problem::not_yet_valid | problem::revoked | problem::insecure | problem::other | 128,
         "Unacceptable TLS certificate (not yet valid, revoked, insecure algorithm, other error)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(certificate_detail("Unacceptable TLS certificate", c.problems), c.detail);
    }
    // Without a message the bracket stands alone, with no space before it.
    EXPECT_EQ(certificate_detail("", problem::expired), "(expired)");
}

TEST(OfflinePage, TheLimitsDetailNamesTheTime) {
    // Whole seconds are shown as seconds. 1500 ms is not a whole number of them, so it stays in
    // milliseconds and is not rounded.
    EXPECT_EQ(no_answer_detail(30s), "Keine Antwort innerhalb von 30 s");
    EXPECT_EQ(no_answer_detail(1500ms), "Keine Antwort innerhalb von 1500 ms");
    EXPECT_EQ(default_commit_limit, 30s);
}

// The number of elements of each kind a page has, to see that outside text adds none.
std::size_t count(const std::string& page, std::string_view what) {
    std::size_t n = 0;
    // Each search starts one character after the last hit. Counting "<script" finds opening tags
    // only, since a closing tag has a slash after the bracket.
    for (auto at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
    return n;
}

TEST(NoticePage, IsGermanStyledLikeTheLoaderAndFetchesNothing) {
    // The values are positional: heading, text, small print, whether there is a button, and the
    // busy time.
    const std::string page =
        notice_page_html({"Die Seite wurde unerwartet beendet", "Ein Text.", "detail", true, {}});
    EXPECT_NE(page.find("<html lang=\"de\">"), std::string::npos);
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(page.find("background: #f7f2eb;"), std::string::npos);
    EXPECT_NE(page.find("color: #2e1f0a;"), std::string::npos);
    EXPECT_NE(page.find("<h1>Die Seite wurde unerwartet beendet</h1>"), std::string::npos);
    EXPECT_NE(page.find("<p id=\"text\">Ein Text.</p>"), std::string::npos);
    // The constant must match the colour in the style sheet checked above, so the two have to
    // change together.
    EXPECT_EQ(page_background, "#f7f2eb");
    // The page appears when loading fails, so it must not need to load anything itself. A fallback
    // font would add a "url(" of its own, so this check needs the font to be unset.
    for (const char* outside : {"src=", "href=", "<link", "@import", "url("}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
}

TEST(NoticePage, TheButtonAndTheSmallPrintAreThereOnlyWhenAsked) {
    struct Case {
        const char* what;
        NoticePage notice;
        // What each row expects. Being busy needs a button and a time above zero: 700 ms without a
        // button changes nothing, and -5 ms counts as not busy.
        bool button, busy, detail;
    };
    const Case cases[] = {
        {"plain", {"T", "x", "", false, {}}, false, false, false},
        {"detail only", {"T", "x", "why", false, {}}, false, false, true},
        {"retries", {"T", "x", "why", true, {}}, true, false, true},
        {"busy", {"T", "x", "", true, 700ms}, true, true, false},
        {"busy without a button", {"T", "x", "", false, 700ms}, false, false, false},
        {"negative busy time", {"T", "x", "", true, -5ms}, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string page = notice_page_html(c.notice);
        EXPECT_EQ(count(page, "<button"), c.button ? 1u : 0u);
        // An empty small print leaves out the label as well, not just the words after it.
        EXPECT_EQ(count(page, "Technischer Grund: <span id=\"detail\" lang=\"en\">why</span>"),
                  c.detail ? 1u : 0u);
        // Counted apart from the text, so an empty paragraph left in the page would be noticed.
        EXPECT_EQ(count(page, "class=\"reason\""), c.detail ? 1u : 0u);
        // The live region is in the page from the start, or a screen reader misses its changes.
        EXPECT_EQ(count(page, "role=\"status\" aria-live=\"polite\""), c.button ? 1u : 0u);
        // The script only serves the button, so a page without one carries none.
        EXPECT_EQ(count(page, "<script"), c.button ? 1u : 0u);
        // Never disabled: a busy button keeps its focus and its place in the Tab order.
        EXPECT_EQ(page.find(" disabled"), std::string::npos);
        // The remaining checks look for parts of the button and its live region.
        if (!c.button) continue;
        EXPECT_NE(page.find(">Erneut versuchen</button>"), std::string::npos);
        if (c.busy) {
            // Busy is told through the ARIA attribute, which assistive tools report without taking
            // the button out of use for the keyboard.
            EXPECT_NE(page.find("aria-disabled=\"true\">Erneut versuchen"), std::string::npos);
            EXPECT_NE(page.find("aria-live=\"polite\">Verbinde …</p>"), std::string::npos);
            // The busy time reaches the page's script in milliseconds as the last argument.
            EXPECT_NE(page.find("n.outcome(null, null, null, n.said, 700);"), std::string::npos);
        } else {
            EXPECT_NE(page.find("aria-disabled=\"false\">Erneut versuchen"), std::string::npos);
            // When idle the live region is present but empty, ready for a later message.
            EXPECT_NE(page.find("aria-live=\"polite\"></p>"), std::string::npos);
        }
    }
    // A busy time past any attempt's is cut, so the button is never locked for long.
    EXPECT_NE(notice_page_html({"T", "x", "", true, 24h}).find(", 10000);"), std::string::npos);
}

TEST(NoticePage, OurOwnDetailIsNotMarkedEnglish) {
    // The last argument says the small print is not the engine's. The time limit's text is German,
    // so the English mark would make a screen reader mispronounce it.
    const std::string page =
        offline_page_html(UnreachableReason::TimedOut, no_answer_detail(30s), {}, false);
    EXPECT_NE(page.find("<span id=\"detail\">Keine Antwort innerhalb von 30 s</span>"),
              std::string::npos);
    // Searches the whole page, since the small print is the one place where the mark could appear.
    EXPECT_EQ(page.find("lang=\"en\""), std::string::npos);
}

TEST(NoticePage, AnAttemptsOutcomeReachesThePageAsTextOnly) {
    // The message tries to end a string and a call, hide the rest in a comment, break the line and
    // open a tag, with a control byte and an invalid byte in between.
    const std::string script = notice_outcome_script(
        offline_outcome(UnreachableReason::ConnectionRefused, "a'); alert(1); //\n\x01\xff<b>"));
    EXPECT_EQ(script,
              "(function () { var n = window.__ormentaplanNotice; if (n) n.outcome("
              "\"Der Server hat die Verbindung abgelehnt. Ormentaplan versucht es in K\\u00fcrze "
              "von selbst erneut.\", \"a'); alert(1); //  \\ufffd\\u003cb>\", 'en', "
              "\"Der Server hat die Verbindung abgelehnt.\"); })();");
    // Our own words in the small print lose the English mark.
    EXPECT_NE(notice_outcome_script(offline_outcome(UnreachableReason::TimedOut, "x", false))
                  .find(", \"x\", '', "),
              std::string::npos);
    // A rejected certificate has a sentence of its own instead of one of the unreachable reasons.
    EXPECT_NE(notice_outcome_script(certificate_outcome("bad"))
                  .find("\"Das Zertifikat des Servers wurde nicht anerkannt.\""),
              std::string::npos);
    // Bounded like the page's own text.
    EXPECT_LT(notice_outcome_script({std::string(100000, 'a'), "", "", true}).size(), 5000u);
}

TEST(NoticePage, OutsideTextAddsNoMarkup) {
    // Closes the surrounding paragraph first, so that without escaping the script and the image
    // would become elements of the page.
    const std::string hostile =
        "</p><script>window.__SHELL_INTERNALS__.invoke('x')</script><img src=x onerror=alert(1)>";
    // The yardstick has the same button and a small print too, because both bring tags of their
    // own; an empty heading and text change no tag count.
    const std::string empty = notice_page_html({"", "", "x", true, {}});
    // Puts the hostile text into the heading, the text and the small print in turn, so one place
    // that forgets to escape is enough to fail.
    for (const NoticePage& notice :
         {NoticePage{hostile, "x", "x", true, {}}, NoticePage{"T", hostile, "x", true, {}},
          NoticePage{"T", "x", hostile, true, {}}}) {
        const std::string page = notice_page_html(notice);
        // Equal numbers of opening brackets mean the text added no tag of any kind, including ones
        // not named here.
        EXPECT_EQ(count(page, "<"), count(empty, "<"));
        // The one script left is the page's own, which serves the button.
        EXPECT_EQ(count(page, "<script"), 1u);
        EXPECT_EQ(page.find("<img"), std::string::npos);
    }
}

TEST(OfflinePage, SaysItTriesAgainByItself) {
    const std::string page = offline_page_html(
        UnreachableReason::ConnectionRefused, "Could not connect to 127.0.0.1: Connection refused");
    EXPECT_NE(page.find("<h1>" + std::string(offline_page_heading) + "</h1>"), std::string::npos);
    EXPECT_NE(page.find("versucht es in Kürze von selbst erneut."), std::string::npos);
    EXPECT_NE(page.find(">" + std::string(notice_page_retry_label) + "</button>"),
              std::string::npos);
    // The English mark is the default when the caller does not say whose words they are.
    EXPECT_NE(page.find("lang=\"en\">Could not connect to 127.0.0.1: Connection refused"),
              std::string::npos);
    // An empty message is allowed, and the busy time of 300 ms still reaches the script.
    EXPECT_NE(offline_page_html(UnreachableReason::TimedOut, "", 300ms).find(", 300);"),
              std::string::npos);
}

TEST(CertificatePage, NamesTheCommonCausesAndOffersNoWayPast) {
    const std::string page = certificate_page_html("Unacceptable TLS certificate");
    EXPECT_NE(page.find("<h1>" + std::string(certificate_page_heading) + "</h1>"),
              std::string::npos);
    // A bad certificate can come from the server, from the network in between or from a wrong
    // clock on this computer, so the text has to name all of these.
    for (const char* cause : {"Zertifikat des Servers", "Netzwerk, das Verbindungen abfängt",
                              "falsches Datum", "falsche Uhrzeit"}) {
        EXPECT_NE(page.find(cause), std::string::npos) << cause;
    }
    EXPECT_NE(page.find("lang=\"en\">Unacceptable TLS certificate"), std::string::npos);
    EXPECT_NE(page.find(">Erneut versuchen</button>"), std::string::npos);
    // One button, which only loads the address again; no promise of a retry of its own.
    EXPECT_EQ(count(page, "<button"), 1u);
    // A single click handler means the button has one action, so no second one could accept the
    // certificate.
    EXPECT_EQ(count(page, "addEventListener('click'"), 1u);
    // These words belong to the offline page's promise to try again by itself, which this page
    // must not make.
    EXPECT_EQ(page.find("von selbst"), std::string::npos);
    EXPECT_EQ(page.find(offline_page_heading), std::string::npos);
}

TEST(NoticePage, CarriesTheFallbackFontOnlyWhenOneIsGiven) {
    // The busy time is left out and takes its default.
    const NoticePage notice{"Titel", "Text", "", true};
    // Taken before a font is set, as the page to compare with afterwards.
    const std::string plain = notice_page_html(notice);
    // The font is set once for all notice pages and is not part of the notice, so the same notice
    // gives a different page from here on.
    set_notice_page_fallback_font("data:font/ttf;base64,AAEAAA==");
    const std::string with_font = notice_page_html(notice);
    // Without this the later pages in the same process would carry the font. The comparison below
    // shows that nothing of it stays behind.
    set_notice_page_fallback_font("");
    EXPECT_EQ(notice_page_html(notice), plain);

    EXPECT_EQ(plain.find("@font-face"), std::string::npos);
    // The whole rule is searched for in one piece, so the address must arrive in the style sheet
    // unchanged.
    const auto face = with_font.find(
        "@font-face { font-family: \"Ormentaplan Fallback\"; src: "
        "url(\"data:font/ttf;base64,AAEAAA==\"); }");
    // Has to stop here on failure, because the position is used in the comparison below.
    ASSERT_NE(face, std::string::npos);
    // Inside the page's own style sheet, whose text falls back to it last.
    EXPECT_LT(face, with_font.find("</style>"));
    // Browsers pick fonts character by character, so the last place in the list means this one is
    // used only where the fonts before it have no glyph.
    EXPECT_NE(with_font.find("sans-serif, \"Ormentaplan Fallback\";"), std::string::npos);
}

}  // namespace
}  // namespace orm
