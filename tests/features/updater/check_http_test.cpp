// SPDX-License-Identifier: Apache-2.0
// The update check over libcurl against a loopback HTTPS server whose certificate comes from a
// test CA: the request as the server sees it, and the outcome of each endpoint.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "features/updater/core/update_check.hpp"
#include "features/updater/curl_http_client.hpp"
#include "tests/support/connect_proxy.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/raw_tls_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::updater {
namespace {

using test::StagedResponse;

// What the default template of endpoint() expands to: check() runs as target linux at version
// 0.1.0, so {{target}} becomes linux and {{current_version}} becomes 0.1.0. Tests stage their
// answer under this path.
const std::string check_path = "/api/v1/desktop-update/linux/0.1.0";
// The leading v in v0.2.0 is deliberate: the tests expect the version to come back as 0.2.0, while
// the raw JSON keeps the text as sent.
const std::string release_020 =
    R"({"version":"v0.2.0","platforms":{"linux-x86_64":{"url":"https://d.example/app","signature":"sig"}}})";

// Pastes the version into the JSON without escaping, so it must not contain quotes or backslashes.
std::string release(const std::string& version) {
    return R"({"version":")" + version +
           R"(","platforms":{"linux-x86_64":{"url":"https://d.example/app","signature":"sig"}}})";
}

// A loopback port with nothing listening on it.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialising leaves sin_port at 0, which makes bind pick a free port. getsockname then
    // reads the choice back, and closing the socket leaves connections to that port refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Goes in as the buffer size for getsockname and comes back as the size of the address
    // written.
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The kernel stores the port in network byte order, so it has to be converted before it goes
    // into a URL.
    return ntohs(address.sin_port);
}

class UpdateCheck : public ::testing::Test {
  protected:
    // Members are built in declaration order, whatever this list says: the CA needs the folder,
    // and the server needs the CA for its certificate.
    UpdateCheck() : ca(folder / "ca"), server(ca) {
        // An empty directory as ca_dir contributes no certificates, which leaves ca_file as the
        // one source of trust the network settings name. RefusesACertificateOutsideTheTrustStore
        // depends on this when it swaps ca_file.
        std::filesystem::create_directories(folder / "no-certs");
        network.ca_file = ca.ca_file.string();
        network.ca_dir = (folder / "no-certs").string();
    }

    // Placeholders are left as they are, since run_check fills them in. A path without
    // placeholders, such as /good, is requested unchanged, so endpoint() also gives the URL
    // expected in error messages.
    std::string endpoint(const std::string& path_template =
                             "/api/v1/desktop-update/{{target}}/"
                             "{{current_version}}") const {
        return server.origin() + path_template;
    }

    // The result has three layers: an error, an empty optional when there is no update, or the
    // pending update. The network settings are read at the time of the call, so a test may change
    // them between two checks.
    UpdaterResult<std::optional<std::shared_ptr<PendingUpdate>>> check(
        const std::vector<std::string>& endpoints, const CheckOptions& options = {}) {
        UpdaterSettings settings;
        // The parse result is dereferenced unchecked, so each endpoint text must be a valid URL;
        // templates with braces are accepted too.
        for (const auto& text : endpoints) settings.endpoints.push_back(*Url::parse(text));
        // With no explicit target, this program looks for linux-x86_64-appimage first and then
        // linux-x86_64, the two keys listed in the error that DecidesOnVersionAndPlatform expects.
        const RunningProgram program{*Version::parse("0.1.0"), "linux", "x86_64",
                                     BundleKind::AppImage, "/installed"};
        return run_check(settings, program, options, network, client);
    }

    // Success gives "no error" whether or not an update was found, so a test that expects a
    // failure prints a readable mismatch.
    std::string error_of(const std::vector<std::string>& endpoints,
                         const CheckOptions& options = {}) {
        auto outcome = check(endpoints, options);
        return outcome ? "no error" : outcome.error().message();
    }

    // The order of the first three members matters: each is constructed from the one before, and
    // destruction runs in reverse, so the server goes before the CA and the folder.
    test::TempDir folder;
    test::TestCa ca;
    test::HttpServer server;
    NetworkEnvironment network;
    CurlHttpClient client;
};

TEST_F(UpdateCheck, SendsTheFixedClientSettings) {
    server.stage(check_path, {204, {}, {}});
    auto outcome = check({endpoint()});
    ASSERT_TRUE(outcome) << outcome.error().message();
    // A 204 is a successful check with no update: the result holds a value, and the optional
    // inside is empty.
    EXPECT_FALSE(*outcome);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, check_path);
    EXPECT_EQ(request.http_version, "HTTP/1.1");
    EXPECT_EQ(request.header("User-Agent"), "shell-plugin-updater/2.10.1");
    EXPECT_EQ(request.header("Accept"), "application/json");
    // Counting catches a default that is sent twice, which reading one value by name could miss.
    EXPECT_EQ(request.count("Accept"), 1u);
    EXPECT_FALSE(request.header("Accept-Encoding"));
}

