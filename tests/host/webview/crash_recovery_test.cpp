// SPDX-License-Identifier: Apache-2.0
// How often a page whose web process ended comes back by itself before our page shows.

#include "host/webview/core/crash_recovery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/webview/core/offline_page.hpp"

namespace orm {
namespace {

using namespace std::chrono_literals;
using Action = CrashRecovery::Action;

// Checks what follows when a web process ends: a reload, our crash page with or without a wait, or
// the window's message, and then what the crash page itself contains. The table feeds
// CrashRecovery a series of crashes with made-up times and compares each decision, so the order
// within a series matters: earlier crashes decide later answers. Two limits are at work, one on
// reloads within a minute and one on how often our own page may come back. The page cases search
// the generated HTML as text.
TEST(CrashRecovery, ReloadsThreeTimesAMinuteThenShowsOurPageThenTheWindowsMessage) {
    using Decision = CrashRecovery::Decision;
    const Decision reload{Action::Reload}, page{Action::ShowPage};
    const Decision message{Action::ShowMessage};
    // A crash of our own page is answered with the page again after a wait that doubles, 1 s, 2 s,
    // then 4 s; a plain page decision has no wait.
    const auto page_after = [](std::chrono::milliseconds wait) {
        return Decision{Action::ShowPage, wait};
    };
    struct Ended {
        std::chrono::milliseconds at;
        bool showing_crash_page;
        Decision expected;
        bool from_get = true;
        bool page_loaded_before = false;  // a page of the site loaded since the last crash
    };
    struct Case {
        const char* what;
        std::vector<Ended> crashes;
    };
    // Only reloads count against the minute. In the spread-out case the reloads at 30, 59 and 60 s
    // fill it at 61 s, so the page shows; at 90 s the one from 30 s has left and the crash at 61 s
    // was no reload, so a reload is allowed again.
    const Case cases[] = {
        {"one crash", {{0ms, false, reload}}},
        {"four quick crashes",
         {{0ms, false, reload},
          {100ms, false, reload},
          {200ms, false, reload},
          {300ms, false, page}}},
        {"our page going down comes back later each time, then gives way",
         {{0ms, false, reload},
          {1s, false, reload},
          {2s, false, reload},
          {3s, false, page},
          {4s, true, page_after(1s)},
          {5s, true, page_after(2s)},
          {7s, true, page_after(4s)},
          {11s, true, message},
          {12s, true, message}}},
        {"a page of the site in between starts our page's run over",
         {{0ms, false, reload},
          {1s, false, reload},
          {2s, false, reload},
          {3s, false, page},
          {4s, true, page_after(1s)},
          {5s, true, page_after(2s)},
          {6s, false, page, true, true},
          {7s, true, page_after(1s)}}},
        {"the button's load crashing again within the minute",
         {{0ms, false, reload},
          {1s, false, reload},
          {2s, false, reload},
          {3s, false, page},
          {10s, false, page}}},
        {"crashes spread over more than a minute",
         {{0s, false, reload},
          {30s, false, reload},
          {59s, false, reload},
          {60s, false, reload},  // the first has left the minute
          {61s, false, page},
          {90s, false, reload}}},
        {"the answer to a form is never loaded again",
         {{0ms, false, page, false}, {10s, false, reload}, {20s, false, page, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CrashRecovery recovery;
        // Times are offsets from one clock reading, so a minute passes without sleeping.
        const auto start = CrashRecovery::Clock::now();
        for (const auto& crash : c.crashes) {
            // Must come before the crash is reported. It restarts the waits at 1 s but gives back
            // no reloads, which is why the crash at 6 s still gets the page.
            if (crash.page_loaded_before) recovery.page_loaded();
            EXPECT_EQ(recovery.web_process_ended(start + crash.at, crash.showing_crash_page,
                                                 crash.from_get),
                      crash.expected)
                << "at " << crash.at.count() << " ms";
        }
    }
}

TEST(CrashRecovery, StartsOverWhenTheUserAsksAgainFromTheWindowsMessage) {
    CrashRecovery recovery;
    const auto now = CrashRecovery::Clock::now();
    for (int i = 0; i < CrashRecovery::max_reloads; ++i) recovery.web_process_ended(now, false);
    // The inclusive bound makes one call more than max_page_returns, so the next crash must get
    // the message and not another wait.
    for (int i = 0; i <= CrashRecovery::max_page_returns; ++i)
        recovery.web_process_ended(now, true);
    ASSERT_EQ(recovery.web_process_ended(now, true).action, Action::ShowMessage);
    recovery.start_over();
    EXPECT_EQ(recovery.web_process_ended(now, false).action, Action::Reload);
    // Both counts are fresh: the first crash above was reloaded again, and the page's wait is back
    // at its first value.
    EXPECT_EQ(recovery.web_process_ended(now, true),
              (CrashRecovery::Decision{Action::ShowPage, CrashRecovery::first_page_wait}));
}

TEST(CrashPage, SaysWhatHappenedInTheNoticeStyleWithTheRetryButton) {
    const std::string page = crash_page_html();
    // Built only for comparison; the reason and the message do not matter here.
    const std::string offline = offline_page_html(UnreachableReason::ConnectionRefused, "x");
    EXPECT_NE(page.find("<h1>" + std::string(crash_page_heading) + "</h1>"), std::string::npos);
    EXPECT_NE(page.find(">" + std::string(notice_page_retry_label) + "</button>"),
              std::string::npos);
    EXPECT_EQ(page.find(offline_page_heading), std::string::npos);
    EXPECT_EQ(page.find("Technischer Grund"), std::string::npos);  // no engine message to show
    // The same look as the offline page: its whole style sheet.
    const auto style = offline.substr(0, offline.find("</style>"));
    EXPECT_TRUE(page.starts_with(style));
    EXPECT_NE(page.find("location.reload()"), std::string::npos);
}

TEST(CrashPage, AfterAFormItsButtonGoesToTheStartAddress) {
    // The address holds an ampersand and single quotes, so it shows the escaping inside the
    // attribute. The browser decodes the attribute again before the script reads it from the
    // dataset.
    const std::string page = crash_page_html("https://example.test/start?a=1&b='2'");
    EXPECT_NE(page.find("data-address=\"https://example.test/start?a=1&amp;b=&#39;2&#39;\""),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("location.assign(b.dataset.address)"), std::string::npos);
    // Reloading a page that answered a form would send the form again, so the button goes to an
    // address instead.
    EXPECT_EQ(page.find("location.reload()"), std::string::npos);
    EXPECT_NE(page.find("Formular"), std::string::npos);
}

}  // namespace
}  // namespace orm
