// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a web view does when the engine's web process behind it ends: the page comes back by
// itself a few times, then the program's own page says what happened and offers to try again;
// when even that page cannot stay up, the window's own message takes its place.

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
    // Our page going down comes back after a wait that doubles from this, so a web process that
    // dies at once does not spin, and after `max_page_returns` such returns gives way.
    static constexpr std::chrono::milliseconds first_page_wait{1000};
    static constexpr int max_page_returns = 3;

    enum class Action {
        Reload,       // load the page that was shown again
        ShowPage,     // our page in its place, after `wait`
        ShowMessage,  // not even our page stays up: the window's own message instead
    };
    struct Decision {
        Action action = Action::Reload;
        std::chrono::milliseconds wait{0};
        bool operator==(const Decision&) const = default;
    };

    // The web process ended at `now`, while our crash page was (or was not) the page shown, and
    // while the page shown came from a GET (loading it again sends nothing twice) or not.
    Decision web_process_ended(Clock::time_point now, bool showing_crash_page,
                               bool shown_from_get = true);
    // A page other than ours loaded: our page's run of returns starts over.
    void page_loaded() { page_returns_ = 0; }
    // The user asked again from the window's message: everything starts over.
    void start_over() {
        reloads_.clear();
        page_returns_ = 0;
    }

  private:
    std::deque<Clock::time_point> reloads_;
    int page_returns_ = 0;
};

// `start_address`, when given, is where the page's button goes instead of loading the address
// that failed again (the answer to a form is not asked for twice).
std::string crash_page_html(std::string_view start_address = {});

// Texts of the page and of the window's message, for the tests that look for them.
inline constexpr std::string_view crash_page_heading = "Die Seite wurde unerwartet beendet";
inline constexpr std::string_view crash_message_text =
    "Die Anzeige von Ormentaplan stürzt immer wieder ab, auch die Hinweisseite. Ormentaplan "
    "versucht es nicht mehr von selbst.";
inline constexpr std::string_view crash_message_button = "Erneut versuchen";

}  // namespace orm
