// SPDX-License-Identifier: Apache-2.0
// The updater commands from a local page of the real program, against a loopback HTTPS update
// endpoint whose certificate comes from a test CA named by SSL_CERT_FILE: the check, and
// releases signed with the key this test build carries, downloaded and installed over an
// AppImage in the test's own folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string_view>

#include "tests/features/updater/signing.hpp"
#include "tests/support/app_runner.hpp"
#include "tests/support/connect_proxy.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/page_session.hpp"
#include "tests/support/raw_tls_server.hpp"

namespace orm::test {
namespace {

// The page tests launch this binary in place through start(); only the missing-module test copies
// it to another folder first.
const std::string program = built_program("tests/features/updater/ormentaplan-desktop-updater-e2e");
// The path the program must ask for once it has filled in the endpoint template: "linux" for the
// target and "0.1.0" for the running version. Answers are staged under this exact path, so it has
// to change together with the template or the program's version.
const std::string check_path = "/api/v1/desktop-update/linux/0.1.0";
// The leading "v" and the "extra" object are there on purpose: the parsed version has to come out
// as "0.2.0", while rawJson has to return both untouched. The signature is a dummy, which is
// enough for tests that check for a release but never download it.
const std::string release_020 =
    R"({"version":"v0.2.0","extra":{"kept":true},"platforms":{"linux-x86_64":{"url":"https://d.example/app","signature":"sig"}}})";

// Gives each test its own home folder, CA and servers. A test calls start() to launch the program
// on a local page, stages what the endpoint should answer, and then calls check() or invokes other
// commands through the session. The endpoint asks for nothing of its own accord, so answers can be
// staged or replaced between commands.
class UpdaterPage : public ::testing::Test {
  protected:
    // The {{target}} and {{current_version}} placeholders are handed over unexpanded because the
    // program itself fills them in for each check. The endpoint is set here, ahead of start(), so
    // that it is in place before the program is launched.
    UpdaterPage() : ca(user.root.path() / "ca"), site(serve_site()), endpoint(ca) {
        site->route_page("/", "<!doctype html><title>Hosted</title>");
        use_updater_endpoint(endpoint.origin() +
                             "/api/v1/desktop-update/{{target}}/{{current_version}}");
    }
    // Both settings are made through free functions, so destroying the members would not undo
    // them. This body runs before the members are destroyed, which means a started session still
    // exists at this point.
    ~UpdaterPage() override {
        use_updater_endpoint("");
        use_site_origin("");
    }

    // Returns void because gtest's ASSERT macros need it. A failed ASSERT leaves only this
    // function, not the calling test. SSL_CERT_FILE is written after the caller's variables are
    // taken, so it replaces any value given in `extra`; without it the program would have no
    // reason to accept the test CA's certificates.
    void start(Environment extra = {}) {
        extra["SSL_CERT_FILE"] = ca.ca_file.string();
        session = std::make_unique<PageSession>(user, program, extra);
        ASSERT_TRUE(session->started()) << session->start_error();
        ASSERT_TRUE(session->open("shell://localhost/blank"));
    }

    // The reply is an object with either "ok" or "err", as the tests below read it. The default
    // payload is an empty object rather than null, so a plain check still sends an arguments
    // object.
    nlohmann::json check(const nlohmann::json& payload = nlohmann::json::object()) {
        return session->invoke("plugin:updater|check", payload);
    }

