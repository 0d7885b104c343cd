// SPDX-License-Identifier: Apache-2.0
// The real program when its hosted site cannot be reached or does not answer: its own offline
// page in the site's place, and the site back by itself, on a click, and never over the server's
// own answers; its own page for a refused certificate; its colour before the first page.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/webview/core/offline_page.hpp"
#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/page_session.hpp"
#include "tests/support/test_ca.hpp"
#include "tests/support/x11.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");
constexpr const char* first_retry_variable = "ORMENTAPLAN_TEST_FIRST_RETRY_MS";
constexpr const char* commit_limit_variable = "ORMENTAPLAN_TEST_COMMIT_LIMIT_MS";
const std::string hosted_page = "<!doctype html><title>Hosted</title><h1>Hosted test page</h1>";

// A loopback server that takes every connection and reads its request, but answers only once it
// is told to: until then a client waits on it as on a hung server.
class SilentServer {
  public:
    // HoldPosts answers GET requests with a form and holds the form's submissions; Drop closes
    // the connection without a word; Truncate sends the first part of a page and closes.
    enum class Mode { Silent, Answer, SlowBody, HoldPosts, Drop, Truncate };

    explicit SilentServer(int port, Mode mode = Mode::Silent) : mode_(mode) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 16) != 0) {
            close(listener_);
            throw std::runtime_error("cannot listen on port " + std::to_string(port));
        }
        thread_ = std::thread([this] { accept_loop(); });
    }
    ~SilentServer() {
        stop_ = true;
        thread_.join();
        for (auto& worker : workers_) worker.join();
        for (int fd : held_) close(fd);
        close(listener_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // Connections accepted from now on get this treatment; held ones stay silent.
    void set_mode(Mode mode) { mode_ = mode; }
    int requests() const { return requests_; }

    // Answers the connections held so far with a page showing `text`.
    void answer_held(const std::string& text) {
        std::lock_guard lock(mutex_);
        for (int fd : held_) {
            answer(fd, "<!doctype html><title>Hosted</title><p>" + text + "</p>");
            close(fd);
        }
        held_.clear();
    }

    static inline const std::string form_page =
        "<!doctype html><title>Hosted</title><form method=post action=/submit>"
        "<input name=note value=kept></form>";

    // What SlowBody sends at once (well past what a content sniffer looks at) and after the pause.
    static inline const std::string slow_head =
        "<!doctype html><title>Hosted</title><h1>Slow page</h1><!--" + std::string(2048, '.') +
        "-->";
    static inline const std::string slow_tail = "<p>Rest of the page</p>";
    static constexpr auto slow_pause = 4s;

  private:
    void accept_loop() {
        while (!stop_) {
            pollfd ready{listener_, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) continue;
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const Mode mode = mode_;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, fd, mode] { serve(fd, mode); });
        }
    }

    // Reads up to the end of the request's head, or gives up when the server stops.
    std::optional<std::string> read_request(int fd) {
        std::string head;
        char buffer[4096];
        while (!stop_ && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) continue;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        if (head.find("\r\n\r\n") == std::string::npos) return std::nullopt;
        return head;
    }

    void send_all(int fd, const std::string& data) {
        for (std::size_t sent = 0; sent < data.size();) {
            const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    void answer(int fd, const std::string& body) {
        send_all(fd,
                 "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                 "Content-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        shutdown(fd, SHUT_WR);
    }

    void serve(int fd, Mode mode) {
        const auto head = read_request(fd);
        if (!head) {
            close(fd);
            return;
        }
        ++requests_;
        if (mode == Mode::Drop) {
            close(fd);
            return;
        }
        const bool post = head->starts_with("POST ");
        if (mode == Mode::Silent || (mode == Mode::HoldPosts && post)) {
            std::lock_guard lock(mutex_);
            held_.push_back(fd);
            return;
        }
        if (mode == Mode::Answer || mode == Mode::HoldPosts) {
            answer(fd, mode == Mode::Answer ? hosted_page : form_page);
        } else if (mode == Mode::Truncate) {
            send_all(fd,
                     "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                     "Content-Length: " +
                         std::to_string(slow_head.size() + slow_tail.size()) +
                         "\r\nConnection: close\r\n\r\n");
            send_all(fd, slow_head);
            std::this_thread::sleep_for(500ms);
        } else {
            send_all(fd,
                     "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                     "Content-Length: " +
                         std::to_string(slow_head.size() + slow_tail.size()) +
                         "\r\nConnection: close\r\n\r\n");
            send_all(fd, slow_head);
            const auto until = std::chrono::steady_clock::now() + slow_pause;
            while (!stop_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(20ms);
            send_all(fd, slow_tail);
            shutdown(fd, SHUT_WR);
        }
        close(fd);
    }

    int listener_ = -1;
    std::atomic<Mode> mode_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> held_;
    std::thread thread_;
};

// A script condition: the page's text contains `text`.
std::string shows(std::string_view text) {
    return "(!!document.body && document.body.innerText.includes(" +
           nlohmann::json(std::string(text)).dump() + "))";
}

std::string page_shows(std::string_view text) {
    return "return " + shows(text);
}

// A script condition: the status line of our page says `text`.
std::string status_is(std::string_view text) {
    return "(document.getElementById('status') && document.getElementById('status').textContent "
           "=== " +
           nlohmann::json(std::string(text)).dump() + ")";
}

// A script value: [busy, status line] of our page's button, or null.
constexpr std::string_view button_state =
    "(document.getElementById('retry') ? [document.getElementById('retry')"
    ".getAttribute('aria-disabled') === 'true', document.getElementById('status').textContent] "
    ": null)";

// A loopback port with nothing listening on it, for a server to take later.
int unused_port() {
    HttpServer probe;
    return probe.port();
}

class OfflineSite : public ::testing::Test {
  protected:
    void SetUp() override {
        port = unused_port();
        origin = "http://127.0.0.1:" + std::to_string(port);
        use_site_origin(origin);
    }

    void start(const std::string& first_retry_ms, const std::string& commit_limit_ms = "30000") {
        session =
            std::make_unique<PageSession>(user, program,
                                          Environment{{first_retry_variable, first_retry_ms},
                                                      {commit_limit_variable, commit_limit_ms}});
        ASSERT_TRUE(session->started()) << session->start_error();
    }

    // Starts the program on the unreachable site and waits for the offline page.
    void start_offline(const std::string& first_retry_ms,
                       const std::string& commit_limit_ms = "30000") {
        start(first_retry_ms, commit_limit_ms);
        ASSERT_TRUE(session->driver().wait_for_script(page_shows(offline_page_heading), 30s));
    }

    // The retry button's busy state and the status line of the page on show, or null.
    nlohmann::json button() {
        return session->driver().execute("return " + std::string(button_state)).value;
    }

    std::unique_ptr<HttpServer> serve_hosted_page() {
        auto server = std::make_unique<HttpServer>(port);
        server->route_page("/", hosted_page);
        return server;
    }

    int port = 0;
    std::string origin;
    UserHome user;
    std::unique_ptr<PageSession> session;
};

TEST_F(OfflineSite, ShowsItsOwnPageAtTheSitesAddressWithNoMoreRightsThanTheSite) {
    start_offline("3600000");
    auto& driver = session->driver();
    EXPECT_EQ(driver.current_url().value, origin + "/");
    EXPECT_TRUE(driver.wait_for_script(page_shows("Erneut versuchen"), 5s));
    EXPECT_TRUE(driver.wait_for_script(page_shows("Der Server hat die Verbindung abgelehnt."), 5s));
    EXPECT_TRUE(driver.wait_for_script(page_shows("Technischer Grund:"), 5s));
    EXPECT_TRUE(driver.wait_for_script(page_shows("Connection refused"), 5s));
    EXPECT_EQ(driver.execute("return location.origin").value, origin);

    // Same origin as the site, so the same answer as the site gets: no command is granted.
    const auto answer = session->invoke("plugin:app|version");
    EXPECT_EQ(answer, nlohmann::json({{"err", "Command plugin:app|version not allowed by ACL"}}))
        << answer.dump();
}

TEST_F(OfflineSite, TheSiteAppearsByItselfOnceTheServerIsUp) {
    start_offline("300");
    auto& driver = session->driver();
    // A failed attempt changes the page on show: the mark set on it stays.
    ASSERT_TRUE(driver.execute("window.attempt = 1; return true").ok());
    ASSERT_TRUE(driver.wait_for_script(
        "return window.attempt === 1 && " + status_is("Der Server hat die Verbindung abgelehnt."),
        30s));
    auto server = serve_hosted_page();
    ASSERT_TRUE(driver.wait_for_script(page_shows("Hosted test page"), 30s));
    EXPECT_EQ(driver.current_url().value, origin + "/");
    // The attempts replaced one another: the site is the one entry of the history.
    EXPECT_EQ(driver.execute("return history.length").value, 1);
}

TEST_F(OfflineSite, TheButtonTriesAgainAtOnce) {
    // The next attempt of its own is an hour away, so only the button can bring the site.
    start_offline("3600000");
    auto server = serve_hosted_page();
    auto& driver = session->driver();
    ASSERT_TRUE(driver.execute("document.querySelector('button').click(); return true").ok());
    ASSERT_TRUE(driver.wait_for_script(page_shows("Hosted test page"), 30s));
    const auto requests = server->requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const HttpRequest& r) { return r.path == "/"; }),
              1);
}

