// SPDX-License-Identifier: Apache-2.0
#include "tests/support/app_runner.hpp"

#include <mutex>

namespace orm::test {

namespace {

// The mutex guards both strings, and each reader or writer below holds it.
struct Deployment {
    std::mutex mutex;
    std::string site_origin;
    std::string updater_endpoint;
};

// Created on first use; the language makes that initialization happen once even when several
// threads arrive together.
Deployment& deployment() {
    static Deployment instance;
    return instance;
}

}  // namespace

void use_site_origin(const std::string& origin) {
    std::lock_guard lock(deployment().mutex);
    deployment().site_origin = origin;
}

void use_updater_endpoint(const std::string& endpoint) {
    std::lock_guard lock(deployment().mutex);
    deployment().updater_endpoint = endpoint;
}

std::unique_ptr<HttpServer> serve_site() {
    auto site = std::make_unique<HttpServer>();
    use_site_origin(site->origin());
    return site;
}

UserHome::UserHome() {
    // The root member is constructed before this body runs, so the paths derived from it are
    // already valid.
    for (const auto& dir : {home(), data_home(), config_home(), cache_home(), tmp(), logs()}) {
        std::filesystem::create_directories(dir);
    }
}

Environment UserHome::environment() const {
    Environment env = current_environment();
    env["HOME"] = home();
    env["XDG_DATA_HOME"] = data_home();
    env["XDG_CONFIG_HOME"] = config_home();
    env["XDG_CACHE_HOME"] = cache_home();
    env["TMPDIR"] = tmp();
    env["NO_AT_BRIDGE"] = "1";
    // Values inherited from the test's own session would otherwise reach the program.
    env.erase("SHELL_WEBVIEW_AUTOMATION");
    env.erase("XDG_DOWNLOAD_DIR");
    env.erase("APPIMAGE");
    env.erase("APPDIR");
    std::lock_guard lock(deployment().mutex);
    for (const auto& [name, value] :
         {std::pair{site_origin_variable, deployment().site_origin},
          std::pair{updater_endpoint_variable, deployment().updater_endpoint}}) {
        // Erasing also drops a value inherited from the test process, so an empty setting really
        // means unset.
        if (value.empty()) {
            env.erase(name);
        } else {
            env[name] = value;
        }
    }
    return env;
}

std::string built_program(const std::string& relative) {
    return std::string(ORMENTAPLAN_BINARY_DIR) + "/" + relative;
}

std::unique_ptr<ChildProcess> start_program(const UserHome& user, const std::string& binary,
                                            const std::vector<std::string>& args, Environment env) {
    // An empty map stands for the user's default environment, so a caller cannot request a child
    // without variables.
    if (env.empty()) env = user.environment();
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(argv, env, user.logs());
}

}  // namespace orm::test
