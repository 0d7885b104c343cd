// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a web view does when the engine's web process behind it ends: the page comes back by
// itself a few times, then the program's own page says what happened and offers to try again.

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace orm {

class CrashRecovery {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int max_reloads = 3;
    static constexpr std::chrono::seconds reload_window{60};

    enum class Action {
        Reload,    // load the page that was shown again
        ShowPage,  // too many in a row: our page in its place
        Nothing,   // our own page went down with it; a page that cannot stay up is not retried
    };

    // The web process ended at `now`, while our crash page was (or was not) the page shown.
    Action web_process_ended(Clock::time_point now, bool showing_crash_page);

  private:
    std::deque<Clock::time_point> reloads_;
};

std::string crash_page_html();

// Texts of the page, for the tests that look for it.
inline constexpr std::string_view crash_page_heading = "Die Seite wurde unerwartet beendet";

}  // namespace orm