TEST_F(OfflineSite, AServerThatNeverAnswersGetsOurPageAfterTheLimitAndTheSiteComesBack) {
    SilentServer server(port);
    start("300", "1500");
    auto& driver = session->driver();
    ASSERT_TRUE(driver.wait_for_script(page_shows(offline_page_heading), 30s));
    EXPECT_TRUE(driver.wait_for_script(page_shows("Der Server antwortet nicht."), 5s));
    EXPECT_TRUE(driver.wait_for_script(page_shows("Keine Antwort innerhalb von 1500 ms"), 5s));
    EXPECT_EQ(driver.current_url().value, origin + "/");
    // Each attempt waits out the limit again and says so on the page on show.
    ASSERT_TRUE(driver.execute("window.attempt = 1; return true").ok());
    ASSERT_TRUE(driver.wait_for_script(
        "return window.attempt === 1 && " + status_is("Der Server antwortet nicht."), 30s));
    EXPECT_GE(server.requests(), 2);
    // Our own words in the small print are read as German, like the rest.
    EXPECT_EQ(driver.execute("return document.getElementById('detail').hasAttribute('lang')").value,
              false);

    server.set_mode(SilentServer::Mode::Answer);
    ASSERT_TRUE(driver.wait_for_script(page_shows("Hosted test page"), 30s));
    EXPECT_EQ(driver.current_url().value, origin + "/");
    EXPECT_EQ(driver.execute("return history.length").value, 1);
}

