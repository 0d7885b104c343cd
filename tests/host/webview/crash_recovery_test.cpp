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

TEST(CrashRecovery, ReloadsThreeTimesAMinuteThenShowsOurPage) {
    struct Ended {
        std::chrono::milliseconds at;
        bool showing_crash_page;
        Action expected;
    };
    struct Case {
        const char* what;
        std::vector<Ended> crashes;
    };
    const Case cases[] = {
        {"one crash", {{0ms, false, Action::Reload}}},
        {"four quick crashes",
         {{0ms, false, Action::Reload},
          {100ms, false, Action::Reload},
          {200ms, false, Action::Reload},
          {300ms, false, Action::ShowPage}}},
        {"our page going down is left alone",
         {{0ms, false, Action::Reload},
          {1s, false, Action::Reload},
          {2s, false, Action::Reload},
          {3s, false, Action::ShowPage},
          {4s, true, Action::Nothing}}},
        {"the button's load crashing again within the minute",
         {{0ms, false, Action::Reload},
          {1s, false, Action::Reload},
          {2s, false, Action::Reload},
          {3s, false, Action::ShowPage},
          {10s, false, Action::ShowPage}}},
        {"crashes spread over more than a minute",
         {{0s, false, Action::Reload},
          {30s, false, Action::Reload},
          {59s, false, Action::Reload},
          {60s, false, Action::Reload},  // the first has left the minute
          {61s, false, Action::ShowPage},
          {90s, false, Action::Reload}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CrashRecovery recovery;
        const auto start = CrashRecovery::Clock::now();
        for (const auto& crash : c.crashes) {
            EXPECT_EQ(recovery.web_process_ended(start + crash.at, crash.showing_crash_page),
                      crash.expected)
                << "at " << crash.at.count() << " ms";
        }
    }
}

TEST(CrashPage, SaysWhatHappenedInTheNoticeStyleWithTheRetryButton) {
    const std::string page = crash_page_html();
    const std::string offline = offline_page_html(UnreachableReason::ConnectionRefused, "x");
    EXPECT_NE(page.find("<h1>" + std::string(crash_page_heading) + "</h1>"), std::string::npos);
    EXPECT_NE(page.find(">" + std::string(notice_page_retry_label) + "</button>"),
              std::string::npos);
    EXPECT_EQ(page.find(offline_page_heading), std::string::npos);
    EXPECT_EQ(page.find("Technischer Grund"), std::string::npos);  // no engine message to show
    // The same look as the offline page: its whole style sheet.
    const auto style = offline.substr(0, offline.find("</style>"));
    EXPECT_TRUE(page.starts_with(style));
}

}  // namespace
}  // namespace orm
