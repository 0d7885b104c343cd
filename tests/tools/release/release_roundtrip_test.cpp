// SPDX-License-Identifier: Apache-2.0
// A release made by tools/release/make-release, served from a loopback HTTPS update endpoint,
// found, downloaded, verified and installed by the real program (the test build carrying the
// build tree's release key) over an AppImage in the test's own folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "build_version.hpp"
#include "tests/features/updater/signing.hpp"
#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/page_session.hpp"
#include "tests/tools/release/release_tools.hpp"

namespace orm::test {
namespace {

namespace fs = std::filesystem;

const std::string program = built_program("tests/features/updater/ormentaplan-desktop-updater-e2e");

// The download commands need a page channel for their progress; this one drops the messages.
const char* install_script = R"(
  const [cmd, payload] = arguments;
  const done = arguments[arguments.length - 1];
  const internals = window.__SHELL_INTERNALS__;
  const id = internals.transformCallback(() => {});
  internals.invoke(cmd, Object.assign({ onEvent: '__CHANNEL__:' + id }, payload))
    .then((value) => done({ ok: value }), (error) => done({ err: error }));
)";

unsigned permission_bits(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return ~0u;
    return info.st_mode & 07777u;
}

// --version names the endpoint a build asks for updates and the key it takes them from, as the
// .pub file's comment names it, so a vendor can match a user's build with a key without any tool.
TEST(ReleaseRoundTrip, VersionNamesTheCompiledReleaseKey) {
    UserHome user;
    auto app = start_program(user, program, {"--version"});
    const auto status = app->wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    const auto pub = read_file(ORMENTAPLAN_TEST_RELEASE_PUBKEY);
    const std::string comment = "untrusted comment: minisign public key ";
    ASSERT_TRUE(pub.starts_with(comment));
    const auto id = pub.substr(comment.size(), pub.find('\n') - comment.size());
    EXPECT_EQ(app->stdout_text(),
              "Ormentaplan " + std::string(build_version) +
                  "\nLicence: Apache License 2.0 (Apache-2.0)"
                  "\nUpdates: https://127.0.0.1:9/api/v1/desktop-update/{{target}}/"
                  "{{current_version}}\nUpdates: releases signed with the minisign key " +
                  id + "\n");
}

TEST(ReleaseRoundTrip, TheProgramInstallsWhatMakeReleasePublished) {
    UserHome user;
    TestCa ca(user.root.path() / "ca");
    auto site = serve_site();
    site->route_page("/", "<!doctype html><title>Hosted</title>");
    HttpServer endpoint(ca);
    use_updater_endpoint(endpoint.origin() +
                         "/api/v1/desktop-update/{{target}}/{{current_version}}");

    const auto work = user.root.path() / "release";
    fs::create_directories(work);
    const std::string image_name = "Ormentaplan-0.2.0-x86_64.AppImage";
    const auto released = fake_appimage(
        work, {"0.2.0", to_base64(read_file(ORMENTAPLAN_TEST_RELEASE_PUBKEY)), true, 2 << 20, 7});
    write_file(work / image_name, released);
    const auto made = run_release_tool(
        "make-release",
        {image_name, "--secret-key", ORMENTAPLAN_TEST_RELEASE_KEY, "--public-key",
         ORMENTAPLAN_TEST_RELEASE_PUBKEY, "--version", "0.2.0", "--base-url",
         endpoint.origin() + "/downloads", "--notes", "Neue Ansicht", "--output", "out"},
        work);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    // The value printed for the build is the key this test build was compiled with.
    EXPECT_EQ(made.printed_pubkey(), to_base64(read_file(ORMENTAPLAN_TEST_RELEASE_PUBKEY)));

    // The vendor uploads the release folder and serves the manifest from the endpoint.
    for (const auto& entry : fs::directory_iterator(work / "out")) {
        endpoint.stage("/downloads/" + entry.path().filename().string(),
                       {200, {{"Content-Type", "application/octet-stream"}}, read_file(entry)});
    }
    const auto manifest_text = read_file(work / "out/manifest.json");
    // A page naming a target asks under that word instead of "linux".
    for (const auto& target : {"linux", "linux-x86_64"}) {
        endpoint.stage("/api/v1/desktop-update/" + std::string(target) + "/0.1.0",
                       StagedResponse::json(manifest_text));
    }
    const auto manifest = nlohmann::json::parse(manifest_text);

    const auto appimage = user.root.path() / "apps" / "Ormentaplan.AppImage";
    fs::create_directories(appimage.parent_path());
    PageSession session(user, program,
                        {{"APPIMAGE", appimage.string()}, {"SSL_CERT_FILE", ca.ca_file.string()}});
    ASSERT_TRUE(session.started()) << session.start_error();
    ASSERT_TRUE(session.open("shell://localhost/blank"));

    // The AppImage bundle takes its own entry; a page naming the generic one gets the tar.gz,
    // whose entry carries the archive's permissions instead of the old file's.
    struct Case {
        nlohmann::json check_args;
        std::string download, description;
        unsigned mode;
    };
    const std::vector<Case> cases = {
        {nlohmann::json::object(), "/downloads/" + image_name, "AppImage entry", 0751},
        {{{"target", "linux-x86_64"}},
         "/downloads/" + image_name + ".tar.gz",
         "tar.gz entry",
         0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        write_file(appimage, "old image");
        fs::permissions(appimage, fs::perms(0751));
        endpoint.clear_requests();

        const auto checked = session.invoke("plugin:updater|check", c.check_args);
        ASSERT_TRUE(checked.contains("ok") && checked["ok"].is_object()) << checked.dump();
        EXPECT_EQ(checked["ok"]["version"], "0.2.0");
        EXPECT_EQ(checked["ok"]["body"], "Neue Ansicht");
        EXPECT_EQ(checked["ok"]["date"], manifest["pub_date"]);
        EXPECT_EQ(checked["ok"]["rawJson"], manifest);

        const auto reply = session.driver().execute_async(
            install_script, nlohmann::json::array({"plugin:updater|download_and_install",
                                                   nlohmann::json{{"rid", checked["ok"]["rid"]}}}));
        ASSERT_TRUE(reply.ok()) << reply.value.dump();
        EXPECT_EQ(reply.value, nlohmann::json({{"ok", nullptr}}));
        const auto requests = endpoint.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().path, c.download);
        EXPECT_TRUE(read_file(appimage) == released);
        EXPECT_EQ(permission_bits(appimage), c.mode);
    }
    use_updater_endpoint("");
    use_site_origin("");
}

}  // namespace
}  // namespace orm::test