    // The order of these members matters. They are built from top to bottom: the CA's folder lies
    // under the user's root, and the endpoint needs the CA. They are destroyed in reverse, so the
    // session goes first, while the servers and the home folder it uses still exist.
    UserHome user;
    TestCa ca;
    std::unique_ptr<HttpServer> site;
    HttpServer endpoint;
    std::unique_ptr<PageSession> session;
};

TEST_F(UpdaterPage, ChecksFromALocalPageAndHoldsTheHandle) {
    start();
    endpoint.stage(check_path, StagedResponse::json(release_020));
    const auto answer = check();
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const auto& metadata = answer["ok"];
    ASSERT_TRUE(metadata["rid"].is_number_unsigned()) << metadata.dump();
    // The whole object is compared, so an extra or missing field fails too. The id can't be known
    // in advance and is copied from the answer, after the check above that it is an unsigned
    // number. The manifest has no pub_date or notes, which must give null for date and body rather
    // than leave them out.
    EXPECT_EQ(metadata, nlohmann::json({{"rid", metadata["rid"]},
                                        {"currentVersion", "0.1.0"},
                                        {"version", "0.2.0"},
                                        {"date", nullptr},
                                        {"body", nullptr},
                                        {"rawJson", nlohmann::json::parse(release_020)}}));

    const auto requests = endpoint.requests();
    // Exactly one request means that the program did not check by itself at start-up and that one
    // command makes one fetch.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, check_path);
    EXPECT_EQ(requests[0].http_version, "HTTP/1.1");
    EXPECT_EQ(requests[0].header("user-agent"), "shell-plugin-updater/2.10.1");
    EXPECT_EQ(requests[0].header("accept"), "application/json");

    // The handle lives in the page's resource table until the page closes it.
    const auto rid = metadata["rid"].get<std::uint32_t>();
    EXPECT_EQ(session->invoke("plugin:resources|close", {{"rid", rid}}),
              nlohmann::json({{"ok", nullptr}}));
    // Closing the same id again has to fail, which shows that the first close really removed the
    // entry instead of just answering ok.
    EXPECT_EQ(session->invoke("plugin:resources|close", {{"rid", rid}}),
              nlohmann::json({{"err", "The resource id " + std::to_string(rid) + " is invalid."}}));
}

// Answers reach the page with their keys in the order the program wrote them: the check's
// fields in their fixed order, the manifest as received at every level, and another family's
// answer as that family writes it.
TEST_F(UpdaterPage, AnswersKeepTheirKeyOrderOnTheWayToThePage) {
    start();
    // The keys are out of alphabetical order at several levels: "zz" comes before "aa", "y" before
    // "b" and "q" before "c". Any step that passed the manifest through a key-sorting container
    // would change the text and fail the comparison.
    const std::string manifest =
        R"({"zz":{"y":1,"b":[{"q":true,"c":null}]},"version":"v0.2.0","pub_date":"2020-06-22T19:25:57Z",)"
        R"("notes":"Fixes","platforms":{"linux-x86_64":{"url":"https://d.example/app","signature":"sig"}},"aa":2})";
    endpoint.stage(check_path, StagedResponse::json(manifest));
    // The answer has to be fetched as text. nlohmann::json sorts object keys by default, so a
    // parsed answer would lose the very order this test is about.
    const auto answer = session->invoke_as_text("plugin:updater|check", nlohmann::json::object());
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const std::string text = answer["ok"].get<std::string>();
    // Only the id is read from a parsed copy, since its value is not fixed. If the key is missing,
    // the null default makes the next assertion fail with the text shown, rather than throwing
    // here.
    const auto rid = nlohmann::json::parse(text).value("rid", nlohmann::json());
    ASSERT_TRUE(rid.is_number_unsigned()) << text;
    // The manifest is spliced in verbatim, so "version" appears twice in different forms: "0.2.0"
    // in the check's own fields and "v0.2.0" inside rawJson.
    EXPECT_EQ(text,
              R"({"rid":)" + rid.dump() +
                  R"(,"currentVersion":"0.1.0","version":"0.2.0","date":"2020-06-22T19:25:57Z",)"
                  R"("body":"Fixes","rawJson":)" +
                  manifest + "}");

    const auto size = session->invoke_as_text("plugin:window|inner_size");
    ASSERT_TRUE(size.contains("ok")) << size.dump();
    const std::string size_text = size["ok"].get<std::string>();
    // In sorted order "height" would come first, so finding "width" at the front shows that this
    // answer was not sorted either. The numbers are left open because they depend on the window.
    EXPECT_TRUE(size_text.starts_with(R"({"width":)")) << size_text;
    EXPECT_NE(size_text.find(R"(,"height":)"), std::string::npos) << size_text;
}

// The file names of the shared objects mapped into a process.
std::set<std::string> mapped_objects(int pid) {
    std::set<std::string> names;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // Anonymous mappings and entries such as [heap] contain no slash and are skipped. A
        // library is usually mapped in several segments, which the set reduces to one name. If the
        // file can't be opened the loop never runs and the result is empty.
        const auto slash = line.rfind('/');
        if (slash != std::string::npos) names.insert(line.substr(slash + 1));
    }
    return names;
}

// Matching by prefix lets "libcurl" find a name with any version suffix, such as libcurl.so.4. An
// empty set gives false.
bool maps_one_of(const std::set<std::string>& names, std::string_view prefix) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return name.starts_with(prefix); });
}

TEST_F(UpdaterPage, MapsTheTransferAndArchiveLibrariesOnlyForTheFirstUpdateCommand) {
    start();
    const int pid = session->program_pid();
    ASSERT_GT(pid, 0);
    const auto before = mapped_objects(pid);
    // This guards the checks below. An unreadable maps file gives an empty set, and every "is not
    // mapped" expectation would then pass without having tested anything. WebKit must be mapped in
    // a program that has just opened a page.
    ASSERT_TRUE(maps_one_of(before, "libwebkit2gtk-4.1.so")) << "cannot read the process's maps";
    for (const char* library : {"libcurl", "libarchive", "ormentaplan-updater-io"}) {
        EXPECT_FALSE(maps_one_of(before, library)) << library << " is mapped at start-up";
    }

    // An endpoint answer of 204 means there is no update, and the page gets null. Even this
    // shortest check has to bring in the module and both libraries, so no release is needed here.
    endpoint.stage(check_path, {204, {}, {}});
    EXPECT_EQ(check(), nlohmann::json({{"ok", nullptr}}));
    // The first set was a snapshot, so the maps have to be read again after the command.
    const auto after = mapped_objects(pid);
    for (const char* library : {"libcurl", "libarchive", "ormentaplan-updater-io"}) {
        EXPECT_TRUE(maps_one_of(after, library)) << library << " is not mapped after a check";
    }
}

