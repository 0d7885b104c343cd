// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/network_environment.hpp"

#include <cstdlib>

namespace orm::updater {

namespace {

// Copies proxy and certificate settings out of the process environment, then picks a scheme's
// proxy from that copy alone. Copying matters because a later setenv may invalidate the pointer
// getenv returned. ensure_trust_store_variables modifies the environment, so it must not run while
// another thread reads it.
std::optional<std::string> variable(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

// A variable that is set but empty still counts as found, so an empty HTTP_PROXY hides http_proxy.
std::optional<std::string> either(const char* upper, const char* lower) {
    if (auto value = variable(upper)) return value;
    return variable(lower);
}

}  // namespace

void ensure_trust_store_variables() {
    // setenv with overwrite 0 leaves a variable that is set, even to the empty string, alone.
    ::setenv("SSL_CERT_FILE", std::string(default_ssl_cert_file).c_str(), 0);
    ::setenv("SSL_CERT_DIR", std::string(default_ssl_cert_dir).c_str(), 0);
}

NetworkEnvironment read_network_environment() {
    NetworkEnvironment network;
    network.ca_file = variable("SSL_CERT_FILE").value_or(std::string(default_ssl_cert_file));
    network.ca_dir = variable("SSL_CERT_DIR").value_or(std::string(default_ssl_cert_dir));
    network.http_proxy = either("HTTP_PROXY", "http_proxy");
    network.https_proxy = either("HTTPS_PROXY", "https_proxy");
    network.all_proxy = either("ALL_PROXY", "all_proxy");
    network.no_proxy = either("NO_PROXY", "no_proxy");
    return network;
}

std::optional<std::string> environment_proxy_for(const NetworkEnvironment& network,
                                                 std::string_view scheme) {
    // The temporary in the last arm makes the whole expression a copy, which the reference keeps
    // alive.
    const auto& specific = scheme == "https"  ? network.https_proxy
                           : scheme == "http" ? network.http_proxy
                                              : std::optional<std::string>{};
    // Empty counts as unset here, so an empty https_proxy falls through to all_proxy.
    if (specific && !specific->empty()) return specific;
    if (network.all_proxy && !network.all_proxy->empty()) return network.all_proxy;
    return std::nullopt;
}

}  // namespace orm::updater
