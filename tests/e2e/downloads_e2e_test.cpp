// SPDX-License-Identifier: Apache-2.0
// Downloads from the hosted site in the real engine: where they are saved, that they never
// replace a file, and the desktop notice that says where they went.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/notification_server.hpp"
#include "tests/support/page_session.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Clicks download links in the hosted page and checks the files on disk against the notices sent
// over a private D-Bus. The site answers the ordinary downloads, and a small socket server gives
// the slow and the broken answers. A notice is the sign that a download has ended, so the tests
// wait for it before they read files. Each test has its own home, bus and program, so names taken
// in one do not affect another.
const std::string program = built_program("tests/e2e/ormentaplan-desktop-e2e");

// A download server written by hand, for answers a well-behaved server never gives: each
// connection gets `head`, and `tail` after `pause`.
class RawDownloadServer {
  public:
    // Listens on a port chosen by the system and starts the thread last, when all members are set
    // and the socket is listening.
    RawDownloadServer(std::string head, std::string tail = "",
                      std::chrono::milliseconds pause = std::chrono::milliseconds(0))
        : head_(std::move(head)), tail_(std::move(tail)), pause_(pause) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The address was bound with port 0, so the real port is known only by asking the socket
        // afterwards.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 4);
        // Serves one connection at a time: during `pause` a second client waits in the listen
        // queue.
        thread_ = std::thread([this] {
            while (true) {
                const int client = ::accept(fd_, nullptr, nullptr);
                // Reached when the destructor shuts the socket down, or when a client connects
                // just as it does so.
                if (client < 0 || stop_) {
                    if (client >= 0) ::close(client);
                    return;
                }
                // The request is read but not looked at, so any path gets the same answer.
                // `MSG_NOSIGNAL` turns a write to a client that has left into an error, where a
                // SIGPIPE would end the test process.
                char buffer[4096];
                (void)::recv(client, buffer, sizeof buffer, 0);
                (void)::send(client, head_.data(), head_.size(), MSG_NOSIGNAL);
                std::this_thread::sleep_for(pause_);
                (void)::send(client, tail_.data(), tail_.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    // The order matters: the flag is set before the shutdown wakes `accept`, and the descriptor is
    // closed only after the join, so the thread cannot use a number that has been given to
    // something else. The join also waits for a pause that is still running.
    ~RawDownloadServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }

  private:
    std::string head_, tail_;
    std::chrono::milliseconds pause_;
    int fd_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it while the thread reads it. The other members do not
    // change once the thread runs, so they need no lock.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The name goes into the quoted header value as it is, so it must hold no double quote or
// backslash.
HttpResponse attachment(const std::string& name, const std::string& body) {
    HttpResponse response;
    response.content_type = "text/csv";
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
    response.body = body;
    return response;
}

class Downloads : public ::testing::Test {
  protected:
    // Everything the program reads at start is ready before the session: the folder setting, the
    // bus with the notification server on it, and the routes.
    void SetUp() override {
        // The user's own download folder, with a space in its name and not there yet.
        downloads = user.home() / "Eigene Downloads";
        // `$HOME` is written literally into the file; whoever reads the setting has to expand it.
        write_file(
            user.config_home() / "user-dirs.dirs",
            "# written by the user-dirs tools\nXDG_DOWNLOAD_DIR=\"$HOME/Eigene Downloads\"\n");
        bus = std::make_unique<PrivateBus>(user);
        server = std::make_unique<NotificationServer>(bus->address());
        site = serve_site();
        site->route_page("/", "<!doctype html><title>Hosted</title><body><p id=still>here</p>");
        site->route("/files/report.csv",
                    [](const HttpRequest&) { return attachment("report.csv", "new,1\n"); });
        site->route("/files/data", [](const HttpRequest&) {
            HttpResponse response;
            response.content_type = "application/octet-stream";
            response.body = "linked bytes";
            return response;
        });
        session = std::make_unique<PageSession>(
            user, program, Environment{{"DBUS_SESSION_BUS_ADDRESS", bus->address()}});
        ASSERT_TRUE(session->started()) << session->start_error();
    }

    // Clicks a link made by the page; `download` null means a plain link.
    void click(const std::string& href, const nlohmann::json& download = nullptr) {
        // A null `download` arrives in the script as JavaScript null and leaves the attribute off,
        // so the name then has to come from the server's answer.
        const auto reply = session->driver().execute(R"(
            const a = document.createElement('a');
            a.href = arguments[0];
            if (arguments[1] !== null) a.download = arguments[1];
            document.body.append(a);
            a.click();
            a.remove();
            return true;)",
                                                     nlohmann::json::array({href, download}));
        // Says only that the click ran. The download goes on by itself, and `notice` is the way to
        // wait for its end.
        ASSERT_TRUE(reply.ok()) << reply.value.dump();
    }

    // Waits for a notice whose summary is `summary`; returns the call's text.
    std::string notice(const std::string& summary) {
        // The quotes around the summary make it match as a whole, so a longer text that merely
        // contains it does not count. If none comes within 20 seconds the result is empty, which
        // callers must check.
        std::string found;
        wait_until(
            [&] {
                for (const auto& call : server->calls()) {
                    if (call.find("'" + summary + "'") != std::string::npos) found = call;
                }
                return !found.empty();
            },
            20s);
        return found;
    }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        // A folder that was never created counts as empty, not as an error.
        if (!fs::is_directory(downloads)) return out;
        for (const auto& entry : fs::directory_iterator(downloads))
            out.push_back(entry.path().filename().string());
        // Directory order is unspecified. In sorted order `report (1).csv` comes before
        // `report.csv`, because a space sorts before a dot.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Destroyed from the bottom up, so the program ends before the site, the notification server,
    // the bus and the home it uses.
    UserHome user;
    fs::path downloads;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<NotificationServer> server;
    std::unique_ptr<HttpServer> site;
    std::unique_ptr<PageSession> session;
};

TEST_F(Downloads, AFileOfATakenNameIsSavedBesideItAndTheUserIsTold) {
    // The first download creates the configured folder.
    click("/files/report.csv");
    const std::string first = notice("Download abgeschlossen: report.csv");
    ASSERT_FALSE(first.empty()) << testing::PrintToString(server->calls());
    EXPECT_NE(first.find("'" + (downloads / "report.csv").string() + "'"), std::string::npos)
        << first;
    // Changes the first file, since all downloads have the same body: only a different text can
    // show that a later one did not replace it.
    write_file(downloads / "report.csv", "the user's own edits\n");

    // The same name again keeps the first file and saves the new one under the next free name;
    // so does a third time.
    click("/files/report.csv");
    const std::string second = notice("Download abgeschlossen: report (1).csv");
    ASSERT_FALSE(second.empty()) << testing::PrintToString(server->calls());
    EXPECT_NE(second.find("'" + (downloads / "report (1).csv").string() + "'"), std::string::npos);
    click("/files/report.csv");
    ASSERT_FALSE(notice("Download abgeschlossen: report (2).csv").empty());

    EXPECT_EQ(read_file(downloads / "report.csv"), "the user's own edits\n");
    EXPECT_EQ(read_file(downloads / "report (1).csv"), "new,1\n");
    EXPECT_EQ(read_file(downloads / "report (2).csv"), "new,1\n");
    // The full list also shows that no partial or temporary file was left in the folder.
    EXPECT_EQ(names(),
              (std::vector<std::string>{"report (1).csv", "report (2).csv", "report.csv"}));

    // The page stayed where it was.
    EXPECT_EQ(
        session->driver().execute("return document.getElementById('still').textContent").value,
        "here");
}

// The server's file takes `notes (1).txt` and is held open by the pause, while the page saves a
// blob under the same wished name. The blob must move on to `notes (2).txt` although the first
// download is not complete.
TEST_F(Downloads, BlobAndLinkDownloadsRacingForOneNameGetOneFileEach) {
    fs::create_directories(downloads);
    // Takes the plain name beforehand, so both downloads have to look for a free one.
    write_file(downloads / "notes.txt", "kept\n");
    // A link download still in flight when the page saves data of its own under the same name.
    RawDownloadServer slow(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 24\r\n"
        "Content-Disposition: attachment; filename=\"notes.txt\"\r\nConnection: close\r\n\r\n"
        "from the server, ",
        "slowly\n", 3s);
    click(slow.url(), "notes.txt");
    // The file must be there while the body is still arriving, which shows that its name is taken
    // from the start and not only at the end. Without this wait the blob could be first and the
    // two numbers would swap.
    ASSERT_TRUE(wait_until([&] { return fs::exists(downloads / "notes (1).txt"); }, 20s))
        << "the link download did not start";
    const auto saved = session->driver().execute(R"(
        const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob(['made by the page'], { type: 'text/plain' }));
        a.download = 'notes.txt';
        document.body.append(a);
        a.click();
        return true;)");
    ASSERT_TRUE(saved.ok()) << saved.value.dump();
    // The blob's notice is awaited first because it needs no server, while the link download still
    // has its 3 second pause to sit out.
    ASSERT_FALSE(notice("Download abgeschlossen: notes (2).txt").empty())
        << testing::PrintToString(server->calls());
    ASSERT_FALSE(notice("Download abgeschlossen: notes (1).txt").empty())
        << testing::PrintToString(server->calls());

    EXPECT_EQ(read_file(downloads / "notes.txt"), "kept\n");
    // Both parts of the body must be there: 17 bytes before the pause and 7 after it make the 24
    // announced.
    EXPECT_EQ(read_file(downloads / "notes (1).txt"), "from the server, slowly\n");
    EXPECT_EQ(read_file(downloads / "notes (2).txt"), "made by the page");
}

TEST_F(Downloads, AFailedDownloadIsToldAndLeavesNoFileBehind) {
    // The server hangs up long before the end of the body it announced.
    RawDownloadServer broken(
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"broken.bin\"\r\n"
        "Content-Length: 1000000\r\nConnection: close\r\n\r\nonly the start");
    // A plain link, so `broken.bin` in the notice can only come from the header. With no tail and
    // no pause the server closes after 14 of 1,000,000 bytes.
    click(broken.url());
    const std::string failed = notice("Download fehlgeschlagen: broken.bin");
    ASSERT_FALSE(failed.empty()) << testing::PrintToString(server->calls());
    // Checked after the notice, so by the time the user is told, the partial file must already be
    // gone.
    EXPECT_EQ(names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace orm::test
