// The check command from a local page of the real program, against a loopback HTTPS update
// endpoint whose certificate comes from a test CA named by SSL_CERT_FILE.

#include <gtest/gtest.h>

#include "tests/support/app_runner.hpp"
#include "tests/support/connect_proxy.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/page_session.hpp"

namespace orm::test {
namespace {

// Starts the built program, opens a local page in it and calls the updater's check command from
// there, as a page would. A test calls start(), stages an answer on the HTTPS endpoint and
// compares the JSON that reaches the page, which holds either "ok" or "err"; some also inspect the
// request that the endpoint or a CONNECT proxy received. The fixture owns the test CA, the servers
// and the page session. The start-up test at the end uses none of these: it runs another program
// and looks at its exit status and stderr.
const std::string program = built_program("tests/updater/ormentaplan-desktop-updater-e2e");
// The last two segments are the target and the running version. With the target "custom" the
// program asks for /api/v1/desktop-update/custom/0.1.0 instead.
const std::string check_path = "/api/v1/desktop-update/linux/0.1.0";
// The "v" has to be gone from the reported version, and "extra" has to survive in rawJson. Notes
// and publication date are left out, so body and date come back as null.
const std::string release_020 =
    R"({"version":"v0.2.0","extra":{"kept":true},"platforms":{"linux-x86_64":{"url":"https://d.example/app","signature":"sig"}}})";

class UpdaterPage : public ::testing::Test {
  protected:
    UpdaterPage()
        : ca(user.root.path() / "ca"),
          site(ORMENTAPLAN_UPDATER_E2E_SITE_PORT),
          endpoint(ca, ORMENTAPLAN_UPDATER_E2E_PORT) {
        site.route_page("/", "<!doctype html><title>Hosted</title>");
    }

    // Call this first in a test, since check() uses the session made here. The CA file is set
    // after `extra` is taken over, so a caller cannot replace it by accident. The function returns
    // void because the ASSERT macros need that.
    void start(Environment extra = {}) {
        extra["SSL_CERT_FILE"] = ca.ca_file.string();
        session = std::make_unique<PageSession>(user, program, extra);
        ASSERT_TRUE(session->started()) << session->start_error();
        ASSERT_TRUE(session->open("shell://localhost/blank"));
    }

    nlohmann::json check(const nlohmann::json& payload = nlohmann::json::object()) {
        return session->invoke("plugin:updater|check", payload);
    }

    // The order of these members matters: ca is built inside the user's home, and endpoint is
    // built from ca.
    UserHome user;
    TestCa ca;
    HttpServer site;
    HttpsServer endpoint;
    // Declared last so that it is destroyed first, while the servers and the home directory still
    // exist.
    std::unique_ptr<PageSession> session;
};

TEST_F(UpdaterPage, ChecksFromALocalPageAndHoldsTheHandle) {
    start();
    endpoint.stage(check_path, StagedResponse::json(release_020));
    const auto answer = check();
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const auto& metadata = answer["ok"];
    ASSERT_TRUE(metadata["rid"].is_number_unsigned()) << metadata.dump();
    // The rid is copied from the answer because its value is not fixed; all the other fields are
    // compared exactly, and an additional field would fail too.
    EXPECT_EQ(metadata, nlohmann::json({{"rid", metadata["rid"]},
                                        {"currentVersion", "0.1.0"},
                                        {"version", "0.2.0"},
                                        {"date", nullptr},
                                        {"body", nullptr},
                                        {"rawJson", nlohmann::json::parse(release_020)}}));

    const auto requests = endpoint.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, check_path);
    EXPECT_EQ(requests[0].http_version, "HTTP/1.1");
    EXPECT_EQ(requests[0].header("user-agent"), "shell-plugin-updater/2.10.1");
    EXPECT_EQ(requests[0].header("accept"), "application/json");

