// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where a download is saved and what the user is told about it: names that never replace an
// existing file, and the texts of the desktop notice.

#include <string>
#include <string_view>

namespace orm::host {

inline constexpr std::string_view download_done_summary = "Download abgeschlossen: ";
inline constexpr std::string_view download_failed_summary = "Download fehlgeschlagen: ";

// Longest file name most Linux file systems take, in bytes.
inline constexpr std::size_t max_file_name_bytes = 255;

// The name a download is saved under: the last path component of the server's or page's
// suggestion, with slashes, control characters and invalid UTF-8 replaced by "_", shortened to
// fit (the extension kept); "download" when nothing usable is left.
std::string download_file_name(std::string_view suggested);

// The name for the `number`th try of `name` when the earlier ones exist: "report (1).csv",
// "archive (2).tar.gz", ".profile (3)"; number 0 is the name itself. Never longer than
// max_file_name_bytes.
std::string numbered_file_name(std::string_view name, unsigned number);

struct DownloadReport {
    bool ok = false;
    std::string file_name;  // as saved, or as it would have been
    std::string path;       // the saved file (empty after a failure)
    std::string error;      // why it failed
};

struct DownloadNotice {
    std::string summary;
    std::string body;
};

// "Download abgeschlossen: report (1).csv" with the full path, or "Download fehlgeschlagen: ..."
// with the reason.
DownloadNotice download_notice(const DownloadReport& report);

}  // namespace orm::host