TEST_F(UpdateCheck, CallerHeadersWinOverDefaults) {
    server.stage(check_path, {204, {}, {}});
    CheckOptions options;
    // The empty value is a case of its own: libcurl takes "Name:" with nothing after it as an
    // order to drop the header, and needs a different form to send it blank.
    options.headers = {{"Accept", "application/x-custom"}, {"User-Agent", "page"}, {"X-Empty", ""}};
    ASSERT_TRUE(check({endpoint()}, options));
    const auto request = server.requests().at(0);
    // Lower-case names find headers set in mixed case, so lookups on the recorded request ignore
    // case.
    EXPECT_EQ(request.header("accept"), "application/x-custom");
    EXPECT_EQ(request.count("accept"), 1u);
    EXPECT_EQ(request.header("user-agent"), "page");
    EXPECT_EQ(request.header("x-empty"), "");
}

// Endpoints are tried in order. A refused connection, a 404 or a manifest without a signature
// passes to the next one, while a 204 or a 200 that is not JSON ends the check. A 404 records no
// error of its own: after a refused connection the earlier send error is reported, and two 404s
// give the generic message.
TEST_F(UpdateCheck, DecidesPerEndpointOutcome) {
    const std::string refused = "https://127.0.0.1:" + std::to_string(closed_port()) + "/r";
    server.stage("/204", {204, {}, {}});
    server.stage("/missing", {404, {}, "gone"});
    server.stage("/html", {200, {{"Content-Type", "text/html"}}, "<html>"});
    server.stage("/no-signature",
                 StagedResponse::json(R"({"version":"0.2.0","url":"https://d.example/a"})"));
    server.stage("/good", StagedResponse::json(release_020));
    // Same body as /good, so the extra headers X-0 to X-999 alone turn this answer into a send
    // error.
    StagedResponse flood = StagedResponse::json(release_020);
    for (int i = 0; i < 1000; ++i) flood.headers.emplace_back("X-" + std::to_string(i), "v");
    server.stage("/flood", flood);
    struct Case {
        std::vector<std::string> endpoints;
        std::string expected;  // "null", a version, or the error message
    } cases[] = {
        {{refused, endpoint("/204")}, "null"},
        {{refused, endpoint("/missing")}, "error sending request for url (" + refused + ")"},
        {{endpoint("/missing"), endpoint("/missing")},
         "Could not fetch a valid release JSON from the remote"},
        {{endpoint("/html"), endpoint("/good")},
         "error decoding response body for url (" + endpoint("/html") + ")"},
        {{endpoint("/no-signature")}, "the `signature` field was not set on the updater response"},
        {{endpoint("/no-signature"), endpoint("/good")}, "0.2.0"},
        {{refused, endpoint("/good")}, "0.2.0"},
        {{endpoint("/good"), refused}, "0.2.0"},
        {{endpoint("/flood")}, "error sending request for url (" + endpoint("/flood") + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        server.clear_requests();
        auto outcome = check(c.endpoints);
        // The order of the tests matters: the optional may be read only once the result is known
        // to hold a value, and the handle only once the optional is filled.
        const std::string got = !outcome    ? outcome.error().message()
                                : !*outcome ? "null"
                                            : (**outcome)->version;
        EXPECT_EQ(got, c.expected);
    }
    // A non-JSON 200 ends the check: the second endpoint is never asked.
    server.clear_requests();
    static_cast<void>(check({endpoint("/html"), endpoint("/good")}));
    EXPECT_EQ(server.requests().size(), 1u);
}

// An equal version is no update even when downgrades are allowed, and 0.0.9 is offered only with
// them. Build metadata counts as newer here, 0.1.0+2 over 0.1.0, although semantic versioning
// gives it no precedence. The last manifest is older than the program yet yields the platform
// error, not "null", so the platform is looked up before the version decides.
TEST_F(UpdateCheck, DecidesOnVersionAndPlatform) {
    struct Case {
        std::string manifest;
        bool allow_downgrades;
        std::string expected;
    } cases[] = {
        {release("0.1.0"), false, "null"},
        {release("0.1.0"), true, "null"},
        {release("0.0.9"), false, "null"},
        {release("0.0.9"), true, "0.0.9"},
        {release("0.1.0+2"), false, "0.1.0+2"},
        {R"({"version":"0.0.1","platforms":{"darwin-aarch64":{"url":"https://d.example/a","signature":"s"}}})",
         false,
         "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were "
         "found "
         "in the response `platforms` object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        // Staging the same path again replaces the previous answer, so each case sees its own
        // manifest.
        server.stage(check_path, StagedResponse::json(c.manifest));
        CheckOptions options;
        options.allow_downgrades = c.allow_downgrades;
        auto outcome = check({endpoint()}, options);
        const std::string got = !outcome    ? outcome.error().message()
                                : !*outcome ? "null"
                                            : (**outcome)->version;
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(UpdateCheck, BuildsTheHandleFromTheSelectedEntry) {
    server.stage(check_path, StagedResponse::json(release_020));
    CheckOptions options;
    options.headers = {{"X-Token", "t"}};
    auto outcome = check({endpoint()}, options);
    ASSERT_TRUE(outcome && *outcome);
    // The three stars peel off the result, the optional and the shared pointer; the assertion
    // above makes that valid.
    const auto& update = ***outcome;
    EXPECT_EQ(update.current_version, "0.1.0");
    EXPECT_EQ(update.version, "0.2.0");
    // The manifest has neither a date nor notes, and the handle leaves both unset instead of
    // failing.
    EXPECT_FALSE(update.date);
    EXPECT_FALSE(update.body);
    EXPECT_EQ(update.download_url.href(), "https://d.example/app");
    EXPECT_EQ(update.signature, "sig");
    // The plain target name, not the linux-x86_64 key under which the entry was found.
    EXPECT_EQ(update.target, "linux");
    EXPECT_EQ(update.installed_path, "/installed");
    ASSERT_EQ(update.headers.size(), 1u);  // without the automatic Accept
    EXPECT_EQ(update.raw_json, json::Value::parse(release_020));
}

// An explicit target replaces linux in the request path and is also the only platform key tried.
TEST_F(UpdateCheck, AnExplicitTargetNamesPathAndPlatformKey) {
    server.stage(
        "/api/v1/desktop-update/custom/0.1.0",
        StagedResponse::json(
            R"({"version":"1.0.0","platforms":{"custom":{"url":"https://d.example/c","signature":"c"}}})"));
    CheckOptions options;
    options.target = "custom";
    auto outcome = check({endpoint()}, options);
    ASSERT_TRUE(outcome && *outcome) << (outcome ? "null" : outcome.error().message());
    EXPECT_EQ((**outcome)->signature, "c");

    // This manifest has a linux-x86_64 entry that the default lookup would accept, so the error
    // shows there is no fallback once a target is given.
    server.stage("/api/v1/desktop-update/custom/0.1.0", StagedResponse::json(release_020));
    EXPECT_EQ(error_of({endpoint()}, options),
              "the platform `custom` was not found in the response `platforms` object");
}

TEST_F(UpdateCheck, FollowsTenRedirectsButNotEleven) {
    // Hops 0 to 10 each redirect to the next and hop 11 answers. Starting at /hop/0 takes 11
    // redirects and fails, while /hop/1 takes 10 and succeeds. The error names /hop/11, the
    // address that was not followed.
    for (int i = 0; i < 11; ++i) {
        server.stage("/hop/" + std::to_string(i),
                     StagedResponse::redirect("/hop/" + std::to_string(i + 1)));
    }
    server.stage("/hop/11", StagedResponse::json(release_020));
    server.stage("/hop/10b", StagedResponse::json(release_020));
    EXPECT_EQ(error_of({endpoint("/hop/0")}),
              "error following redirect for url (" + endpoint("/hop/11") + ")");
    auto outcome = check({endpoint("/hop/1")});
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_TRUE(*outcome);
}

TEST_F(UpdateCheck, RedirectsStayOnHttps) {
    // Built without a CA, so it serves plain HTTP. It holds a good release, so following the
    // redirect would show up as "no error".
    test::HttpServer plain;
    plain.stage(check_path, StagedResponse::json(release_020));
    server.stage("/to-plain", StagedResponse::redirect(plain.origin() + check_path));
    // A redirect that gives only a path resolves against the current origin and so stays on HTTPS.
    server.stage("/to-secure", StagedResponse::redirect(check_path));
    server.stage(check_path, StagedResponse::json(release_020));
    EXPECT_EQ(error_of({endpoint("/to-plain")}),
              "error following redirect for url (" + plain.origin() + check_path + ")");
    // The refusal comes before any request is sent, not after reading the answer.
    EXPECT_TRUE(plain.requests().empty());
    // Like any failed request, it leaves the next endpoint its chance.
    auto outcome = check({endpoint("/to-plain"), endpoint("/to-secure")});
    ASSERT_TRUE(outcome && *outcome) << (outcome ? "null" : outcome.error().message());
    EXPECT_EQ((**outcome)->version, "0.2.0");
    EXPECT_TRUE(plain.requests().empty());
}

// A 2xx whose body breaks off, even before its first byte, ends the check with the body error.
TEST_F(UpdateCheck, ABodyCutOffEndsTheCheck) {
    // Each response finishes its headers and then delivers less than it announced: 0 or 10 of 100
    // bytes, or a chunked body without its closing chunk. The 200 is therefore already known when
    // the body fails.
    const struct {
        const char* name;
        std::string response;
    } cases[] = {
        {"before the first byte", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"},
        {"after some bytes", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"version\""},
        {"chunked, before the first chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
    };
    // The second endpoint would succeed, so moving on to it would give "no error" instead of the
    // body error.
    server.stage(check_path, StagedResponse::json(release_020));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Uses the fixture's CA, so the handshake succeeds and the failure can only come from the
        // body. The handler captures c by reference, which holds because the server lives within
        // one iteration.
        test::RawTlsServer cut(
            ca, [&](test::RawConnection& connection) { connection.write(c.response); });
        const std::string first = cut.origin() + check_path;
        EXPECT_EQ(error_of({cut.origin() + "/api/v1/desktop-update/{{target}}/{{current_version}}",
                            endpoint()}),
                  "request or response body error for url (" + first + ")");
    }
}

TEST_F(UpdateCheck, RefusesACertificateOutsideTheTrustStore) {
    server.stage(check_path, StagedResponse::json(release_020));
    test::TempDir other;
    test::TestCa stranger(other.path());
    // The server keeps its certificate from the fixture's CA; only the trusted file changes, to a
    // CA that did not sign it.
    network.ca_file = stranger.ca_file.string();
    EXPECT_EQ(error_of({endpoint()}),
              "error sending request for url (" + endpoint(check_path) + ")");
    // A CA file that does not exist must fail the request too, not lead to a connection without
    // verification.
    network.ca_file = (folder / "absent.pem").string();
    EXPECT_EQ(error_of({endpoint()}),
              "error sending request for url (" + endpoint(check_path) + ")");
}

TEST_F(UpdateCheck, UsesTheExplicitOrEnvironmentProxy) {
    server.stage(check_path, {204, {}, {}});
    // HTTPS goes through the proxy as a tunnel, so the proxy sees only this CONNECT line with host
    // and port, never the path.
    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1";
    {
        // Each block starts its own proxy, so the recorded lines begin empty and a count of 1
        // belongs to that block.
        test::ConnectProxy proxy;
        CheckOptions options;
        options.proxy = proxy.url();
        network.no_proxy = "127.0.0.1";  // an explicit proxy carries everything regardless
        ASSERT_TRUE(check({endpoint()}, options));
        ASSERT_EQ(proxy.request_lines().size(), 1u);
        EXPECT_EQ(proxy.request_lines()[0], tunnel);
    }
    {
        test::ConnectProxy proxy;
        // Left set, the exclusion from the block above would bypass the environment proxy.
        network.no_proxy.reset();
        network.https_proxy = proxy.url();
        // A decoy: an HTTPS endpoint must use https_proxy, and the recorded tunnel shows that it
        // did.
        network.http_proxy = "http://127.0.0.1:1";
        ASSERT_TRUE(check({endpoint()}));
        ASSERT_EQ(proxy.request_lines().size(), 1u);
        EXPECT_EQ(proxy.request_lines()[0], tunnel);

        // The list is comma-separated and the server's host is its second entry. The count stays
        // at 1 from the check before, so this one connected directly.
        network.no_proxy = "localhost,127.0.0.1";
        ASSERT_TRUE(check({endpoint()}));
        EXPECT_EQ(proxy.request_lines().size(), 1u);
    }
    {
        test::ConnectProxy proxy;
        // Assigning the whole struct drops the proxy settings of the block above, which is why the
        // CA paths have to be given again.
        network = NetworkEnvironment{
            ca.ca_file.string(), (folder / "no-certs").string(), {}, {}, proxy.url(), {}};
        ASSERT_TRUE(check({endpoint()}));
        EXPECT_EQ(proxy.request_lines().size(), 1u);
    }
}

// A proxy scheme that cannot be used is a setup error, not a failed request: the second endpoint
// is not tried, and the message carries no URL. Had the proxy been ignored, the staged 204 would
// have given "no error".
TEST_F(UpdateCheck, AnUnusableProxyEndsTheCheckAtOnce) {
    server.stage(check_path, {204, {}, {}});
    CheckOptions options;
    options.proxy = "ftp://127.0.0.1:21/";
    EXPECT_EQ(error_of({endpoint(), endpoint()}, options), "builder error");
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace orm::updater
