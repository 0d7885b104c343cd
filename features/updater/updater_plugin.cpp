// SPDX-License-Identifier: Apache-2.0
#include "features/updater/updater_plugin.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "base/semver.hpp"
#include "features/updater/core/download_progress.hpp"
#include "features/updater/core/network_environment.hpp"
#include "features/updater/core/package_install.hpp"
#include "features/updater/core/release_download.hpp"
#include "features/updater/core/update_check.hpp"
#include "features/updater/core/updater_settings.hpp"
#include "features/updater/subprocess_runner.hpp"
#include "features/updater/updater_io.hpp"
#include "host/commands/command_plugin.hpp"
#include "host/worker_pool.hpp"
#include "runtime/bundle_kind/bundle_kind.hpp"
#include "runtime/plugin/app_handle.hpp"
#include "runtime/plugin/channel.hpp"

namespace orm::features {

namespace {

using updater::DownloadProgress;
using updater::UpdaterError;

// Written once at set-up, before any page can invoke; only read afterwards.
struct UpdaterState {
    updater::UpdaterSettings settings;
    Version current_version;
    BundleKind bundle_kind = BundleKind::Unknown;
    // When set, installed_path() answers with this and does not ask /proc/self/exe.
    std::optional<std::string> appimage;
    // Borrowed from the app and null until setup() has succeeded. The commands dereference it
    // without a check, so none may run before then.
    ResourceTables* resources = nullptr;
};

// Gives the path an install later replaces. The AppImage path wins because a program started from
// an AppImage runs from a temporary mount, so /proc/self/exe would name the mounted binary and not
// the image file the user has.
updater::UpdaterResult<std::string> installed_path(const UpdaterState& state) {
    if (state.appimage) return *state.appimage;
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(UpdaterError::file_system(error.message()));
    return path.string();
}

// The `headers` and `timeout` a check and a download both take, read but not applied yet: each
// command applies its own header rules after its other arguments, in its own error order.
struct RequestArguments {
    // In both fields nullopt means the page left the argument out, which is different from an
    // empty header list or a timeout of 0.
    std::optional<std::vector<std::pair<std::string, std::string>>> headers;
    std::optional<std::chrono::milliseconds> timeout;
};

// Each argument has two layers: the Result fails on a wrong JSON type, and the optional inside it
// is empty when the argument is absent. Headers are read before the timeout, so if both have the
// wrong type the page hears about the headers.
Result<RequestArguments> read_request_arguments(const Invocation& call) {
    auto headers = call.optional_arg<std::vector<std::pair<std::string, std::string>>>("headers");
    if (!headers) return fail(std::move(headers).error());
    auto timeout = call.optional_arg<std::uint64_t>("timeout");
    if (!timeout) return fail(std::move(timeout).error());
    RequestArguments arguments{std::move(*headers), std::nullopt};
    // This tests presence, not the number: a timeout of 0 still becomes a duration of 0 ms.
    if (*timeout) {
        // Far beyond any use; keeps the count inside the clock's range.
        constexpr std::uint64_t cap = std::uint64_t{1} << 40;
        // The cap is 2^40 ms, roughly 34 years. A timeout of 5000 passes through as 5000 ms, while
        // the largest 64-bit value becomes 1,099,511,627,776 ms; cast without the cap it would
        // turn into -1 ms.
        arguments.timeout =
            std::chrono::milliseconds(static_cast<std::int64_t>(std::min(**timeout, cap)));
    }
    return arguments;
}

// The arguments, read on the main thread. Fails with the bridge's binding message for a wrong
// JSON type, else with the updater's message for a bad header or proxy.
Result<updater::CheckOptions> read_check_arguments(const Invocation& call) {
    // Every argument's type is checked before any content is looked at, so a wrongly typed
    // allowDowngrades is reported ahead of a malformed header.
    updater::CheckOptions options;
    auto request = read_request_arguments(call);
    if (!request) return fail(std::move(request).error());
    auto proxy = call.optional_arg<std::string>("proxy");
    if (!proxy) return fail(std::move(proxy).error());
    auto target = call.optional_arg<std::string>("target");
    if (!target) return fail(std::move(target).error());
    auto allow_downgrades = call.optional_arg<bool>("allowDowngrades");
    if (!allow_downgrades) return fail(std::move(allow_downgrades).error());

    // Header content comes before the proxy, so a call with both a bad header and a bad proxy URL
    // fails with the header's message.
    if (request->headers) {
        auto applied = updater::apply_check_headers(*request->headers);
        if (!applied) return fail(applied.error().message());
        options.headers = std::move(*applied);
    }
    options.timeout = request->timeout;
    if (*proxy) {
        auto url = Url::parse(**proxy);
        if (!url) return fail(UpdaterError::url_syntax(std::move(url).error()).message());
        // The parsed URL's own serialisation is kept, not the text the page sent.
        options.proxy = url->href();
    }
    options.target = std::move(*target);
    options.allow_downgrades = allow_downgrades->value_or(false);
    return options;
}

// Reads everything that depends on the main thread first, then leaves the request itself to a
// worker. The page gets null when there is no update, or the update's metadata with a handle
// number that download and install take back.
void check(const std::shared_ptr<const UpdaterState>& state, Invocation& call) {
    // The environment changes and is read here, on the main thread, before any worker runs.
    updater::ensure_trust_store_variables();
    auto network = updater::read_network_environment();

    auto options = read_check_arguments(call);
    if (!options) return call.reject(options.error());

    // The worker outlives this function, so the closure owns all it uses: a share of the state, a
    // copy of the call (the parameter is only a reference) and the moved options and network
    // settings.
    host::run_in_background(call.full_command(), [state, call, options = std::move(*options),
                                                  network = std::move(network)]() mutable {
        // Tested after the arguments were read, so a bad argument is reported even when no
        // endpoints are configured.
        if (state->settings.endpoints.empty()) {
            return call.reject(UpdaterError::no_endpoints().message());
        }
        auto path = installed_path(*state);
        if (!path) return call.reject(path.error().message());
        const updater::RunningProgram program{state->current_version, "linux", "x86_64",
                                              state->bundle_kind, std::move(*path)};
        // The first updater command to get here pays for loading the module, on a worker and not
        // on the main thread. A failed load is remembered too, so later commands get the same
        // error.
        auto io = updater::load_updater_io();
        if (!io) return call.reject(io.error());
        auto outcome = updater::run_check(state->settings, program, options, network, *(*io)->http);
        if (!outcome) return call.reject(outcome.error().message());
        // The outer test above was for failure; this inner one is for a check that succeeded and
        // found nothing newer to offer.
        if (!*outcome) return call.resolve(nullptr);

        const auto& update = **outcome;
        // Written before the handle is stored, so a date that cannot be written stores nothing.
        auto metadata = updater::update_metadata(0, *update);
        if (!metadata) return call.reject(metadata.error().message());
        // The handle goes into the table of the web view that asked, and download and install look
        // it up by their own caller's label. The 0 written into the metadata above is a
        // placeholder that the real number replaces below.
        auto rid = state->resources->table(call.webview_label())->add(update);
        if (!rid) return call.reject(UpdaterError::core(std::move(rid).error()).message());
        (*metadata)["rid"] = *rid;
        call.resolve(*metadata);
    });
}

// What a download needs, gathered on the main thread.
struct DownloadCall {
    std::shared_ptr<updater::PendingUpdate> update;  // a copy: the handle is never changed
    updater::DownloadOptions options;
    Channel channel;
};

// Types are checked first (rid, onEvent, headers, timeout), then the handle is looked up, then the
// header content is applied. The order decides which message the page sees when several things are
// wrong.
Result<DownloadCall, std::string> read_download_arguments(const UpdaterState& state,
                                                          const Invocation& call) {
    auto rid = call.arg<std::uint32_t>("rid");
    if (!rid) return fail(std::move(rid).error());
    auto channel = call.channel_arg("onEvent");
    if (!channel) return fail(std::move(channel).error());
    auto request = read_request_arguments(call);
    if (!request) return fail(std::move(request).error());

    auto handle = state.resources->table(call.webview_label())->get<updater::PendingUpdate>(*rid);
    if (!handle) return fail(UpdaterError::core(std::move(handle).error()).message());
    updater::DownloadOptions options;
    if (request->headers) {
        auto applied = updater::apply_download_headers(*request->headers);
        if (!applied) return fail(applied.error().message());
        options.headers = std::move(*applied);
    }
    options.timeout = request->timeout;
    // Read afresh for each download, still on the main thread, and handed to the worker by value.
    options.network = updater::read_network_environment();
    return DownloadCall{std::make_shared<updater::PendingUpdate>(**handle), std::move(options),
                        std::move(*channel)};
}

// Runs the transfer on the calling worker while a second thread passes progress on to the page.
// That thread has finished by the time this returns, so no progress message is sent after it.
updater::UpdaterResult<std::vector<std::uint8_t>> run_download(const updater::UpdaterIo& io,
                                                               DownloadCall& download) {
    // The channel makes its sender wait while the page is busy; the relay takes that wait off
    // the transfer, merging the progress that piles up meanwhile.
    updater::ProgressRelay relay;
    // Starts out not joinable and stays so if the thread cannot be created. The code below uses
    // joinable() to choose between the relay and direct sending.
    std::thread forwarder;
    try {
        forwarder = std::thread([&relay, &channel = download.channel] {
            // The loop ends at the first empty result from next(), which is what close() below
            // brings about. The thread holds references to the relay and the channel, so it has to
            // be joined before either goes away.
            while (auto message = relay.next()) {
                channel.send_json_text(progress_message_json(*message));
            }
        });
    } catch (const std::system_error&) {
        // Sent from the transfer's own thread instead.
    }
    const updater::ProgressSink progress = [&](const updater::DownloadProgress& message) {
        if (forwarder.joinable()) return relay.push(message);
        download.channel.send_json_text(progress_message_json(message));
    };
    auto bytes = updater::download_release(*download.update, download.options, *io.http, progress);
    // Close must come before join: the forwarder would otherwise stay in its loop and join would
    // not return. Joining also means that the messages it took from the relay have been handed to
    // the channel before the caller flushes it.
    relay.close();
    if (forwarder.joinable()) forwarder.join();
    return bytes;
}

// Shared by install and download_and_install, which differ in where the bytes come from. It blocks
// until the install has ended, so it belongs on a worker.
updater::UpdaterStatus run_install(const updater::UpdaterIo& io, const UpdaterState& state,
                                   const updater::PendingUpdate& update,
                                   const std::vector<std::uint8_t>& bytes) {
    SubprocessRunner runner;
    // The options hold a bare pointer to the runner above, which lives on this stack frame until
    // install_release has returned. The path to replace is the one stored with the update, not one
    // worked out again here.
    updater::ReleaseInstall options{
        state.bundle_kind, update.installed_path, io.temp_environment(), &runner, {}};
    return io.install_release(bytes, options);
}

// Serves two commands. With and_install false the bytes are stored and the page gets their handle;
// with true they are installed straight away and the page gets null.
void download(const std::shared_ptr<const UpdaterState>& state, Invocation& call,
              bool and_install) {
    // Has to precede reading the arguments, because that step also reads the network environment.
    updater::ensure_trust_store_variables();
    auto download = read_download_arguments(*state, call);
    if (!download) return call.reject(download.error());
    host::run_in_background(
        call.full_command(), [state, call, download = std::move(*download), and_install]() mutable {
            auto io = updater::load_updater_io();
            if (!io) return call.reject(io.error());
            auto bytes = run_download(**io, download);
            // Waits for the progress messages to be delivered before the call is answered, on
            // success and failure alike, so the page does not see the command settle while events
            // are still on their way.
            download.channel.flush();
            if (!bytes) return call.reject(bytes.error().message());
            if (and_install) {
                // The bytes are used where they are and do not enter the resource table, so the
                // page has nothing to close afterwards, even if the install fails.
                auto installed = run_install(**io, *state, *download.update, *bytes);
                if (!installed) return call.reject(installed.error().message());
                return call.resolve(nullptr);
            }
            auto table = state->resources->table(call.webview_label());
            // The package is moved, not copied, into the table, and stays on this side: the page
            // holds just a number, which it passes to install as bytesRid.
            auto rid = table->add(std::make_shared<updater::DownloadedPackage>(std::move(*bytes)));
            if (!rid) return call.reject(UpdaterError::core(std::move(rid).error()).message());
            call.resolve(*rid);
        });
}

// Both handles are looked up before a worker starts, so an unknown number is rejected without
// loading the module. Both must belong to the calling web view's table.
void install(const std::shared_ptr<const UpdaterState>& state, Invocation& call) {
    auto update_rid = call.arg<std::uint32_t>("updateRid");
    if (!update_rid) return call.reject(update_rid.error());
    auto bytes_rid = call.arg<std::uint32_t>("bytesRid");
    if (!bytes_rid) return call.reject(bytes_rid.error());
    auto table = state->resources->table(call.webview_label());
    auto update = table->get<updater::PendingUpdate>(*update_rid);
    if (!update) return call.reject(UpdaterError::core(std::move(update).error()).message());
    auto package = table->get<updater::DownloadedPackage>(*bytes_rid);
    if (!package) return call.reject(UpdaterError::core(std::move(package).error()).message());
    // The closure holds the update and the package themselves, so the install does not look them
    // up again. The table and the package's number go along just for closing the package at the
    // end.
    host::run_in_background(call.full_command(),
                            [state, call, table, update = std::move(*update),
                             package = std::move(*package), rid = *bytes_rid]() mutable {
                                auto io = updater::load_updater_io();
                                if (!io) return call.reject(io.error());
                                auto installed = run_install(**io, *state, *update, package->bytes);
                                if (!installed) return call.reject(installed.error().message());
                                // Only a successful install gives up the package; the handle stays
                                // either way.
                                static_cast<void>(table->close(rid));
                                // The result of the close is dropped: the install is already done,
                                // so a handle that can no longer be closed does not turn success
                                // into an error.
                                call.resolve(nullptr);
                            });
}

// Ties the four commands to one shared state. They are registered in the constructor, but setup()
// fills in the state they rely on.
class UpdaterPlugin final : public host::CommandPlugin {
  public:
    UpdaterPlugin() : CommandPlugin("updater", {}), state_(std::make_shared<UpdaterState>()) {
        // A read-only view of the object that setup() later writes through state_. The handlers
        // capture this pointer and not the plugin, so a background job keeps the state alive by
        // itself.
        std::shared_ptr<const UpdaterState> state = state_;
        add("check", host::RunOn::Main, [state](Invocation& call) { check(state, call); });
        add("download", host::RunOn::Main,
            [state](Invocation& call) { download(state, call, false); });
        add("install", host::RunOn::Main, [state](Invocation& call) { install(state, call); });
        add("download_and_install", host::RunOn::Main,
            [state](Invocation& call) { download(state, call, true); });
    }

