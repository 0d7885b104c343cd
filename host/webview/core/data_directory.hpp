// SPDX-License-Identifier: Apache-2.0
#pragma once
// Rules for the directory that keeps a web view's browsing data: one process at a time keeps
// its data there, and a cookie file the engine cannot read is put aside before the engine
// opens it.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orm {

inline constexpr std::string_view data_directory_lock_name = "lock";
inline constexpr std::string_view cookie_file_name = "cookies";
// Larger cookie files are left to the engine unread.
inline constexpr std::size_t max_cookie_file_bytes = 16 * 1024 * 1024;

// A claim on a data directory, held by this process until it ends (or the lock is destroyed).
// Taken without waiting: a directory claimed by another process is reported, not awaited.
class DataDirectoryLock {
  public:
    enum class State {
        Held,           // this process keeps its data here
        HeldElsewhere,  // another running process does
        Unavailable,    // no lock can be taken (e.g. a read-only directory without a lock file)
    };

    static DataDirectoryLock acquire(const std::string& directory);

    DataDirectoryLock() = default;
    DataDirectoryLock(DataDirectoryLock&& other) noexcept;
    DataDirectoryLock& operator=(DataDirectoryLock&& other) noexcept;
    ~DataDirectoryLock();

    State state() const { return state_; }

  private:
    int fd_ = -1;
    State state_ = State::Unavailable;
};

// Whether this process may create and change files in `directory`.
bool directory_writable(const std::string& directory);

// The content of a cookie file in the engine's text format. It cannot be read when it holds a
// NUL byte (the engine stops reading there, so everything behind it is lost at every start) or
// when it has lines but none that is a cookie.
bool cookie_text_readable(std::string_view text);
// Whether one line (without its line break) is a cookie in the engine's text format.
bool is_cookie_line(std::string_view line);

struct CookieFileRepair {
    std::string moved_to;  // where the damaged file now is
    std::size_t kept = 0;  // cookies carried over into the fresh file
};

// When `path` is a regular file the engine cannot read, moves it aside under a dated name
// beside it (never over an existing file) and starts a fresh file with the cookies that could
// still be read. Nothing happens (nullopt) to a readable, missing or non-regular file.
Result<std::optional<CookieFileRepair>> set_aside_damaged_cookie_file(const std::string& path,
                                                                      std::time_t now);

// The one-line notices on standard error.
std::string second_instance_notice(std::string_view directory);
// The same, for the user in that window.
inline constexpr std::string_view second_instance_window_notice =
    "Ormentaplan ist bereits geöffnet. Dieses zweite Fenster startet angemeldet, behält aber "
    "nichts: Was Sie hier speichern oder einstellen, ist nach dem Schließen verloren.";
std::string read_only_notice(std::string_view directory);
std::string cookie_repair_notice(std::string_view path, const CookieFileRepair& repair);
std::string cookie_repair_failed_notice(std::string_view path, std::string_view error);

}  // namespace orm
