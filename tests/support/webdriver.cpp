// SPDX-License-Identifier: Apache-2.0
#include "tests/support/webdriver.hpp"

#include <curl/curl.h>

#include <stdexcept>

namespace orm::test {

namespace {

// Turns each browser command into one blocking HTTP exchange with a WebKitWebDriver child process
// on a loopback port. Commands go through request, which gathers the response with collect and
// unwraps its "value" member. The session id kept by start_session becomes part of later paths, so
// navigation, clicks and scripts need an open session. A failed transfer leaves the status at 0,
// so ok() is false for transport and driver errors alike.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

// The port is chosen before the child starts because it goes both on the command line and into
// each URL. The constructor then polls /status for up to 10 seconds, so a constructed object has a
// driver that has answered.
WebDriver::WebDriver(const Environment& env, const std::filesystem::path& output_dir) {
    port_ = free_port();
    driver_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"WebKitWebDriver", "--port=" + std::to_string(port_),
                                 "--host=127.0.0.1"},
        env, output_dir);
    const bool up = wait_until([&] { return request("GET", "/status", nullptr).ok(); },
                               std::chrono::seconds(10));
    if (!up) throw std::runtime_error("WebKitWebDriver did not start: " + driver_->stderr_text());
}

WebDriver::~WebDriver() {
    // The session is closed while the driver still runs, since ending it takes an HTTP request to
    // that driver.
    if (has_session()) end_session();
    driver_->terminate();
}

WebDriverReply WebDriver::request(const char* method, const std::string& path,
                                  const nlohmann::json* body, std::chrono::seconds timeout) {
    WebDriverReply reply;
    CURL* curl = curl_easy_init();
    std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
    std::string response;
    // curl keeps only a pointer to POSTFIELDS data, so this string has to outlive
    // curl_easy_perform.
    std::string payload = body ? body->dump() : std::string();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // This replaces only the method word; whether a body is sent depends on POSTFIELDS below.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Bypasses any proxy set in the environment, which could not reach this machine's loopback
    // port.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.http_status);
        // With exceptions off, malformed JSON gives a discarded value; the reply then keeps its
        // HTTP status and a null value.
        auto parsed = nlohmann::json::parse(response, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object() && parsed.contains("value"))
            reply.value = parsed["value"];
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

WebDriverReply WebDriver::start_session(const std::string& binary,
                                        const std::vector<std::string>& args,
                                        std::chrono::seconds timeout) {
    nlohmann::json body;
    body["capabilities"]["alwaysMatch"]["webkitgtk:browserOptions"] = {{"binary", binary},
                                                                       {"args", args}};
    auto reply = request("POST", "/session", &body, timeout);
    // Only a 200 reply stores an id, so after a failed first start has_session() stays false and
    // the destructor sends no DELETE.
    if (reply.ok()) session_ = reply.value["sessionId"].get<std::string>();
    return reply;
}

void WebDriver::end_session() {
    request("DELETE", "/session/" + session_, nullptr);
    // Cleared whatever the driver answered, so the destructor does not end the same session again.
    session_.clear();
}

WebDriverReply WebDriver::navigate(const std::string& url) {
    nlohmann::json body = {{"url", url}};
    return request("POST", "/session/" + session_ + "/url", &body);
}

WebDriverReply WebDriver::current_url() {
    return request("GET", "/session/" + session_ + "/url", nullptr);
}

WebDriverReply WebDriver::click(const std::string& css_selector) {
    nlohmann::json find = {{"using", "css selector"}, {"value", css_selector}};
    const auto found = request("POST", "/session/" + session_ + "/element", &find);
    // A failed search is returned as it is, so the caller sees the driver's own error, such as a
    // selector that matched nothing.
    if (!found.ok() || !found.value.is_object() || found.value.empty()) return found;
    // The element reference is the value of the one member W3C names with a fixed key.
    const std::string element = found.value.begin().value().get<std::string>();
    // The click command takes no parameters but still expects a JSON object as its body; a default
    // json value would be sent as null.
    nlohmann::json none = nlohmann::json::object();
    return request("POST", "/session/" + session_ + "/element/" + element + "/click", &none);
}

WebDriverReply WebDriver::title() {
    return request("GET", "/session/" + session_ + "/title", nullptr);
}

WebDriverReply WebDriver::execute(const std::string& script, const nlohmann::json& args) {
    nlohmann::json body = {{"script", script}, {"args", args}};
    return request("POST", "/session/" + session_ + "/execute/sync", &body);
}

WebDriverReply WebDriver::execute_async(const std::string& script, const nlohmann::json& args) {
    nlohmann::json body = {{"script", script}, {"args", args}};
    return request("POST", "/session/" + session_ + "/execute/async", &body);
}

WebDriverReply WebDriver::set_script_timeout(std::chrono::milliseconds timeout) {
    // The protocol counts in milliseconds, so a timeout of 2 seconds is sent as 2000.
    nlohmann::json body = {{"script", timeout.count()}};
    return request("POST", "/session/" + session_ + "/timeouts", &body);
}

bool WebDriver::wait_for_script(const std::string& script, std::chrono::milliseconds timeout) {
    return wait_until(
        [&] {
            auto reply = execute(script);
            // The type check comes before get<bool>(), which throws on other types. Truthy results
            // such as 1 or "yes" therefore count as not ready, and so does an error reply, for
            // instance while a page is loading.
            return reply.ok() && reply.value.is_boolean() && reply.value.get<bool>();
        },
        timeout);
}

}  // namespace orm::test