TEST_F(OfflineSite, AConnectionDroppedWithoutAnAnswerGetsOurPageAndTheSiteComesBack) {
    SilentServer server(port, SilentServer::Mode::Drop);
    start("300");
    auto& driver = session->driver();
    ASSERT_TRUE(driver.wait_for_script(page_shows(offline_page_heading), 30s))
        << driver.execute("return document.documentElement.outerHTML").value.dump();
    EXPECT_TRUE(
        driver.wait_for_script(page_shows("Die Verbindung zum Server wurde unterbrochen."), 5s));
    EXPECT_EQ(driver.current_url().value, origin + "/");
    // It keeps trying by itself, and the site comes back at the address the user was going to.
    ASSERT_TRUE(wait_until([&] { return server.requests() >= 3; }, 30s));
    server.set_mode(SilentServer::Mode::Answer);
    ASSERT_TRUE(driver.wait_for_script(page_shows("Hosted test page"), 30s));
    EXPECT_EQ(driver.current_url().value, origin + "/");
    EXPECT_EQ(driver.execute("return history.length").value, 1);
}

TEST_F(OfflineSite, AnAnswerCutOffAfterItsPageShowsStaysTheEngines) {
    SilentServer server(port, SilentServer::Mode::Truncate);
    start("300");
    auto& driver = session->driver();
    ASSERT_TRUE(driver.wait_for_script(page_shows("Slow page"), 30s));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(driver.execute(page_shows("Slow page")).value, true);
    EXPECT_EQ(driver.execute(page_shows(offline_page_heading)).value, false);
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(OfflineSite, ALinkFromALivePageWaitsForASlowAnswerInsteadOfGivingUp) {
    // An export that takes three times the limit before its first byte, offered as a download.
    HttpServer server(port);
    server.route_page("/",
                      "<!doctype html><title>Hosted</title><h1>Hosted test page</h1>"
                      "<a href=/export>Export</a>");
    server.route("/export", [](const HttpRequest&) {
        std::this_thread::sleep_for(3s);
        HttpResponse response;
        response.content_type = "text/csv";
        response.headers.emplace_back("Content-Disposition", "attachment; filename=export.csv");
        response.body = "a;b\n1;2\n";
        return response;
    });
    std::filesystem::create_directories(user.home() / "Downloads");
    start("300", "1000");
    auto& driver = session->driver();
    ASSERT_TRUE(driver.wait_for_script(page_shows("Hosted test page"), 30s));
    // What the user had on the page is still there once the export came.
    ASSERT_TRUE(driver
                    .execute("window.unsaved = 'draft'; document.querySelector('a').click();"
                             "return true")
                    .ok());
    const auto saved = user.home() / "Downloads" / "export.csv";
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(saved); }, 20s));
    EXPECT_EQ(driver.execute("return window.unsaved || null").value, "draft");
    EXPECT_EQ(driver.execute(page_shows(offline_page_heading)).value, false);
    std::this_thread::sleep_for(2s);
    const auto requests = server.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const HttpRequest& r) { return r.path == "/export"; }),
              1);
}