TEST_F(UpdaterPage, AProgramWithoutItsModuleSaysSoToThePage) {
    // A copy of the program in a folder of its own has no module where it looks.
    const auto alone = user.root.path() / "alone" / "bin";
    std::filesystem::create_directories(alone);
    // Only the executable is copied, which is what leaves the module out of its reach.
    std::filesystem::copy_file(program, alone / "ormentaplan-desktop");
    // start() can't be used because it launches `program` from its usual place. The session is
    // therefore made by hand, with the same certificate setting, so that the missing module is the
    // only difference.
    session = std::make_unique<PageSession>(user, (alone / "ormentaplan-desktop").string(),
                                            Environment{{"SSL_CERT_FILE", ca.ca_file.string()}});
    ASSERT_TRUE(session->started()) << session->start_error();
    ASSERT_TRUE(session->open("shell://localhost/blank"));
    const auto answer = check();
    ASSERT_TRUE(answer.contains("err")) << answer.dump();
    // Only the start of the message is fixed; what follows the colon is left open.
    EXPECT_TRUE(
        answer["err"].get<std::string>().starts_with("the updater module could not be loaded: "))
        << answer.dump();
    // The command fails before anything is sent to the endpoint.
    EXPECT_TRUE(endpoint.requests().empty());
    // The rest of the bridge works as before.
    EXPECT_EQ(session->invoke("plugin:app|version"), nlohmann::json({{"ok", "0.1.0"}}));
}