    // Settings and version are both parsed before anything is stored, so a failed set-up leaves
    // the state as it was.
    Status setup(AppHandle& app, const json::Value& config) override {
        auto settings = updater::load_updater_settings(config);
        if (!settings) return fail(settings.error());
        auto version = Version::parse(app.context().package.version);
        if (!version) return fail(version.error());
        state_->settings = std::move(*settings);
        state_->current_version = std::move(*version);
        state_->bundle_kind = current_bundle_kind();
        state_->appimage = app.environment().appimage;
        state_->resources = &app.resources();
        return {};
    }

  private:
    std::shared_ptr<UpdaterState> state_;
};

}  // namespace

// Builds the JSON by hand, which works without escaping because the only variable parts are
// numbers. A Started message with length 1048576 gives
// {"event":"Started","data":{"contentLength":1048576}}, and one with an unknown length gives null
// in that place. Finished carries no data and takes the return after the switch.
std::string progress_message_json(const updater::DownloadProgress& message) {
    switch (message.event) {
        case DownloadProgress::Event::Started:
            return "{\"event\":\"Started\",\"data\":{\"contentLength\":" +
                   (message.content_length ? std::to_string(*message.content_length)
                                           : std::string("null")) +
                   "}}";
        case DownloadProgress::Event::Progress:
            return "{\"event\":\"Progress\",\"data\":{\"chunkLength\":" +
                   std::to_string(message.chunk_length) + "}}";
        case DownloadProgress::Event::Finished:
            break;
    }
    return "{\"event\":\"Finished\"}";
}

std::shared_ptr<Plugin> make_updater_plugin() {
    return std::make_shared<UpdaterPlugin>();
}

}  // namespace orm::features
