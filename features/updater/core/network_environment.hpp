// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the updater's requests take from the process environment: the trust store and the proxy
// variables. The environment is read (and, for the trust store, written) on the main thread
// when a command starts, so workers never touch it while another thread could change it.

#include <optional>
#include <string>
#include <string_view>

namespace orm::updater {

inline constexpr std::string_view default_ssl_cert_file = "/etc/ssl/certs/ca-certificates.crt";
inline constexpr std::string_view default_ssl_cert_dir = "/etc/ssl/certs";

struct NetworkEnvironment {
    std::string ca_file;  // SSL_CERT_FILE
    std::string ca_dir;   // SSL_CERT_DIR
    // Each from the upper-case name when set, else the lower-case one.
    std::optional<std::string> http_proxy;
    std::optional<std::string> https_proxy;
    std::optional<std::string> all_proxy;
    std::optional<std::string> no_proxy;
};

// Sets SSL_CERT_FILE and SSL_CERT_DIR to the defaults above where they are unset, for the whole
// process. Main thread only: changing the environment while another thread reads it can crash.
void ensure_trust_store_variables();

// Reads the trust store and proxy variables. Main thread only, like the above.
NetworkEnvironment read_network_environment();

// The proxy the environment names for a request URL of this scheme ("http", "https"):
// HTTP_PROXY or HTTPS_PROXY, else ALL_PROXY. NO_PROXY is the client's to apply.
std::optional<std::string> environment_proxy_for(const NetworkEnvironment& network,
                                                 std::string_view scheme);

}  // namespace orm::updater