TEST_F(UpdaterPage, AppliesEachArgument) {
    start();
    endpoint.stage(check_path, StagedResponse::json(release_020));
    // Headers travel as an array of [name, value] pairs. The page's Accept replaces the default
    // application/json seen in the first test.
    const auto with_accept =
        check({{"headers",
                nlohmann::json::array({nlohmann::json::array({"Accept", "application/x-page"})})}});
    ASSERT_TRUE(with_accept.contains("ok")) << with_accept.dump();
    EXPECT_EQ(endpoint.requests().back().header("accept"), "application/x-page");

    endpoint.stage(
        check_path,
        StagedResponse::json(
            R"({"version":"0.0.9","platforms":{"linux-x86_64":{"url":"https://d.example/a","signature":"s"}}})"));
    // 0.0.9 is older than the running 0.1.0, so it counts as no update unless downgrades are
    // allowed. A staged answer stays in place until it is replaced, so the same one serves this
    // check and the next.
    EXPECT_EQ(check({{"allowDowngrades", false}}), nlohmann::json({{"ok", nullptr}}));
    const auto downgrade = check({{"allowDowngrades", true}});
    ASSERT_TRUE(downgrade.contains("ok")) << downgrade.dump();
    EXPECT_EQ(downgrade["ok"]["version"], "0.0.9");

    // A custom target is used twice: it takes the place of "linux" in the request path, and it is
    // the key looked up under "platforms". The answer is staged under the new path to prove the
    // first and names only "custom" to prove the second.
    endpoint.stage(
        "/api/v1/desktop-update/custom/0.1.0",
        StagedResponse::json(
            R"({"version":"0.3.0","notes":"n","pub_date":"2024-01-02T03:04:05.500+00:00","platforms":{"custom":{"url":"https://d.example/c","signature":"c"}}})"));
    const auto custom = check({{"target", "custom"}});
    ASSERT_TRUE(custom.contains("ok")) << custom.dump();
    // The date is rewritten, not passed through: the fraction .500 loses its trailing zeros and
    // the +00:00 offset becomes Z.
    EXPECT_EQ(custom["ok"]["date"], "2024-01-02T03:04:05.5Z");
    EXPECT_EQ(custom["ok"]["body"], "n");

    ConnectProxy proxy;
    endpoint.stage(check_path, {204, {}, {}});
    // The 204 staged just above makes a null answer the sign of success, so the tunnel has to
    // reach the real endpoint and not merely be opened.
    EXPECT_EQ(check({{"proxy", proxy.url()}, {"timeout", 30000}}),
              nlohmann::json({{"ok", nullptr}}));
    ASSERT_EQ(proxy.request_lines().size(), 1u);
    // CONNECT names the endpoint's own host and port, which shows that the proxy only carries the
    // connection and the HTTPS exchange runs inside it.
    EXPECT_EQ(proxy.request_lines()[0],
              "CONNECT 127.0.0.1:" + std::to_string(endpoint.port()) + " HTTP/1.1");

    // A space is not allowed in an HTTP header name. This and the next two calls show that bad
    // arguments come back to the page as an "err" answer.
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
    // The status is a success but the body is not JSON, so the failure is one of decoding, and the
    // message has to name the full address that was asked.
    EXPECT_EQ(check(),
              nlohmann::json({{"err", "error decoding response body for url (" + url + ")"}}));
    endpoint.stage(check_path, {404, {}, {}});
    EXPECT_EQ(check(),
              nlohmann::json({{"err", "Could not fetch a valid release JSON from the remote"}}));
    endpoint.stage(
        check_path,
        StagedResponse::json(
            R"({"version":"0.0.1","platforms":{"other":{"url":"https://d.example/a","signature":"s"}}})"));
    // Version 0.0.1 is older than the running one and would not be offered anyway, yet the answer
    // is an error and not null. The platform lookup therefore has to come before the version
    // comparison. The message lists the keys tried, the more specific one first.
    EXPECT_EQ(check(),
              nlohmann::json({{"err",
                               "None of the fallback platforms `[\"linux-x86_64-appimage\", "
                               "\"linux-x86_64\"]` were found in the response `platforms` "
                               "object"}}));
    EXPECT_EQ(session->invoke("plugin:updater|nope").contains("err"), true);
}

TEST_F(UpdaterPage, TakesTheProxyFromTheEnvironment) {
    ConnectProxy proxy;
    // Both spellings are set to tell which one wins. The lower-case one points to a port where no
    // proxy of this test listens, so the check succeeds only if the upper-case one is used.
    start({{"HTTPS_PROXY", proxy.url()}, {"https_proxy", "http://127.0.0.1:1"}});
    endpoint.stage(check_path, {204, {}, {}});
    EXPECT_EQ(check(), nlohmann::json({{"ok", nullptr}}));
    ASSERT_EQ(proxy.request_lines().size(), 1u);
    EXPECT_EQ(proxy.request_lines()[0],
              "CONNECT 127.0.0.1:" + std::to_string(endpoint.port()) + " HTTP/1.1");
}

// Calls a command with a fresh page channel as "onEvent" and answers {answer, messages, end}:
// the messages in channel order and the index of the end mark (null if it never came).
const char* channel_invoke_script = R"(
  const [cmd, payload] = arguments;
  const done = arguments[arguments.length - 1];
  const internals = window.__SHELL_INTERNALS__;
  const messages = [];
  let end = null;
  const id = internals.transformCallback((m) => {
    if (m.end) end = m.index; else messages.push(m);
  });
  const finish = (answer) => {
    const started = Date.now();
    const poll = () => {
      if (end !== null || Date.now() - started > 5000) {
        messages.sort((a, b) => a.index - b.index);
        done({ answer, messages, end });
      } else {
        setTimeout(poll, 10);
      }
    };
    poll();
  };
  internals.invoke(cmd, Object.assign({ onEvent: '__CHANNEL__:' + id }, payload))
    .then((value) => finish({ ok: value }), (error) => finish({ err: error }));
)";

// A fixed seed gives the same bytes on every run, and different seeds keep the old image, releases
// and forged data apart. Each 32-bit engine output supplies one byte, its low eight bits.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 engine(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(engine());
    return out;
}

// A tar.gz made by the system's tar from files named as given, with extra tar options.
std::string tar_gz(const std::filesystem::path& dir,
                   const std::vector<std::pair<std::string, std::string>>& files,
                   const std::vector<std::string>& options = {}) {
    // The files go into a subfolder of their own, so the archive is written beside them and not
    // among them.
    const auto content = dir / "content";
    std::filesystem::create_directories(content);
    std::vector<std::string> argv{"tar", "-czf", (dir / "release.tar.gz").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    // -C applies to the names that follow it, so it has to come before them. The entries are then
    // stored under the bare names given, without the test folder's path.
    argv.insert(argv.end(), {"-C", content.string()});
    for (const auto& [name, bytes] : files) {
        write_sparse_file(content / name, bytes);
        argv.push_back(name);
    }
    // The function returns a string, so it can't use ASSERT; gtest reports the exception as a
    // failure of the running test.
    if (run_program(argv, dir) != 0) throw std::runtime_error("tar failed");
    return read_file(dir / "release.tar.gz");
}

// The mask keeps the set-user-ID, set-group-ID and sticky bits as well as the nine rwx bits. On
// failure the result is ~0u, which no masked mode can equal, so a missing file fails a comparison
// instead of passing by chance.
unsigned permission_bits(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return ~0u;
    return info.st_mode & 07777u;
}

// Adds an AppImage to install over and releases signed with the build's key. A test starts the
// program with APPIMAGE naming that file, calls offer() to publish a release and get an update id,
// passes the id to a download or install command, and then looks at the file on disk.
class UpdaterRelease : public UpdaterPage {
  protected:
    UpdaterRelease()
        : key{ORMENTAPLAN_TEST_RELEASE_PUBKEY, ORMENTAPLAN_TEST_RELEASE_KEY,
              to_base64(read_file(ORMENTAPLAN_TEST_RELEASE_PUBKEY))},
          appimage(user.root.path() / "apps" / "Ormentaplan.AppImage") {
        std::filesystem::create_directories(appimage.parent_path());
        write_file(appimage, old_image);
        // 0751 is an unusual mode, so a file that keeps it can't be mistaken for one that was
        // given a common default such as 0755 or 0644.
        std::filesystem::permissions(appimage, std::filesystem::perms(0751));
    }

    void start_from_appimage() { start({{"APPIMAGE", appimage.string()}}); }

    // Serves `bytes` as the release, signed with the build's key, and answers the handle's id.
    // With `url` given, the release is served there by someone else.
    std::uint32_t offer(const std::string& bytes, std::optional<std::string> url = {}) {
        // The counter gives each offer a file of its own, so a test can offer several releases
        // without overwriting an earlier one.
        const auto file = user.root.path() / ("release-" + std::to_string(++releases));
        write_file(file, bytes);
        // The bytes are staged at the endpoint even when `url` is given. In that case the manifest
        // points elsewhere and this copy is not the one advertised.
        endpoint.stage(release_path, {200, {{"Content-Type", "application/octet-stream"}}, bytes});
        if (!url) url = endpoint.origin() + release_path;
        endpoint.stage(
            check_path,
            StagedResponse::json(nlohmann::json{
                {"version", "0.2.0"},
                {"platforms",
                 {{"linux-x86_64", {{"url", *url}, {"signature", sign_file(key, file, false)}}}}}}
                                     .dump()));
        const auto answer = check();
        // ADD_FAILURE is used because ASSERT can't leave a function that returns a value. The test
        // is marked as failed and goes on with id 0. A null "ok", meaning no update, also ends up
        // here.
        if (!answer.contains("ok") || !answer["ok"].contains("rid")) {
            ADD_FAILURE() << answer.dump();
            return 0;
        }
        return answer["ok"]["rid"].get<std::uint32_t>();
    }

    // Runs a command through the channel script and returns its {answer, messages, end} object. If
    // the driver call itself fails, its value is returned under "driver error", so that the dump
    // in a failing expectation shows the cause.
    nlohmann::json with_channel(const std::string& cmd, const nlohmann::json& payload) {
        const auto reply = session->driver().execute_async(channel_invoke_script,
                                                           nlohmann::json::array({cmd, payload}));
        return reply.ok() ? reply.value : nlohmann::json({{"driver error", reply.value}});
    }

    // Started with the length, Progress chunks adding up to the file, Finished; in that order.
    static void expect_progress(const nlohmann::json& reply, std::size_t size) {
        const auto& messages = reply["messages"];
        // Three is the least a non-empty download can send: Started, one Progress and Finished.
        ASSERT_GE(messages.size(), 3u) << reply.dump();
        // The script has already sorted the messages by index, so comparing each with its position
        // finds gaps and duplicates.
        for (std::size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i]["index"], i) << reply.dump();
        }
        EXPECT_EQ(messages.front()["message"],
                  nlohmann::json({{"event", "Started"}, {"data", {{"contentLength", size}}}}));
        EXPECT_EQ(messages.back()["message"], nlohmann::json({{"event", "Finished"}}));
        std::size_t sum = 0;
        // The bounds leave out the first and last messages, which were checked above. With five
        // messages the loop visits 1, 2 and 3.
        for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
            const auto& m = messages[i]["message"];
            ASSERT_EQ(m["event"], "Progress") << m.dump();
            sum += m["data"]["chunkLength"].get<std::size_t>();
        }
        EXPECT_EQ(sum, size);
        // The end mark takes the next index after the last message, so five messages numbered 0 to
        // 4 are followed by an end of 5.
        EXPECT_EQ(reply["end"], messages.size());
    }

    // No install leaves its private folder behind.
    void expect_no_scratch_dirs() const {
        // These are the temporary folder, the cache folder and the folder of the AppImage itself.
        // Only their direct entries are looked at, and a name merely has to contain the text to
        // fail.
        for (const auto& dir : {user.tmp(), user.cache_home(), appimage.parent_path()}) {
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                EXPECT_EQ(entry.path().filename().string().find("shell_current_app"),
                          std::string::npos)
                    << entry.path();
            }
        }
    }

    const std::string release_path = "/releases/Ormentaplan-0.2.0.AppImage";
    const std::string old_image = "old image " + random_bytes(4096, 1);
    // This member and the AppImage path are set in the constructor's initializer list. The old
    // image above has its own initializer, so it is ready when the constructor body writes it to
    // disk.
    SigningKey key;
    std::filesystem::path appimage;
    int releases = 0;
};

TEST_F(UpdaterRelease, DownloadsWithProgressThenInstallsOverTheAppImage) {
    start_from_appimage();
    const auto release = random_bytes(3 << 20, 2);
    const auto rid = offer(release);

    const auto downloaded = with_channel("plugin:updater|download", {{"rid", rid}});
    ASSERT_TRUE(downloaded["answer"].contains("ok")) << downloaded.dump();
    ASSERT_TRUE(downloaded["answer"]["ok"].is_number_unsigned()) << downloaded.dump();
    // All the bytes have to be reported even though nothing has been written over the AppImage
    // yet.
    expect_progress(downloaded, release.size());
    const auto requests = endpoint.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, release_path);
    EXPECT_EQ(requests.back().header("accept"), "application/octet-stream");
    // Verified bytes stay in memory until installed: the AppImage is untouched so far.
    EXPECT_EQ(read_file(appimage), old_image);

    const auto bytes_rid = downloaded["answer"]["ok"].get<std::uint32_t>();
    const nlohmann::json install_args = {{"updateRid", rid}, {"bytesRid", bytes_rid}};
    EXPECT_EQ(session->invoke("plugin:updater|install", install_args),
              nlohmann::json({{"ok", nullptr}}));
    // The contents are compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of
    // binary data on failure.
    EXPECT_TRUE(read_file(appimage) == release);
    // A release that is a plain image carries no mode of its own, so the replaced file's mode has
    // to be kept.
    EXPECT_EQ(permission_bits(appimage), 0751u);
    expect_no_scratch_dirs();

    // The package went with the install; the handle stays.
    EXPECT_EQ(
        session->invoke("plugin:updater|install", install_args),
        nlohmann::json({{"err", "The resource id " + std::to_string(bytes_rid) + " is invalid."}}));
    EXPECT_EQ(session->invoke("plugin:resources|close", {{"rid", rid}}),
              nlohmann::json({{"ok", nullptr}}));
}

