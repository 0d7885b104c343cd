// SPDX-License-Identifier: Apache-2.0
#include "host/webview/core/crash_recovery.hpp"

#include "host/webview/core/offline_page.hpp"

namespace orm {

namespace {

// Limits automatic reloads with a sliding window of recorded times, and builds the notice page for
// when the limit is reached.
constexpr std::string_view crash_page_text =
    "Die Anzeige der Seite ist mehrmals kurz hintereinander abgestürzt. Ormentaplan lädt sie "
    "jetzt nicht mehr von selbst neu.";

}  // namespace

CrashRecovery::Action CrashRecovery::web_process_ended(Clock::time_point now,
                                                       bool showing_crash_page) {
    if (showing_crash_page) return Action::Nothing;
    while (!reloads_.empty() && now - reloads_.front() >= reload_window) reloads_.pop_front();
    // Only granted reloads are recorded: endings at 0, 10 and 20 s reload, one at 30 s shows the
    // page, and one at 60 s reloads again, as the entry from 0 s has expired.
    if (reloads_.size() >= static_cast<std::size_t>(max_reloads)) return Action::ShowPage;
    reloads_.push_back(now);
    return Action::Reload;
}

std::string crash_page_html() {
    NoticePage page;
    page.title = crash_page_heading;
    page.text = crash_page_text;
    page.retries = true;
    return notice_page_html(page);
}

}  // namespace orm
