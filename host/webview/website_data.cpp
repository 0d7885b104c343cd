// SPDX-License-Identifier: Apache-2.0
// The website data of a data directory: the persistent store for the process that holds the
// directory, and for any other process an in-memory store that starts with the stored cookies.
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <exception>

#include "host/webview/core/data_directory.hpp"
#include "host/webview/webview_host.hpp"

namespace orm::host {

namespace {

void notice(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

struct SeedJob {
    WebviewHost* host = nullptr;
    Lease::Guard host_guard;
    std::string directory;
};

void on_cookies_seeded(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SeedJob> job(static_cast<SeedJob*>(data));
    GErrorOut error;
    webkit_cookie_manager_replace_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                 error.out());
    if (!job->host_guard.alive()) return;
    WebContext* context = job->host->find_context(ContextKey{job->directory, false});
    if (!context) return;
    // Signed out or not, the pages wait no longer.
    auto pending = context->end_seeding();
    for (auto& load : pending) {
        try {
            load();
        } catch (const std::exception&) {
        }
    }
}

// Hands the cookies stored in `directory` to `manager` without ever writing the file; true
// when the hand-over is under way.
bool seed_cookies(WebviewHost& host, WebKitCookieManager* manager, const std::string& directory) {
    const std::string path = directory + "/" + std::string(cookie_file_name);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > max_cookie_file_bytes)
        return false;
    auto jar = GObjectPtr<SoupCookieJar>::adopt(soup_cookie_jar_text_new(path.c_str(), TRUE));
    GSList* cookies = soup_cookie_jar_all_cookies(jar.get());
    GList* list = nullptr;
    for (GSList* c = cookies; c; c = c->next) list = g_list_prepend(list, c->data);
    list = g_list_reverse(list);
    auto* job = new SeedJob{&host, host.guard(), directory};
    webkit_cookie_manager_replace_cookies(manager, list, nullptr, on_cookies_seeded, job);
    g_list_free(list);
    g_slist_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    return true;
}

}  // namespace

WebsiteData WebviewHost::open_website_data(const std::string& directory) {
    WebsiteData record;
    record.lock = DataDirectoryLock::acquire(directory);
    const bool writable = directory_writable(directory);
    if (!writable) notice(read_only_notice(directory));

    // A lock that cannot be taken where we could write (a link or an unreadable file in its
    // place) may hide another instance, so it counts as held; only a store nobody can write to
    // is opened without it.
    const auto lock = record.lock.state();
    if (lock == DataDirectoryLock::State::HeldElsewhere ||
        (lock == DataDirectoryLock::State::Unavailable && writable)) {
        // Two engines on one store delete each other's data; this one keeps to memory.
        notice(second_instance_notice(directory));
        auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
            webkit_website_data_manager_new_ephemeral());
        record.context = GObjectPtr<WebKitWebContext>::adopt(
            webkit_web_context_new_with_website_data_manager(manager.get()));
        record.seeding = seed_cookies(
            *this, webkit_website_data_manager_get_cookie_manager(manager.get()), directory);
        return record;
    }

    const std::string cookies = directory + "/" + std::string(cookie_file_name);
    if (writable) {
        // Before the engine opens it: it would read up to the damage and append behind it.
        auto repaired = set_aside_damaged_cookie_file(cookies, std::time(nullptr));
        if (!repaired) {
            notice(cookie_repair_failed_notice(cookies, repaired.error()));
        } else if (*repaired) {
            notice(cookie_repair_notice(cookies, **repaired));
        }
    }
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", directory.c_str(),
                     "base-cache-directory", directory.c_str(), nullptr)));
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
    record.context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
    return record;
}

}  // namespace orm::host
