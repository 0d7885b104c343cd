// SPDX-License-Identifier: Apache-2.0
#include "host/webview/core/crash_recovery.hpp"

#include "host/webview/core/offline_page.hpp"

namespace orm {

namespace {

constexpr std::string_view crash_page_text =
    "Die Anzeige der Seite ist mehrmals kurz hintereinander abgestürzt. Ormentaplan lädt sie "
    "jetzt nicht mehr von selbst neu.";

// For a page that answered a form: loading it again would send the form again.
constexpr std::string_view crash_page_form_text =
    "Die Anzeige der Seite ist abgestürzt. Die Seite war die Antwort auf ein abgeschicktes "
    "Formular; Ormentaplan lädt sie nicht neu, damit es nicht ein zweites Mal abgeschickt wird.";

}  // namespace

CrashRecovery::Decision CrashRecovery::web_process_ended(Clock::time_point now,
                                                         bool showing_crash_page,
                                                         bool shown_from_get) {
    if (showing_crash_page) {
        if (page_returns_ >= max_page_returns) return {Action::ShowMessage};
        const auto wait = first_page_wait * (1 << page_returns_);
        ++page_returns_;
        return {Action::ShowPage, wait};
    }
    if (!shown_from_get) return {Action::ShowPage};
    while (!reloads_.empty() && now - reloads_.front() >= reload_window) reloads_.pop_front();
    if (reloads_.size() >= static_cast<std::size_t>(max_reloads)) return {Action::ShowPage};
    reloads_.push_back(now);
    return {Action::Reload};
}

std::string crash_page_html(std::string_view start_address) {
    NoticePage page;
    page.title = crash_page_heading;
    page.text = start_address.empty() ? crash_page_text : crash_page_form_text;
    page.retries = true;
    page.retry_address = start_address;
    return notice_page_html(page);
}

}  // namespace orm