TEST_F(UpdaterRelease, DownloadsAndInstallsInOneCall) {
    start_from_appimage();
    const auto release = random_bytes(1 << 20, 3);
    const auto rid = offer(release);
    // The combined command answers null, not a package id, so the page has nothing further to
    // install.
    const auto reply = with_channel("plugin:updater|download_and_install", {{"rid", rid}});
    EXPECT_EQ(reply["answer"], nlohmann::json({{"ok", nullptr}})) << reply.dump();
    expect_progress(reply, release.size());
    EXPECT_TRUE(read_file(appimage) == release);
    EXPECT_EQ(permission_bits(appimage), 0751u);
    expect_no_scratch_dirs();
}

TEST_F(UpdaterRelease, AnArchiveWithoutAnAppImageLeavesTheOldFileInPlace) {
    start_from_appimage();
    // The archive is well formed and properly signed, so the download succeeds. Its only entry
    // ends in lower-case ".appimage", which does not count as an image, so the failure appears at
    // install time.
    const auto release = tar_gz(user.root.path() / "archive", {{"app.appimage", "lower case"}});
    const auto rid = offer(release);
    const auto downloaded = with_channel("plugin:updater|download", {{"rid", rid}});
    ASSERT_TRUE(downloaded["answer"].contains("ok")) << downloaded.dump();
    const nlohmann::json install_args = {{"updateRid", rid},
                                         {"bytesRid", downloaded["answer"]["ok"]}};
    // A failed install keeps the package for another attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(
            session->invoke("plugin:updater|install", install_args),
            nlohmann::json({{"err", "binary for the current target not found in the archive"}}));
        EXPECT_EQ(read_file(appimage), old_image);
        EXPECT_EQ(permission_bits(appimage), 0751u);
    }
    expect_no_scratch_dirs();
}