TEST_F(OfflineSite, ALoadThatCommitsInTimeIsNeverCut) {
    // The body takes longer than the limit, but its first part arrives at once.
    SilentServer server(port, SilentServer::Mode::SlowBody);
    start("300", "1000");
    auto& driver = session->driver();
    ASSERT_TRUE(driver.wait_for_script(page_shows("Slow page"), 30s));
    ASSERT_TRUE(driver.wait_for_script(page_shows("Rest of the page"), 30s));
    EXPECT_EQ(driver.execute(page_shows(offline_page_heading)).value, false);
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(OfflineSite, AFormSubmissionIsNeverCut) {
    // The server may take its time over what the user sent; stopping it would lose that.
    SilentServer server(port, SilentServer::Mode::HoldPosts);
    start("300", "1000");
    auto& driver = session->driver();
    ASSERT_TRUE(driver.wait_for_script("return !!document.forms[0]", 30s));
    ASSERT_TRUE(driver.execute("document.forms[0].submit(); return true").ok());
    ASSERT_TRUE(wait_until([&] { return server.requests() == 2; }, 10s));
    std::this_thread::sleep_for(3s);
    server.answer_held("Submission received");
    EXPECT_TRUE(driver.wait_for_script(page_shows("Submission received"), 30s));
    EXPECT_EQ(driver.execute(page_shows(offline_page_heading)).value, false);
    EXPECT_EQ(driver.current_url().value, origin + "/submit");
    EXPECT_EQ(server.requests(), 2);
}

TEST_F(OfflineSite, TheButtonShowsTheAttemptUntilItsOutcome) {
    start_offline("3600000", "2000");
    EXPECT_EQ(button(), nlohmann::json::array({false, ""}));
    auto& driver = session->driver();
    ASSERT_TRUE(driver.execute("window.attempt = 1; return true").ok());

    // An attempt that hangs keeps the button busy until the limit ends it. The driver waits for
    // navigations to end before its next command, so the page itself looks a second later.
    {
        SilentServer server(port);
        const auto busy = driver.execute_async(
            "var done = arguments[arguments.length - 1], b = document.getElementById('retry');"
            "b.click(); var at_once = " +
            std::string(button_state) + "; b.click();" +
            "setTimeout(function () { done([at_once, " + std::string(button_state) +
            "]); }, 1000);");
        ASSERT_TRUE(busy.ok()) << busy.value.dump();
        const auto state = nlohmann::json::array({true, "Verbinde …"});
        EXPECT_EQ(busy.value, nlohmann::json::array({state, state}));
        // A second click while busy starts nothing.
        EXPECT_EQ(server.requests(), 1);
        ASSERT_TRUE(
            driver.wait_for_script("return " + status_is("Der Server antwortet nicht.") + " && " +
                                       shows("Der Server antwortet nicht. Ormentaplan versucht es"),
                                   30s));
        EXPECT_EQ(button(), nlohmann::json::array({false, "Der Server antwortet nicht."}));
        EXPECT_TRUE(driver.wait_for_script(page_shows("Keine Antwort innerhalb von 2 s"), 5s))
            << driver.execute("return document.body.innerHTML").value.dump();
    }

    // An attempt that fails at once still shows as under way for a moment, on the same page.
    ASSERT_TRUE(driver.execute("document.getElementById('retry').click(); return true").ok());
    nlohmann::json first_seen;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto reply = driver.execute("return " + std::string(button_state));
            if (!reply.ok() || reply.value.is_null()) return false;
            first_seen = reply.value;
            return true;
        },
        30s));
    EXPECT_EQ(first_seen, nlohmann::json::array({true, "Verbinde …"}));
    EXPECT_TRUE(driver.wait_for_script(
        "return " + status_is("Der Server hat die Verbindung abgelehnt."), 5s));
    EXPECT_EQ(button(), nlohmann::json::array({false, "Der Server hat die Verbindung abgelehnt."}));
    EXPECT_TRUE(driver.wait_for_script(page_shows("Connection refused"), 5s));
    EXPECT_EQ(driver.execute("return document.getElementById('detail').lang").value, "en");
    EXPECT_EQ(driver.execute("return window.attempt").value, 1);
}

