#include "features/updater/updater_plugin.hpp"

#include <filesystem>
#include <system_error>

#include "app/core/bundle_kind/bundle_kind.hpp"
#include "app/core/plugin/app_handle.hpp"
#include "core/semver.hpp"
#include "features/updater/core/network_environment.hpp"
#include "features/updater/core/update_check.hpp"
#include "features/updater/core/updater_settings.hpp"
#include "features/updater/curl_http_client.hpp"
#include "host/commands/command_plugin.hpp"
#include "host/worker_pool.hpp"

namespace orm::features {

namespace {

using updater::UpdaterError;

// Written once at set-up, before any page can invoke; only read afterwards.
struct UpdaterState {
    updater::UpdaterSettings settings;
    Version current_version;
    BundleKind bundle_kind = BundleKind::Unknown;
    std::optional<std::string> appimage;
    ResourceTables* resources = nullptr;
};

updater::UpdaterResult<std::string> installed_path(const UpdaterState& state) {
    if (state.appimage) return *state.appimage;
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(UpdaterError::file_system(error.message()));
    return path.string();
}

// The arguments, read on the main thread; a wrong JSON type is the bridge's binding message.
Result<updater::CheckOptions, std::string> read_check_arguments(
    const Invocation& call, std::optional<UpdaterError>& invalid) {
    updater::CheckOptions options;
    auto headers = call.optional_arg<std::vector<std::pair<std::string, std::string>>>("headers");
    if (!headers) return fail(std::move(headers).error());
    auto timeout = call.optional_arg<std::uint64_t>("timeout");
    if (!timeout) return fail(std::move(timeout).error());
    auto proxy = call.optional_arg<std::string>("proxy");
    if (!proxy) return fail(std::move(proxy).error());
    auto target = call.optional_arg<std::string>("target");
    if (!target) return fail(std::move(target).error());
    auto allow_downgrades = call.optional_arg<bool>("allowDowngrades");
    if (!allow_downgrades) return fail(std::move(allow_downgrades).error());

    if (*headers) {
        auto applied = updater::apply_check_headers(**headers);
        if (!applied) {
            invalid = std::move(applied).error();
            return options;
        }
        options.headers = std::move(*applied);
    }
    if (*timeout) {
        // Far beyond any use; keeps the count inside the clock's range.
        constexpr std::uint64_t cap = std::uint64_t{1} << 40;
        options.timeout =
            std::chrono::milliseconds(static_cast<std::int64_t>(std::min(**timeout, cap)));
    }
    if (*proxy) {
        auto url = Url::parse(**proxy);
        if (!url) {
            invalid = UpdaterError::url_syntax(std::move(url).error());
            return options;
        }
        options.proxy = url->href();
    }
    options.target = std::move(*target);
    options.allow_downgrades = allow_downgrades->value_or(false);
    return options;
}

void check(const std::shared_ptr<const UpdaterState>& state, Invocation& call) {
    // The environment changes and is read here, on the main thread, before any worker runs.
    updater::ensure_trust_store_variables();
    auto network = updater::read_network_environment();

    std::optional<UpdaterError> invalid;
    auto options = read_check_arguments(call, invalid);
    if (!options) return call.reject(options.error());
    if (invalid) return call.reject(invalid->message());

    host::run_in_background(
        [state, call, options = std::move(*options), network = std::move(network)]() mutable {
            if (state->settings.endpoints.empty()) {
                return call.reject(UpdaterError::no_endpoints().message());
            }
            auto path = installed_path(*state);
            if (!path) return call.reject(path.error().message());
            const updater::RunningProgram program{state->current_version, "linux", "x86_64",
                                                  state->bundle_kind, std::move(*path)};
            const updater::CurlHttpClient client;
            auto outcome = updater::run_check(state->settings, program, options, network, client);
            if (!outcome) return call.reject(outcome.error().message());
            if (!*outcome) return call.resolve(nullptr);

            const auto& update = **outcome;
            // The date is checked before the handle is stored, so a failing check stores nothing.
            if (auto probe = updater::update_metadata(0, *update); !probe) {
                return call.reject(probe.error().message());
            }
            auto table = state->resources->table(call.webview_label());
            auto rid = table->add(update);
            if (!rid) return call.reject(UpdaterError::core(std::move(rid).error()).message());
            auto metadata = updater::update_metadata(*rid, *update);
            if (!metadata) {
                static_cast<void>(table->close(*rid));
                return call.reject(metadata.error().message());
            }
            call.resolve(*metadata);
        });
}

class UpdaterPlugin final : public host::CommandPlugin {
  public:
    UpdaterPlugin() : CommandPlugin("updater", {}), state_(std::make_shared<UpdaterState>()) {
        std::shared_ptr<const UpdaterState> state = state_;
        add("check", host::RunOn::Main, [state](Invocation& call) { check(state, call); });
    }

    Status setup(AppHandle& app, const nlohmann::json& config) override {
        auto settings = updater::load_updater_settings(json::Value::parse(config.dump()));
        if (!settings) return fail(settings.error());
        auto version = Version::parse(app.context().package.version);
        if (!version) return fail(version.error());
        state_->settings = std::move(*settings);
        state_->current_version = std::move(*version);
        state_->bundle_kind = current_bundle_kind();
        state_->appimage = app.environment().appimage;
        state_->resources = &app.resources();
        updater::prepare_curl();
        return {};
    }

  private:
    std::shared_ptr<UpdaterState> state_;
};

}  // namespace

std::shared_ptr<Plugin> make_updater_plugin() {
    return std::make_shared<UpdaterPlugin>();
}

}  // namespace orm::features