TEST_F(UpdaterRelease, ASparseArchiveEntryInstallsByteForByte) {
    start_from_appimage();
    // One MiB of zeros holds two stretches of data: bytes 0 to 4,999 and bytes 600,001 to 607,000.
    // The odd offset keeps the second from starting on a block boundary, and the file ends in a
    // hole, so an extractor that skipped holes or stopped at the last data would be caught.
    std::string image(1 << 20, '\0');
    image.replace(0, 5000, random_bytes(5000, 6));
    image.replace(600'001, 7000, random_bytes(7000, 7));
    // The two formats record the map of holes differently, so each needs its own round.
    for (const char* format : {"--format=gnu", "--format=pax"}) {
        SCOPED_TRACE(format);
        // Adding 2 skips the leading "--", giving folder names such as "format=gnu" that don't
        // begin like an option.
        const auto release = tar_gz(user.root.path() / (format + 2),
                                    {{"Ormentaplan.AppImage", image}}, {"--sparse", format});
        const auto rid = offer(release);
        const auto reply = with_channel("plugin:updater|download_and_install", {{"rid", rid}});
        EXPECT_EQ(reply["answer"], nlohmann::json({{"ok", nullptr}})) << reply.dump();
        EXPECT_EQ(std::filesystem::file_size(appimage), image.size());
        EXPECT_TRUE(read_file(appimage) == image);
        expect_no_scratch_dirs();
        // The old image is put back so that the second round can't pass on the file installed by
        // the first.
        write_file(appimage, old_image);
    }
}

TEST_F(UpdaterRelease, AnAppImagePathNamingAFolderLeavesTheFolderAlone) {
    // APPIMAGE names an existing folder with contents at two levels, so both a replaced folder and
    // a partly emptied one would be noticed.
    const auto folder = user.root.path() / "apps" / "Folder.AppImage";
    std::filesystem::create_directories(folder / "inner");
    write_file(folder / "keep.txt", "the user's file");
    write_file(folder / "inner" / "also.txt", "another");
    start({{"APPIMAGE", folder.string()}});
    const auto rid = offer(random_bytes(70000, 8));
    const auto reply = with_channel("plugin:updater|download_and_install", {{"rid", rid}});
    EXPECT_EQ(reply["answer"], nlohmann::json({{"err", "Is a directory"}})) << reply.dump();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(read_file(folder / "keep.txt"), "the user's file");
    EXPECT_EQ(read_file(folder / "inner" / "also.txt"), "another");
    expect_no_scratch_dirs();
}

// Counts the channel's messages as they arrive rather than keeping them: a download in tiny
// chunks sends up to one per byte.
const char* counting_channel_script = R"(
  const [cmd, payload] = arguments;
  const done = arguments[arguments.length - 1];
  const internals = window.__SHELL_INTERNALS__;
  const seen = { count: 0, inOrder: true, started: null, finished: null, sum: 0, other: 0,
                 end: null };
  const id = internals.transformCallback((m) => {
    if (m.end) { seen.end = m.index; return; }
    if (m.index !== seen.count) seen.inOrder = false;
    const event = m.message.event;
    if (event === 'Started') { if (seen.count === 0) seen.started = m.message.data.contentLength; }
    else if (event === 'Progress') seen.sum += m.message.data.chunkLength;
    else if (event === 'Finished') seen.finished = seen.count;
    else seen.other += 1;
    seen.count += 1;
  });
  const finish = (answer) => {
    // Every message came before the answer; only the end mark follows it.
    seen.countAtAnswer = seen.count;
    const started = Date.now();
    const poll = () => {
      if (seen.end !== null || Date.now() - started > 5000) done({ answer, seen });
      else setTimeout(poll, 10);
    };
    poll();
  };
  internals.invoke(cmd, Object.assign({ onEvent: '__CHANNEL__:' + id }, payload))
    .then((value) => finish({ ok: value }), (error) => finish({ err: error }));
)";