    // The handle lives in the page's resource table until the page closes it.
    const auto rid = metadata["rid"].get<std::uint32_t>();
    EXPECT_EQ(session->invoke("plugin:resources|close", {{"rid", rid}}),
              nlohmann::json({{"ok", nullptr}}));
    // The second close of the same id must fail, which shows that the first one really removed the
    // handle.
    EXPECT_EQ(session->invoke("plugin:resources|close", {{"rid", rid}}),
              nlohmann::json({{"err", "The resource id " + std::to_string(rid) + " is invalid."}}));
}

TEST_F(UpdaterPage, AppliesEachArgument) {
    start();
    endpoint.stage(check_path, StagedResponse::json(release_020));
    const auto with_accept =
        check({{"headers",
                nlohmann::json::array({nlohmann::json::array({"Accept", "application/x-page"})})}});
    ASSERT_TRUE(with_accept.contains("ok")) << with_accept.dump();
    // The page's value takes the place of the default application/json seen in the previous test.
    EXPECT_EQ(endpoint.requests().back().header("accept"), "application/x-page");

    endpoint.stage(
        check_path,
        StagedResponse::json(
            R"({"version":"0.0.9","platforms":{"linux-x86_64":{"url":"https://d.example/a","signature":"s"}}})"));
    // 0.0.9 is older than the running 0.1.0, so the check reports no update; the same answer
    // counts as one once downgrades are allowed.
    EXPECT_EQ(check({{"allowDowngrades", false}}), nlohmann::json({{"ok", nullptr}}));
    const auto downgrade = check({{"allowDowngrades", true}});
    ASSERT_TRUE(downgrade.contains("ok")) << downgrade.dump();
    EXPECT_EQ(downgrade["ok"]["version"], "0.0.9");

    endpoint.stage(
        "/api/v1/desktop-update/custom/0.1.0",
        StagedResponse::json(
            R"({"version":"0.3.0","notes":"n","pub_date":"2024-01-02T03:04:05.500+00:00","platforms":{"custom":{"url":"https://d.example/c","signature":"c"}}})"));
    // The target selects both the request path and the entry looked up under "platforms", so the
    // staged answer has to name "custom" in both places.
    const auto custom = check({{"target", "custom"}});
    ASSERT_TRUE(custom.contains("ok")) << custom.dump();
    // The date is rewritten and not passed through: .500 loses its trailing zeros, and the offset
    // +00:00 becomes Z.
    EXPECT_EQ(custom["ok"]["date"], "2024-01-02T03:04:05.5Z");
    EXPECT_EQ(custom["ok"]["body"], "n");

    ConnectProxy proxy;
    // Status 204 means that there is no update, so the page gets null and no error.
    endpoint.stage(check_path, {204, {}, {}});
    EXPECT_EQ(check({{"proxy", proxy.url()}, {"timeout", 30000}}),
              nlohmann::json({{"ok", nullptr}}));
    ASSERT_EQ(proxy.request_lines().size(), 1u);
    // A CONNECT line to the endpoint's own address shows that the TLS connection was tunnelled
    // through the proxy and not made directly.
    EXPECT_EQ(proxy.request_lines()[0],
              "CONNECT 127.0.0.1:" + std::to_string(endpoint.port()) + " HTTP/1.1");

    // A space is not allowed in an HTTP header name, so the argument itself is refused.
    EXPECT_EQ(
        check({{"headers", nlohmann::json::array({nlohmann::json::array({"bad name", "v"})})}}),
        nlohmann::json({{"err", "invalid HTTP header name"}}));
    EXPECT_EQ(check({{"proxy", "not a url"}}).contains("err"), true);
    const auto wrong_type = check({{"timeout", "soon"}});
    ASSERT_TRUE(wrong_type.contains("err")) << wrong_type.dump();
    EXPECT_TRUE(wrong_type["err"].get<std::string>().starts_with("invalid args `timeout`"))
        << wrong_type.dump();
}

TEST_F(UpdaterPage, ReportsEndpointFailuresToThePage) {
    start();
    endpoint.stage(check_path, {200, {{"Content-Type", "text/html"}}, "<html>"});
    const std::string url = endpoint.origin() + check_path;
    // Status 200 with a body that is no JSON is reported as a decoding error that names the full
    // URL, unlike the 404 below.
    EXPECT_EQ(check(),
              nlohmann::json({{"err", "error decoding response body for url (" + url + ")"}}));
    endpoint.stage(check_path, {404, {}, {}});
    EXPECT_EQ(check(),
              nlohmann::json({{"err", "Could not fetch a valid release JSON from the remote"}}));
    endpoint.stage(
        check_path,
        StagedResponse::json(
            R"({"version":"0.0.1","platforms":{"other":{"url":"https://d.example/a","signature":"s"}}})"));
    // Version 0.0.1 is older than the running one, yet an error is expected and not null: a
    // missing platform is reported even when there would be nothing to install. The message lists
    // the names in the order they are tried.
    EXPECT_EQ(check(),
              nlohmann::json({{"err",
                               "None of the fallback platforms `[\"linux-x86_64-appimage\", "
                               "\"linux-x86_64\"]` were found in the response `platforms` "
                               "object"}}));
    EXPECT_EQ(session->invoke("plugin:updater|nope").contains("err"), true);
}

TEST_F(UpdaterPage, TakesTheProxyFromTheEnvironment) {
    ConnectProxy proxy;
    // The two variables disagree on purpose. The lower-case one points to port 1, where no proxy
    // of this test listens, so the check succeeds through `proxy` if the upper-case name wins.
    start({{"HTTPS_PROXY", proxy.url()}, {"https_proxy", "http://127.0.0.1:1"}});
    endpoint.stage(check_path, {204, {}, {}});
    EXPECT_EQ(check(), nlohmann::json({{"ok", nullptr}}));
    ASSERT_EQ(proxy.request_lines().size(), 1u);
    EXPECT_EQ(proxy.request_lines()[0],
              "CONNECT 127.0.0.1:" + std::to_string(endpoint.port()) + " HTTP/1.1");
}

}  // namespace
}  // namespace orm::test

namespace orm::test {
namespace {

TEST(UpdaterStartUp, AnInsecureEndpointEndsStartUpWithStatus101) {
    using namespace std::chrono_literals;
    UserHome user;
    auto app =
        start_program(user, built_program("tests/updater/ormentaplan-desktop-insecure-updater"));
    const auto status = app->wait(60s);
    // Fatal, because the status is dereferenced next and is empty if the program has not ended
    // within the 60 seconds.
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 101);
    // Compares the whole of stderr, final newline included, so any further line of output fails
    // the test.
    EXPECT_EQ(app->stderr_text(),
              "error running Ormentaplan desktop app: failed to initialize plugin `updater`: Error "
              "deserializing 'plugins.updater' within your Shell configuration: The configured "
              "updater endpoint must use a secure protocol like `https`.\n");
}

}  // namespace
}  // namespace orm::test
