// SPDX-License-Identifier: Apache-2.0
// Downloads: each is saved in the user's download folder under a name no other file has, and
// the delegate hears where it went or why it failed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/platform/xdg.hpp"
#include "host/webview/core/download_names.hpp"
#include "host/webview/webview_host.hpp"

namespace orm::host {

namespace {

// Past this many taken names the folder is not one a person keeps by hand.
constexpr unsigned max_name_tries = 10000;

struct DownloadState {
    WebviewHost* host = nullptr;
    Lease::Guard host_alive;
    std::string webview_label;
    std::string file_name;
    std::string path;
    bool reserved = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string error;  // a failure of ours, reported instead of the engine's
};

DownloadState* state_of(WebKitDownload* download) {
    return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), "orm-download"));
}

// Creates the file so that no other download, ours or anyone's, can take the same name; the
// engine then writes over this empty file only.
bool reserve(DownloadState& state, const std::string& folder, const std::string& name) {
    for (unsigned number = 0; number < max_name_tries; ++number) {
        const std::string candidate = numbered_file_name(name, number);
        const std::string path = folder + "/" + candidate;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            state.error = std::string(std::strerror(errno)) + " (" + path + ")";
            return false;
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0) {
            state.device = info.st_dev;
            state.inode = info.st_ino;
        }
        ::close(fd);
        state.file_name = candidate;
        state.path = path;
        state.reserved = true;
        return true;
    }
    state.error = "no free file name for " + name + " in " + folder;
    return false;
}

// Removes the reserved file after a failure, but only while it is still the empty file we made.
void release(const DownloadState& state) {
    if (!state.reserved) return;
    struct stat info {};
    if (::lstat(state.path.c_str(), &info) != 0) return;
    if (S_ISREG(info.st_mode) && info.st_size == 0 && info.st_dev == state.device &&
        info.st_ino == state.inode) {
        ::unlink(state.path.c_str());
    }
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
    DownloadState* state = state_of(download);
    if (!state) return FALSE;
    state->file_name = download_file_name(suggested ? suggested : "");
    const auto folder = xdg::download_dir();
    if (!folder) {
        state->error = "no download folder (HOME is not set)";
    } else if (reserve(*state, *folder, state->file_name)) {
        GCharPtr uri(g_filename_to_uri(state->path.c_str(), nullptr, nullptr));
        if (uri) {
            // Only the empty file reserved above is overwritten.
            webkit_download_set_allow_overwrite(download, TRUE);
            webkit_download_set_destination(download, uri.get());
            return TRUE;
        }
        state->error = "the path cannot be written as a URI (" + state->path + ")";
        release(*state);
        state->reserved = false;
    }
    webkit_download_cancel(download);
    return TRUE;
}

void on_download_failed(WebKitDownload*, GError* error, gpointer user_data) {
    auto* state = static_cast<DownloadState*>(user_data);
    if (state->error.empty()) {
        // A cancel of our own carries its reason already; the engine's says why otherwise.
        state->error = error && error->message ? error->message : "unknown error";
    }
    release(*state);
    state->reserved = false;
    state->path.clear();
}

// The engine reports a body cut short by the server as finished; a plain body shorter than its
// Content-Length is a failure all the same, and the partial file goes.
void check_complete(WebKitDownload* download, DownloadState& state) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (!response) return;
    const guint64 expected = webkit_uri_response_get_content_length(response);
    const guint64 received = webkit_download_get_received_data_length(download);
    if (expected == 0 || received >= expected) return;
    // The length of an encoded body says nothing about the bytes written.
    if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
        const char* encoding = soup_message_headers_get_one(headers, "Content-Encoding");
        if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0) return;
    }
    state.error = "the connection ended after " + std::to_string(received) + " of " +
                  std::to_string(expected) + " bytes";
    struct stat info {};
    if (::lstat(state.path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<guint64>(info.st_size) == received) {
        ::unlink(state.path.c_str());
    }
    state.reserved = false;
    state.path.clear();
}

void on_download_finished(WebKitDownload* download, gpointer user_data) {
    auto* state = static_cast<DownloadState*>(user_data);
    if (!state->host_alive.alive()) return;
    if (state->error.empty() && state->reserved) check_complete(download, *state);
    DownloadReport report;
    report.ok = state->error.empty() && state->reserved;
    report.file_name = state->file_name;
    if (report.ok) {
        report.path = state->path;
    } else {
        report.error = state->error.empty() ? "unknown error" : state->error;
    }
    g_signal_handlers_disconnect_by_data(download, state);
    state->host->delegate().download_finished(state->webview_label, report);
}

}  // namespace

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer user_data) {
    auto* host = static_cast<WebviewHost*>(user_data);
    auto* state = new DownloadState;
    state->host = host;
    state->host_alive = host->guard();
    if (WebKitWebView* view = webkit_download_get_web_view(download)) {
        if (WebView* record = host->find_webview(view)) state->webview_label = record->label();
    }
    g_object_set_data_full(G_OBJECT(download), "orm-download", state,
                           [](gpointer data) { delete static_cast<DownloadState*>(data); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), state);
}

}  // namespace orm::host