TEST_F(UpdaterRelease, ABodyInOneByteRecordsArrivesCompleteAndInOrder) {
    const std::string release = random_bytes(1'000'000, 9);
    // The handler uses `release` by reference, so the string is declared before the server and
    // outlives it. Writing stops as soon as a write fails, for instance when the client has gone.
    RawTlsServer trickle(ca, [&](RawConnection& connection) {
        if (!connection.write("HTTP/1.1 200 OK\r\nContent-Length: " +
                              std::to_string(release.size()) + "\r\n\r\n"))
            return;
        for (const char byte : release) {
            if (!connection.write(std::string_view(&byte, 1))) return;
        }
    });
    start_from_appimage();
    // Only the download goes to the slow server. The manifest and its signature still come from
    // the ordinary endpoint.
    const auto rid = offer(release, trickle.origin() + release_path);
    // A million TLS records take the server itself seconds to write.
    session->driver().set_script_timeout(std::chrono::seconds(120));
    const auto reply = session->driver().execute_async(
        counting_channel_script,
        nlohmann::json::array({"plugin:updater|download_and_install", {{"rid", rid}}}));
    ASSERT_TRUE(reply.ok()) << reply.value.dump();
    const auto& seen = reply.value["seen"];
    EXPECT_EQ(reply.value["answer"], nlohmann::json({{"ok", nullptr}})) << reply.value.dump();
    EXPECT_EQ(seen["inOrder"], true);
    EXPECT_EQ(seen["started"], release.size());
    EXPECT_EQ(seen["sum"], release.size());
    EXPECT_EQ(seen["other"], 0);
    // The script stores the index of Finished before it raises the count. With five messages the
    // indexes run from 0 to 4, Finished is 4, and the count is 5.
    EXPECT_EQ(seen["finished"], seen["count"].get<std::size_t>() - 1);
    EXPECT_EQ(seen["countAtAnswer"], seen["count"]);
    EXPECT_EQ(seen["end"], seen["count"]);
    // Chunks that pile up while the page is busy arrive merged, so only the sum is fixed.
    EXPECT_GE(seen["count"].get<std::size_t>(), 3u);
    EXPECT_TRUE(read_file(appimage) == release);
}

// The page's first progress message starts a long task of its own, so nothing more reaches it
// for `busyMs`; the counts are taken as the messages arrive afterwards.
const char* busy_page_script = R"(
  const [cmd, payload, busyMs] = arguments;
  const done = arguments[arguments.length - 1];
  const internals = window.__SHELL_INTERNALS__;
  const seen = { count: 0, sum: 0, finished: false };
  const id = internals.transformCallback((m) => {
    if (m.end) return;
    if (seen.count === 0) {
      const until = Date.now() + busyMs;
      while (Date.now() < until) {}
    }
    seen.count += 1;
    if (m.message.event === 'Progress') seen.sum += m.message.data.chunkLength;
    if (m.message.event === 'Finished') seen.finished = true;
  });
  internals.invoke(cmd, Object.assign({ onEvent: '__CHANNEL__:' + id }, payload))
    .then((value) => done({ answer: { ok: value }, seen }),
          (error) => done({ answer: { err: error }, seen }));
)";