// The window's colour above its middle, clear of the loading sign, read from the screen once it
// is `wanted` (or at the end).
std::optional<std::uint32_t> centre_colour(X11Client& x11, int pid, std::uint32_t wanted) {
    const auto window = x11.find_window("Ormentaplan", pid, 30s);
    if (!window) return std::nullopt;
    std::optional<std::uint32_t> colour;
    wait_until(
        [&] {
            x11.raise(*window);
            const auto geometry = x11.geometry(*window);
            colour = x11.pixel(*window, geometry.width / 2, geometry.height / 4);
            return colour == wanted;
        },
        20s);
    return colour;
}

TEST(WindowColour, IsOurPagesUntilTheFirstPageAndThePagesOwnAfter) {
    UserHome user;
    X11Client x11;
    constexpr std::uint32_t loader = 0xf7f2eb, white = 0xffffff;
    {
        // The site never answers and the limit is an hour away: nothing commits.
        const int port = unused_port();
        SilentServer server(port);
        use_site_origin("http://127.0.0.1:" + std::to_string(port));
        Environment env = user.environment();
        env[commit_limit_variable] = "3600000";
        auto app = start_program(user, program, {}, env);
        const auto colour = centre_colour(x11, app->pid(), loader);
        ASSERT_TRUE(colour) << app->stderr_text();
        EXPECT_EQ(*colour, loader) << std::hex << *colour;
        EXPECT_TRUE(wait_until([&] { return server.requests() == 1; }, 10s));
    }
    {
        // Under a dark desktop, the colour is our pages' dark one.
        const int port = unused_port();
        SilentServer server(port);
        use_site_origin("http://127.0.0.1:" + std::to_string(port));
        Environment env = user.environment();
        env[commit_limit_variable] = "3600000";
        env["GSETTINGS_BACKEND"] = "keyfile";
        write_file(user.config_home() / "glib-2.0/settings/keyfile",
                   "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n");
        auto app = start_program(user, program, {}, env);
        constexpr std::uint32_t dark = 0x1c1712;
        const auto colour = centre_colour(x11, app->pid(), dark);
        ASSERT_TRUE(colour) << app->stderr_text();
        EXPECT_EQ(*colour, dark) << std::hex << *colour;
    }
    {
        // A page without a background of its own is white, as anywhere else.
        auto server = serve_site();
        server->route_page("/", hosted_page);
        auto app = start_program(user, program);
        ASSERT_TRUE(server->wait_for("/", 30s));
        const auto colour = centre_colour(x11, app->pid(), white);
        ASSERT_TRUE(colour) << app->stderr_text();
        EXPECT_EQ(*colour, white) << std::hex << *colour;
    }
}

