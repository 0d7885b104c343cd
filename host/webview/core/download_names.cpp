// SPDX-License-Identifier: Apache-2.0
#include "host/webview/core/download_names.hpp"

#include "base/utf8.hpp"

namespace orm::host {

namespace {

// Cuts `text` to at most `bytes` bytes without splitting a character.
std::string_view cut(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = 0;
    while (end < text.size()) {
        const auto c = utf8::decode_first(text.substr(end));
        const std::size_t length = c.length ? c.length : 1;
        if (end + length > bytes) break;
        end += length;
    }
    return text.substr(0, end);
}

// Where the extension starts: the last dot, or the one before ".tar." compounds; npos for none
// (a leading dot names a hidden file, not an extension).
std::size_t extension_start(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
    const auto before = name.substr(0, dot);
    if (before.size() > 4 && before.ends_with(".tar")) return dot - 4;
    return dot;
}

// Keeps the extension and shortens the stem so that stem + middle + extension fits.
std::string fit(std::string_view name, std::string_view middle) {
    auto at = extension_start(name);
    std::string_view stem = name.substr(0, at);
    std::string_view extension = at == std::string_view::npos ? "" : name.substr(at);
    // An extension too long to keep is no extension worth keeping.
    if (extension.size() + middle.size() + 1 > max_file_name_bytes / 2) {
        stem = name;
        extension = "";
    }
    const std::size_t room = max_file_name_bytes - middle.size() - extension.size();
    std::string out(cut(stem, room));
    out += middle;
    out += extension;
    return out;
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
    if (const auto slash = suggested.find_last_of('/'); slash != std::string_view::npos)
        suggested.remove_prefix(slash + 1);
    std::string name;
    while (!suggested.empty()) {
        const auto c = utf8::decode_first(suggested);
        if (!c.length) {
            name += '_';
            suggested.remove_prefix(1);
            continue;
        }
        const bool control = c.code < 0x20 || c.code == 0x7F || (c.code >= 0x80 && c.code < 0xA0);
        if (control || c.code == '\\') {
            name += '_';
        } else {
            name.append(suggested.substr(0, c.length));
        }
        suggested.remove_prefix(c.length);
    }
    // Blanks around the name and dots at its end make names that are hard to see or to type;
    // a leading dot is kept, it is how the page named a hidden file.
    const auto last = name.find_last_not_of(" .");
    if (last == std::string::npos) return "download";
    const auto first = name.find_first_not_of(' ');
    name = name.substr(first, last + 1 - first);
    return fit(name, "");
}

std::string numbered_file_name(std::string_view name, unsigned number) {
    if (number == 0) return std::string(name);
    return fit(name, " (" + std::to_string(number) + ")");
}

DownloadNotice download_notice(const DownloadReport& report) {
    if (report.ok) return {std::string(download_done_summary) + report.file_name, report.path};
    return {std::string(download_failed_summary) + report.file_name, report.error};
}

}  // namespace orm::host
