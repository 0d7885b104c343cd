// SPDX-License-Identifier: Apache-2.0
#pragma once
// The page shown in place of the hosted site when it cannot be reached, which load failures
// earn it, and how often the site is tried again.

#include <chrono>
#include <string>
#include <string_view>

namespace orm {

// The error domains a web view's failed load can carry, free of the engine's types.
enum class LoadErrorDomain {
    EngineNetwork,  // the engine's own network errors
    EnginePolicy,   // loads the engine or the host stopped: downloads, refused navigations
    EngineOther,    // the engine's plug-in, download and media errors
    Io,             // sockets and streams
    Resolver,       // name resolution
    Tls,
    Http,  // the HTTP library's own: answers it could not read, redirects it would not follow
    Other,
};

struct LoadError {
    LoadErrorDomain domain = LoadErrorDomain::Other;
    int code = 0;
};

// Codes of the domains above that the rules below look at; the adapter's build checks them
// against the engine's and GIO's headers.
namespace load_error_code {
inline constexpr int engine_network_transport = 300;
inline constexpr int engine_network_cancelled = 302;
inline constexpr int io_cancelled = 19;
inline constexpr int io_timed_out = 24;
inline constexpr int io_host_not_found = 28;
inline constexpr int io_partial_input = 34;  // the server closed before its answer was whole
inline constexpr int io_host_unreachable = 37;
inline constexpr int io_network_unreachable = 38;
inline constexpr int io_connection_refused = 39;
inline constexpr int io_proxy_failed = 40;
inline constexpr int io_connection_closed = 44;  // also a reset by the peer
inline constexpr int io_not_connected = 45;
inline constexpr int resolver_not_found = 0;
inline constexpr int resolver_temporary_failure = 1;
inline constexpr int tls_misc = 1;  // what a failed handshake reports
inline constexpr int tls_bad_certificate = 2;
inline constexpr int tls_not_tls = 3;
inline constexpr int tls_handshake = 4;
inline constexpr int tls_eof = 6;
}  // namespace load_error_code

// What is wrong with a refused certificate, as the engine reports it (a set of these bits).
namespace certificate_problem {
inline constexpr unsigned unknown_issuer = 1;
inline constexpr unsigned wrong_name = 2;
inline constexpr unsigned not_yet_valid = 4;
inline constexpr unsigned expired = 8;
inline constexpr unsigned revoked = 16;
inline constexpr unsigned insecure = 32;
inline constexpr unsigned other = 64;
}  // namespace certificate_problem

// Where a failed load of the site's address before its page committed belongs.
enum class LoadFailureKind {
    Unreachable,  // the server could not be reached or dropped the connection: trying again may
                  // help
    Certificate,  // the server answered, but its identity could not be confirmed
    Stopped,      // cancelled: by the user, the engine, or the commit limit
    PageFault,    // the address or the answer itself is at fault: the engine's own page says so
};

LoadFailureKind load_failure_kind(const LoadError& error);

inline bool is_unreachable_failure(const LoadError& error) {
    return load_failure_kind(error) == LoadFailureKind::Unreachable;
}
inline bool is_rejected_certificate(const LoadError& error) {
    return load_failure_kind(error) == LoadFailureKind::Certificate;
}

// What went wrong on the way to the server, in the classes the user is told about.
enum class UnreachableReason {
    NameNotResolved,
    ConnectionRefused,
    TimedOut,  // also a load that did not commit within the limit
    SecureConnectionFailed,
    ConnectionLost,
    Unreachable,  // no route, no network, or a transport error the engine names no further
};

// The class of a failure for which is_unreachable_failure() holds; anything else is Unreachable.
UnreachableReason unreachable_reason(const LoadError& error);

// The German sentence the offline page opens with.
std::string_view reason_sentence(UnreachableReason reason);

// How long to wait before each further attempt: `first`, doubling up to `cap`.
class RetrySchedule {
  public:
    static constexpr std::chrono::milliseconds default_first{2000};
    static constexpr std::chrono::milliseconds default_cap{60000};