// On a machine without fonts, our page's text still shows.
TEST(OfflinePageText, ShowsOnAMachineWithoutFonts) {
    UserHome user;
    X11Client x11;
    use_site_origin("http://127.0.0.1:" + std::to_string(unused_port()));
    Environment env = user.environment();
    env[first_retry_variable] = "3600000";
    std::vector<std::string> argv{"bwrap", "--dev-bind", "/", "/"};
    for (const char* fonts : {"/usr/share/fonts", "/usr/local/share/fonts", "/etc/fonts"}) {
        if (std::filesystem::exists(fonts)) argv.insert(argv.end(), {"--tmpfs", fonts});
    }
    argv.push_back(program);
    ChildProcess app(argv, env, user.logs());
    const auto window = x11.find_window("Ormentaplan", app.pid(), 30s);
    ASSERT_TRUE(window) << app.stderr_text();
    x11.raise(*window);
    // Letters are dark on the page's light background, and nothing else in the middle is.
    const auto dark_pixels = [&] {
        int dark = 0;
        for (int y = 320; y < 420; y += 2) {
            for (int x = 440; x < 840; x += 2) {
                const auto rgb = x11.pixel(*window, x, y).value_or(0xffffff);
                if ((rgb >> 16) < 0x80 && ((rgb >> 8) & 0xff) < 0x80 && (rgb & 0xff) < 0x80) ++dark;
            }
        }
        return dark;
    };
    // Our page is up once its mark shows; a window not yet drawn is all dark.
    const auto page_up = [&] {
        for (int y = 200; y < 400; y += 2) {
            if (x11.pixel(*window, 640, y) == 0xb87a1a) return true;
        }
        return false;
    };
    ASSERT_TRUE(wait_until(page_up, 30s)) << app.stderr_text();
    EXPECT_TRUE(wait_until([&] { return dark_pixels() > 50; }, 5s))
        << dark_pixels() << " dark pixels\n"
        << app.stderr_text();
}

// A certificate the engine refuses gets our page, with no way past the check and no attempt
// but the user's.
TEST(CertificatePageShown, WhenTheCertificateIsRefused) {
    UserHome user;
    TestCa ca(user.root.path() / "ca");
    HttpServer server(ca);
    server.route_page("/", hosted_page);
    use_site_origin(server.origin());
    PageSession session(user, program, Environment{{first_retry_variable, "300"}});
    ASSERT_TRUE(session.started()) << session.start_error();
    auto& driver = session.driver();
    ASSERT_TRUE(driver.wait_for_script(page_shows(certificate_page_heading), 30s))
        << driver.execute("return document.documentElement.outerHTML").value.dump();
    EXPECT_EQ(driver.current_url().value, server.origin() + "/");
    for (const char* text :
         {"falsches Datum", "Netzwerk, das Verbindungen abfängt", "Technischer Grund: ", "TLS",
          "(unknown issuer)", "Erneut versuchen"}) {
        EXPECT_EQ(driver.execute(page_shows(text)).value, true) << text;
    }
    EXPECT_EQ(driver.execute("return document.querySelectorAll('button, a, input').length").value,
              1);

    // Many first retry delays later the page is still the same one: nothing tried again.
    ASSERT_TRUE(driver.execute("window.mark = 1; return true").ok());
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(driver.execute("return window.mark").value, 1);
    EXPECT_TRUE(server.requests().empty());

    // The button tries once more and gets the same answer, told on the same page.
    ASSERT_TRUE(driver.execute("document.getElementById('retry').click(); return true").ok());
    ASSERT_TRUE(driver.wait_for_script("return window.mark === 1 && " +
                                           status_is(certificate_page_outcome) + " && " +
                                           std::string(button_state) + "[0] === false",
                                       30s));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(driver.execute("return window.mark").value, 1);
    EXPECT_TRUE(server.requests().empty());
}

// An answer of a running server keeps its own page: an HTTP error is the site's page.
TEST(OfflinePageNotShown, WhenTheServerAnswersWithAnError) {
    UserHome user;
    HttpServer server;
    server.route("/", [](const HttpRequest&) {
        HttpResponse response;
        response.status = 404;
        response.body = "<!doctype html><p>Nicht gefunden, sagt der Server</p>";
        return response;
    });
    use_site_origin(server.origin());
    PageSession session(user, program, Environment{{first_retry_variable, "300"}});
    ASSERT_TRUE(session.started()) << session.start_error();
    auto& driver = session.driver();
    EXPECT_TRUE(driver.wait_for_script(page_shows("Nicht gefunden, sagt der Server"), 30s))
        << driver.execute("return document.documentElement.outerHTML").value.dump();
    EXPECT_EQ(driver.execute(page_shows(offline_page_heading)).value, false);
    EXPECT_EQ(driver.current_url().value, server.origin() + "/");
}

}  // namespace
}  // namespace orm::test