// A busy page does not hold up the transfer: tens of thousands of tiny chunks arrive while the
// page takes nothing, the download ends well inside its timeout, and the merged progress still
// adds up to every byte.
TEST_F(UpdaterRelease, ABusyPageDoesNotStopTheDownload) {
    // The body is much smaller than in the test above because the whole transfer has to fit in the
    // six-second timeout set below.
    const std::string release = random_bytes(60'000, 10);
    RawTlsServer trickle(ca, [&](RawConnection& connection) {
        if (!connection.write("HTTP/1.1 200 OK\r\nContent-Length: " +
                              std::to_string(release.size()) + "\r\n\r\n"))
            return;
        for (const char byte : release) {
            if (!connection.write(std::string_view(&byte, 1))) return;
        }
    });
    start_from_appimage();
    const auto rid = offer(release, trickle.origin() + release_path);
    session->driver().set_script_timeout(std::chrono::seconds(60));
    // The two times are chosen against each other: the page is blocked for 9,000 ms but the
    // download may take only 6,000 ms. If the transfer waited for the page to take its messages,
    // it would run out of time and the answer would be an error.
    const auto reply = session->driver().execute_async(
        busy_page_script,
        nlohmann::json::array(
            {"plugin:updater|download_and_install", {{"rid", rid}, {"timeout", 6000}}, 9000}));
    ASSERT_TRUE(reply.ok()) << reply.value.dump();
    EXPECT_EQ(reply.value["answer"], nlohmann::json({{"ok", nullptr}})) << reply.value.dump();
    EXPECT_EQ(reply.value["seen"]["sum"], release.size());
    EXPECT_EQ(reply.value["seen"]["finished"], true);
    EXPECT_TRUE(read_file(appimage) == release);
}

// Validly signed archives still cannot install a file that cannot start again or that runs
// with more rights than a program should: the archived mode is masked, an empty or oversized
// image is refused before anything is replaced.
TEST_F(UpdaterRelease, ASignedArchiveCannotInstallAnUnstartableOrUnsafeFile) {
    start_from_appimage();
    const auto archive = [&](const std::string& name, const std::string& contents, unsigned mode,
                             std::uint64_t size) {
        const auto dir = user.root.path() / ("archive-" + name);
        const auto content = dir / "content";
        std::filesystem::create_directories(content);
        const auto file = content / "Ormentaplan.AppImage";
        write_file(file, contents);
        // A `size` of 0 keeps the file as written. A larger one extends it with a hole, so a 3 GiB
        // entry needs hardly any disk space, and --sparse keeps the archive small as well.
        if (size > contents.size()) std::filesystem::resize_file(file, size);
        // The mode is set last because on Linux writing to or resizing a file can clear its
        // set-user-ID and set-group-ID bits, which the 06777 case needs.
        std::filesystem::permissions(file, static_cast<std::filesystem::perms>(mode));
        if (run_program(
                {"tar", "--sparse", "--format=pax", "-czf", (dir / "release.tar.gz").string(), "-C",
                 content.string(), "Ormentaplan.AppImage"},
                dir) != 0) {
            throw std::runtime_error("tar failed");
        }
        return read_file(dir / "release.tar.gz");
    };
    const std::string image = random_bytes(70'000, 11);
    // An image from an archive brings its own mode, adjusted: 0644 gains the owner's execute bit
    // and becomes 0744, while 06777 loses the set-ID bits and write access for group and others
    // and becomes 0755. The refused cases expect 0751, the mode of the old file left in place.
    // "empty file" is a release of zero bytes, not an archive.
    const struct {
        const char* name;
        std::string release;
        nlohmann::json answer;
        unsigned mode;  // of the installed file
    } cases[] = {
        {"0644", archive("0644", image, 0644, 0), {{"ok", nullptr}}, 0744},
        {"06777", archive("06777", image, 06777, 0), {{"ok", nullptr}}, 0755},
        {"empty entry",
         archive("empty", "", 0755, 0),
         {{"err", "invalid updater binary format"}},
         0751},
        {"empty file", "", {{"err", "invalid updater binary format"}}, 0751},
        {"3 GiB entry",
         archive("huge", image, 0755, std::uint64_t{3} << 30),
         {{"err", "File too large"}},
         0751},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rid = offer(c.release);
        const auto reply = with_channel("plugin:updater|download_and_install", {{"rid", rid}});
        EXPECT_EQ(reply["answer"], c.answer) << reply.dump();
        EXPECT_TRUE(read_file(appimage) == (c.answer.contains("ok") ? image : old_image));
        EXPECT_EQ(permission_bits(appimage), c.mode);
        expect_no_scratch_dirs();
        // Contents and mode are both restored, since a refused case can prove that nothing was
        // replaced only if it begins with the old file.
        write_file(appimage, old_image);
        std::filesystem::permissions(appimage, std::filesystem::perms(0751));
    }
}

TEST_F(UpdaterRelease, RefusesWhatItCannotVerifyOrFetch) {
    start_from_appimage();
    // The handle keeps the address and signature from this offer. The steps below change only what
    // is served at that address, so the one handle can be used for each attempt.
    const auto rid = offer(random_bytes(70000, 4));

    // Missing release: the status, and not one channel message.
    endpoint.stage(release_path, {404, {}, {}});
    const auto missing = with_channel("plugin:updater|download_and_install", {{"rid", rid}});
    EXPECT_EQ(missing["answer"],
              nlohmann::json({{"err", "`Download request failed with status: 404 Not Found`"}}));
    EXPECT_EQ(missing["messages"], nlohmann::json::array());

    // Other bytes than the signed ones: all progress, then the refusal; nothing installed.
    endpoint.stage(release_path, {200, {}, random_bytes(70000, 5)});
    const auto forged = with_channel("plugin:updater|download_and_install", {{"rid", rid}});
    EXPECT_EQ(forged["answer"], nlohmann::json({{"err", "The signature verification failed"}}));
    // The signature covers the whole file, so it can be judged only after the last byte. The page
    // therefore sees a complete download, Finished included, before the refusal.
    expect_progress(forged, 70000);
    EXPECT_EQ(read_file(appimage), old_image);

    // An update handle is not a package, and a package is not a handle.
    EXPECT_EQ(session->invoke("plugin:updater|install", {{"updateRid", rid}, {"bytesRid", rid}}),
              nlohmann::json({{"err", "The resource id " + std::to_string(rid) + " is invalid."}}));
    // Picks an id that is certain to differ from the handle in use: 7, or 8 if the handle happens
    // to be 7.
    const std::uint32_t unknown = rid == 7 ? 8 : 7;
    EXPECT_EQ(
        with_channel("plugin:updater|download", {{"rid", unknown}})["answer"],
        nlohmann::json({{"err", "The resource id " + std::to_string(unknown) + " is invalid."}}));
}

}  // namespace
}  // namespace orm::test

namespace orm::test {
namespace {

// No page session is used because the program has to stop by itself before it could show a page.
// It is a separate build of the program, since the endpoint at fault belongs to its configuration.
TEST(UpdaterStartUp, AnInsecureEndpointEndsStartUpWithStatus101) {
    using namespace std::chrono_literals;
    UserHome user;
    auto app = start_program(
        user, built_program("tests/features/updater/ormentaplan-desktop-insecure-updater"));
    // The wait is bounded, and no status means that the program was still running after 60
    // seconds. That is asserted first because the value is read on the next line.
    const auto status = app->wait(60s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 101);
    // The whole of stderr is compared, up to the final newline, so any additional output from the
    // program fails the test as well.
    EXPECT_EQ(app->stderr_text(),
              "error running Ormentaplan desktop app: failed to initialize plugin `updater`: Error "
              "deserializing 'plugins.updater' within your Shell configuration: The configured "
              "updater endpoint must use a secure protocol like `https`.\n");
}

}  // namespace
}  // namespace orm::test