    explicit RetrySchedule(std::chrono::milliseconds first = default_first,
                           std::chrono::milliseconds cap = default_cap);

    // The wait before the next attempt; each call lengthens the following one.
    std::chrono::milliseconds next();
    // After a successful load the next outage starts over at `first`.
    void reset() { next_ = first_; }

  private:
    std::chrono::milliseconds first_, cap_, next_;
};

// `text` as HTML character data: markup characters escaped, invalid UTF-8 and control
// characters replaced, and at most `max_bytes` of input used.
std::string html_text(std::string_view text, std::size_t max_bytes = 1024);

// A page of the program's own in the loader page's colours, shown in place of a page that could
// not be loaded. Every text is escaped; the page fetches nothing.
struct NoticePage {
    std::string_view title;
    std::string_view text;
    std::string_view detail;  // the engine's message, as small print; none when empty
    bool retries = false;     // a button that loads the page's address again
    // The button starts in its connecting state for this long, so an attempt the user started
    // shows even when it fails at once.
    std::chrono::milliseconds busy_for{0};
    std::string_view retry_address{};  // where the button goes instead of reloading, when given
    bool detail_english = true;        // the engine's messages are English; ours are German
    // What the status line says when an attempt ends without the page; the title when empty.
    std::string_view outcome{};
};

std::string notice_page_html(const NoticePage& page);

// Scripts for a page of notice_page_html() on show, so an attempt changes it in place instead
// of replacing it: one that marks an attempt as under way, and one with its outcome.
struct NoticeOutcome {
    std::string text;    // the page's new opening text
    std::string detail;  // the new small print; kept when empty
    std::string said;    // what the status line announces
    bool detail_english = true;
};
std::string notice_attempt_script();
std::string notice_outcome_script(const NoticeOutcome& outcome);

// A font the pages fall back to where the machine has none their text could use (a `data:`
// URL); empty leaves it out. Main thread, before pages are built.
void set_notice_page_fallback_font(std::string_view font_data_url);

// The page for a server that cannot be reached, which says the site is tried again by itself.
std::string offline_page_html(UnreachableReason reason, std::string_view detail,
                              std::chrono::milliseconds busy_for = {}, bool detail_english = true);
// The offline page's texts after a further failed attempt.
NoticeOutcome offline_outcome(UnreachableReason reason, std::string_view detail,
                              bool detail_english = true);

// The small print for a load the commit limit stopped; the engine has no message of its own then.
std::string no_answer_detail(std::chrono::milliseconds limit);

// The engine's message about a refused certificate with the problems it found named after it,
// for the small print.
std::string certificate_detail(std::string_view message, unsigned problems);

// The page for a refused certificate: the causes users can check, no way past the check.
std::string certificate_page_html(std::string_view detail, std::chrono::milliseconds busy_for = {});
NoticeOutcome certificate_outcome(std::string_view detail);

// Texts of the pages, for the tests that look for them.
inline constexpr std::string_view offline_page_heading = "Keine Verbindung zum Server";
inline constexpr std::string_view offline_page_retries_by_itself =
    "Ormentaplan versucht es in Kürze von selbst erneut.";
inline constexpr std::string_view certificate_page_heading =
    "Die Identität des Servers konnte nicht bestätigt werden";
inline constexpr std::string_view notice_page_retry_label = "Erneut versuchen";
inline constexpr std::string_view notice_page_busy_label = "Verbinde …";
inline constexpr std::string_view notice_page_detail_label = "Technischer Grund: ";
inline constexpr std::string_view certificate_page_outcome =
    "Das Zertifikat des Servers wurde nicht anerkannt.";
// The loader page's line, which the window also shows while a first page is slow to come.
inline constexpr std::string_view loading_text = "Ormentaplan wird geladen…";
// A load of the site that has not committed by then counts as unreachable.
inline constexpr std::chrono::milliseconds default_commit_limit{30000};
// The loader page's background, which web views show until their first page commits, and our
// pages' dark one, which replaces it under a dark colour scheme.
inline constexpr std::string_view page_background = "#f7f2eb";
inline constexpr std::string_view page_dark_background = "#1c1712";

}  // namespace orm
