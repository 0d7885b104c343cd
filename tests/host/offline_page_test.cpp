// Which failed loads get the offline page, when the site is tried again, and that the engine's
// message lands in the page as text only.

#include "host/window/core/offline_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orm {
namespace {

using namespace std::chrono_literals;
namespace code = load_error_code;

// The offline page is for loads that never got an answer from the server. Cancelled loads, refused
// navigations and downloads have their own causes, and trying again would not help a rejected
// certificate.
TEST(OfflinePage, OnlyFailuresToReachTheServerCount) {
    struct Case {
        const char* what;
        LoadError error;
        bool unreachable;
    };
    // Domain and code are judged together. The TLS domain has cases on both sides: a failed
    // handshake counts, a bad certificate does not. The last case reuses the code of the first,
    // connection refused, under an unknown domain and must not count.
    const Case cases[] = {
        {"connection refused", {LoadErrorDomain::Io, code::io_connection_refused}, true},
        {"connection reset", {LoadErrorDomain::Io, code::io_connection_closed}, true},
        {"timed out", {LoadErrorDomain::Io, code::io_timed_out}, true},
        {"no route to the network", {LoadErrorDomain::Io, code::io_network_unreachable}, true},
        {"no route to the host", {LoadErrorDomain::Io, code::io_host_unreachable}, true},
        {"unknown name", {LoadErrorDomain::Resolver, code::resolver_not_found}, true},
        {"resolver unavailable",
         {LoadErrorDomain::Resolver, code::resolver_temporary_failure},
         true},
        {"handshake failed", {LoadErrorDomain::Tls, code::tls_misc}, true},
        {"not TLS", {LoadErrorDomain::Tls, code::tls_not_tls}, true},
        {"handshake closed early", {LoadErrorDomain::Tls, code::tls_eof}, true},
        {"engine transport error",
         {LoadErrorDomain::EngineNetwork, code::engine_network_transport},
         true},
        {"rejected certificate", {LoadErrorDomain::Tls, code::tls_bad_certificate}, false},
        {"client certificate required", {LoadErrorDomain::Tls, 5}, false},
        {"cancelled by the engine",
         {LoadErrorDomain::EngineNetwork, code::engine_network_cancelled},
         false},
        {"cancelled stream", {LoadErrorDomain::Io, code::io_cancelled}, false},
        {"download took over", {LoadErrorDomain::EnginePolicy, 102}, false},
        {"navigation refused", {LoadErrorDomain::EnginePolicy, 103}, false},
        {"cannot show the URL", {LoadErrorDomain::EnginePolicy, 101}, false},
        {"plug-in error", {LoadErrorDomain::EngineOther, 204}, false},
        {"permission denied", {LoadErrorDomain::Io, 14}, false},
        {"unknown domain", {LoadErrorDomain::Other, code::io_connection_refused}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_unreachable_failure(c.error), c.unreachable) << c.what;
    }
}

// The schedule keeps the next wait between calls, so one object has to serve a whole series of
// failures and be reset once the site loads.
TEST(OfflinePage, RetriesDoubleUpToAMinuteAndStartOverAfterSuccess) {
    RetrySchedule schedule;
    std::vector<std::chrono::milliseconds> waits;
    for (int i = 0; i < 8; ++i) waits.push_back(schedule.next());
    // Each wait doubles the one before. After 32 s the next would be 64 s, which the cap turns
    // into 60 s, and there it stays.
    const std::vector<std::chrono::milliseconds> expected{2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
    EXPECT_EQ(waits, expected);
    schedule.reset();
    EXPECT_EQ(schedule.next(), 2s);

    // A first wait beyond the cap is kept, never shortened or overflowed.
    RetrySchedule long_first(24h);
    // The cap limits the doubling, not the first wait: 24 h stays 24 h on both calls instead of
    // dropping to 60 s or growing to 48 h.
    EXPECT_EQ(long_first.next(), 24h);
    EXPECT_EQ(long_first.next(), 24h);
}

// Covers escaping, replacement of bytes that are not valid text, and cutting. In the cut with
// limit 4, the fifth byte completes the ä that begins at the fourth, so the whole letter is
// dropped and "abc" is followed by the ellipsis.
TEST(OfflinePage, MessagesBecomeTextOnly) {
    struct Case {
        const char* what;
        std::string input;
        std::string text;
    };
    // EF BF BD is the UTF-8 form of the replacement character. Each bad byte gets its own, so a
    // three-byte surrogate gives three. Line breaks and tabs turn into one space each, hence the
    // two spaces before "three". The control character case passes its length so that the NUL
    // stays in, and its expected text is split before the b, which would otherwise be read as
    // another hex digit.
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
    // The default limit of 1024 counts input bytes, not output. Each < grows to the four bytes of
    // &lt;, and the ellipsis adds three, which makes 4099.
    EXPECT_EQ(html_text(std::string(5000, '<')).size(), 1024 * 4 + 3);
}

// Builds the page from the engine's message and checks the fixed German text, that nothing outside
// is needed, and that the message cannot become markup.
TEST(OfflinePage, IsGermanWithARetryButtonAndTheReasonAsText) {
    const std::string plain =
        offline_page_html("Could not connect to 127.0.0.1: Connection refused");
    EXPECT_NE(plain.find("<html lang=\"de\">"), std::string::npos);
    EXPECT_NE(plain.find(offline_page_heading), std::string::npos);
    EXPECT_NE(plain.find("versucht es in Kürze von selbst"), std::string::npos);
    // The label is matched together with the closing tag, so it has to be the text of a button and
    // not just appear somewhere on the page.
    EXPECT_NE(plain.find(">" + std::string(notice_page_retry_label) + "</button>"),
              std::string::npos);
    EXPECT_NE(plain.find("Technischer Grund: Could not connect to 127.0.0.1: Connection refused"),
              std::string::npos);
    // Nothing is fetched: the page carries its own style and no sources.
    for (const char* outside : {"src=", "href=", "<link", "@import", "url("}) {
        EXPECT_EQ(plain.find(outside), std::string::npos) << outside;
    }

    // A hostile message adds no element, attribute or script to the page.
    const std::string hostile = offline_page_html(
        "</p><script>window.__SHELL_INTERNALS__.invoke('x')</script><img src=x onerror=alert(1)>");
    // A harmless message gives the reference for the count below, so the test does not depend on
    // how many tags the page itself has.
    const std::string benign = offline_page_html("benign");
    // Every element needs a <, so equal counts mean that the hostile message brought in no tag,
    // whatever its name.
    EXPECT_EQ(std::count(hostile.begin(), hostile.end(), '<'),
              std::count(benign.begin(), benign.end(), '<'));
    EXPECT_EQ(hostile.find("<script"), std::string::npos);
    EXPECT_EQ(hostile.find("<img"), std::string::npos);
}

}  // namespace
}  // namespace orm
