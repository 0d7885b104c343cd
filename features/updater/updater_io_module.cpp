// SPDX-License-Identifier: Apache-2.0
// The entry point of the updater's input/output module. Everything else in the module is
// hidden, so its copies of the program's own libraries never stand in for the program's.

#include "features/updater/curl_http_client.hpp"
#include "features/updater/updater_io.hpp"

namespace {

const orm::updater::UpdaterIo* make_table() {
    // Initialised here if libcurl's set-up is not thread-safe: the loader runs once, serialised.
    orm::updater::prepare_curl_unless_thread_safe();
    static const orm::updater::CurlHttpClient client;
    static const orm::updater::UpdaterIo table{sizeof(orm::updater::UpdaterIo), &client,
                                               &orm::updater::install_release,
                                               &orm::updater::TempEnvironment::from_process};
    return &table;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const orm::updater::UpdaterIo*
ormentaplan_updater_io() {
    static const orm::updater::UpdaterIo* table = make_table();
    return table;
}
