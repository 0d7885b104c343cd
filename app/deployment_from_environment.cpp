// SPDX-License-Identifier: Apache-2.0
// Test and benchmark builds: the site origin and update endpoint may come from the environment,
// so every run can serve its site on a port of its own. The product build never links this.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/deployment.hpp"
#include "base/url/url.hpp"
#include "host/webview/offline_retry.hpp"
#include "host/webview/sandbox.hpp"
#include "runtime/assets/asset_store.hpp"

namespace orm {
namespace {

constexpr const char* site_origin_variable = "ORMENTAPLAN_TEST_SITE_ORIGIN";
constexpr const char* updater_endpoint_variable = "ORMENTAPLAN_TEST_UPDATER_ENDPOINT";
constexpr const char* first_retry_variable = "ORMENTAPLAN_TEST_FIRST_RETRY_MS";
constexpr const char* commit_limit_variable = "ORMENTAPLAN_TEST_COMMIT_LIMIT_MS";
// The bwrap the sandbox probe runs: a missing or failing one stands for a machine where the
// engine's sandbox cannot start.
constexpr const char* sandbox_bwrap_variable = "ORMENTAPLAN_TEST_SANDBOX_BWRAP";
// A fixed invoke key, so that tests can forge calls a page's own scripts would not send.
constexpr const char* invoke_key_variable = "ORMENTAPLAN_TEST_INVOKE_KEY";
constexpr std::string_view site_url_placeholder = "@ORMENTAPLAN_SITE_URL@";

[[noreturn]] void refuse(const char* variable, const std::string& value, const char* wanted) {
    std::fprintf(stderr, "%s must be %s, not \"%s\"\n", variable, wanted, value.c_str());
    std::exit(2);
}

bool is_http(const Url& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

// The origin lands inside the loader page's script, so only plain host characters pass.
std::string checked_origin(std::string value) {
    while (!value.empty() && value.back() == '/') value.pop_back();
    const char* wanted = "an http(s) origin such as http://127.0.0.1:8080";
    const auto url = Url::parse(value);
    if (!url || !is_http(*url) || !url->username().empty() || !url->password().empty() ||
        url->pathname() != "/" || url->query_view() || url->fragment_view()) {
        refuse(site_origin_variable, value, wanted);
    }
    std::string origin = url->origin();
    constexpr std::string_view plain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:/[]";
    if (origin.find_first_not_of(plain) != std::string::npos) {
        refuse(site_origin_variable, value, wanted);
    }
    return origin;
}

std::string checked_endpoint(const std::string& value) {
    const auto url = Url::parse(value);
    if (!url || !is_http(*url)) refuse(updater_endpoint_variable, value, "an http(s) URL");
    return value;
}

std::string from_environment(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? value : "";
}

// Tests wait a short while for the site's return, or long enough that only a click retries.
std::chrono::milliseconds checked_delay(const char* variable, const std::string& value) {
    long long ms = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (error != std::errc() || end != value.data() + value.size() || ms < 1 || ms > 86400000) {
        refuse(variable, value, "a number of milliseconds from 1 to 86400000");
    }
    return std::chrono::milliseconds(ms);
}

struct FilledAssets {
    std::vector<std::string> bytes;  // owns the filled streams the table points at
    std::vector<EmbeddedAsset> table;
};

}  // namespace

DeploymentSettings deployment_settings() {
    static const DeploymentSettings settings = [] {
        DeploymentSettings values = compiled_deployment_settings();
        if (auto origin = from_environment(site_origin_variable); !origin.empty()) {
            values.site_origin = checked_origin(std::move(origin));
        }
        if (auto endpoint = from_environment(updater_endpoint_variable); !endpoint.empty()) {
            values.updater_endpoint = checked_endpoint(endpoint);
        }
        if (auto delay = from_environment(first_retry_variable); !delay.empty()) {
            host::set_first_retry_delay(checked_delay(first_retry_variable, delay));
        }
        if (auto limit = from_environment(commit_limit_variable); !limit.empty()) {
            host::set_commit_limit(checked_delay(commit_limit_variable, limit));
        }
        if (auto bwrap = from_environment(sandbox_bwrap_variable); !bwrap.empty()) {
            auto programs = host::sandbox_programs();
            programs.bwrap = std::move(bwrap);
            host::use_sandbox_programs(std::move(programs));
        }
        return values;
    }();
    return settings;
}

// This build's front end was embedded with the placeholder kept; it is filled in once here.
std::span<const EmbeddedAsset> deployment_assets() {
    static const FilledAssets filled = [] {
        const std::string site_url = deployment_settings().site_origin + "/";
        FilledAssets out;
        const auto embedded = embedded_assets();
        out.bytes.reserve(embedded.size());
        for (const auto& asset : embedded) {
            auto text = brotli_decompress(asset.data);
            if (!text || text->find(site_url_placeholder) == std::string::npos) {
                out.table.push_back(asset);
                continue;
            }
            for (auto at = text->find(site_url_placeholder); at != std::string::npos;
                 at = text->find(site_url_placeholder, at + site_url.size())) {
                text->replace(at, site_url_placeholder.size(), site_url);
            }
            const auto& stream = out.bytes.emplace_back(brotli_store(*text));
            out.table.push_back(
                {asset.key,
                 {reinterpret_cast<const unsigned char*>(stream.data()), stream.size()}});
        }
        return out;
    }();
    return filled.table;
}

std::optional<std::string> fixed_invoke_key() {
    std::string key = from_environment(invoke_key_variable);
    if (key.empty()) return std::nullopt;
    const bool plain =
        key.size() == 20 && key.find_first_not_of(
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789") == std::string::npos;
    if (!plain) refuse(invoke_key_variable, key, "20 letters and digits");
    return key;
}

}  // namespace orm
