// SPDX-License-Identifier: Apache-2.0
// The example front end's update page in the real program, as a user reaches it: a link on the
// hosted site opens it in the main window, it checks the loopback HTTPS update endpoint, shows
// the release notes, downloads with progress and installs over the AppImage. The releases are
// made by tools/release/make-release with the build tree's test key.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/features/updater/signing.hpp"
#include "tests/support/app_runner.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/page_session.hpp"
#include "tests/tools/release/release_tools.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string program = built_program("tests/examples/ormentaplan-desktop-update-frontend");
const std::string update_path = "/api/v1/desktop-update/linux/0.1.0";

// The vendor's hosted page: the update flow is one link away.
const std::string hosted_page = R"(<!doctype html><title>Hosted</title>
<a id="updates" href="shell://localhost/update.html">Nach Updates suchen</a>)";

class UpdatePage : public ::testing::Test {
  protected:
    void SetUp() override {
        site = serve_site();
        site->route_page("/", hosted_page);
        use_updater_endpoint(endpoint.origin() +
                             "/api/v1/desktop-update/{{target}}/{{current_version}}");
        fs::create_directories(appimage.parent_path());
        write_file(appimage, "old image");
    }
    void TearDown() override {
        use_updater_endpoint("");
        use_site_origin("");
    }

    // Publishes a 0.2.0 release signed with `secret_key` the way a vendor does.
    std::string publish(const std::string& notes, const std::string& secret_key,
                        const std::string& public_key) {
        const auto work = user.root.path() / "release";
        fs::create_directories(work);
        const std::string name = "Ormentaplan-0.2.0-x86_64.AppImage";
        ReleaseBuild build;
        build.pubkey = to_base64(read_file(public_key));
        build.size = 3 << 20;
        const auto image = fake_appimage(work, build);
        write_file(work / name, image);
        fs::remove_all(work / "out");
        const auto made = run_release_tool(
            "make-release",
            {name, "--secret-key", secret_key, "--public-key", public_key, "--version", "0.2.0",
             "--base-url", endpoint.origin() + "/downloads", "--notes", notes, "--output", "out"},
            work);
        EXPECT_EQ(made.status, 0) << made.out << made.err;
        for (const auto& entry : fs::directory_iterator(work / "out")) {
            endpoint.stage("/downloads/" + entry.path().filename().string(),
                           {200, {{"Content-Type", "application/octet-stream"}}, read_file(entry)});
        }
        endpoint.stage(update_path, StagedResponse::json(read_file(work / "out/manifest.json")));
        return image;
    }

    // Opens the update page from the hosted site's link and waits until its check has ended.
    void open_from_site(PageSession& session) {
        ASSERT_TRUE(session.open(site->origin() + "/"));
        ASSERT_TRUE(session.driver()
                        .execute("document.getElementById('updates').click(); return true")
                        .ok());
        ASSERT_TRUE(session.driver().wait_for_script(
            "return location.href === 'shell://localhost/update.html' && "
            "document.body.dataset.state !== 'checking'",
            30s))
            << page_state(session).dump();
    }

    nlohmann::json page_state(PageSession& session) {
        return session.driver()
            .execute(R"(
              const text = (id) => document.getElementById(id).textContent;
              const visible = (id) => !document.getElementById(id).hidden;
              const bar = document.getElementById('progress');
              return { url: location.href, state: document.body.dataset.state,
                       status: text('status'), versions: text('versions'), notes: text('notes'),
                       install: visible('install'), retry: visible('retry'),
                       progress: bar.value, max: bar.max, progressText: text('progress-text') };)")
            .value;
    }

    // Clicks "Herunterladen und installieren" and waits for the flow to end.
    nlohmann::json install(PageSession& session) {
        EXPECT_TRUE(session.driver()
                        .execute("document.getElementById('install').click(); return true")
                        .ok());
        EXPECT_TRUE(session.driver().wait_for_script(
            "return ['installed', 'failed'].includes(document.body.dataset.state)", 60s));
        return page_state(session);
    }

    Environment program_environment() {
        return {{"APPIMAGE", appimage.string()}, {"SSL_CERT_FILE", ca.ca_file.string()}};
    }

    UserHome user;
    TestCa ca{user.root.path() / "ca"};
    HttpServer endpoint{ca};
    std::unique_ptr<HttpServer> site;
    fs::path appimage = user.root.path() / "apps" / "Ormentaplan.AppImage";
};

TEST_F(UpdatePage, ChecksShowsTheNotesDownloadsWithProgressAndInstalls) {
    // Markup in the notes is the vendor's text and stays text.
    const std::string notes = "Neue Ansicht für Projekte\n<b>Schneller</b> suchen";
    const auto released =
        publish(notes, ORMENTAPLAN_TEST_RELEASE_KEY, ORMENTAPLAN_TEST_RELEASE_PUBKEY);
    PageSession session(user, program, program_environment());
    ASSERT_TRUE(session.started()) << session.start_error();
    open_from_site(session);

    auto state = page_state(session);
    EXPECT_EQ(state["state"], "available") << state.dump();
    EXPECT_EQ(state["versions"], "Version 0.2.0 ist verfügbar (installiert ist 0.1.0).");
    EXPECT_EQ(state["notes"], notes);
    EXPECT_TRUE(state["install"].get<bool>());
    EXPECT_EQ(session.driver().execute("return document.querySelector('#notes b')").value, nullptr);
    EXPECT_EQ(read_file(appimage), "old image");

    state = install(session);
    EXPECT_EQ(state["state"], "installed") << state.dump();
    EXPECT_NE(state["status"].get<std::string>().find("Version 0.2.0 ist installiert"),
              std::string::npos);
    EXPECT_EQ(state["versions"], "Version 0.2.0 ersetzt Version 0.1.0.");
    // The bar reached the whole file, whose size the download announced.
    EXPECT_EQ(state["max"], static_cast<double>(released.size()));
    EXPECT_EQ(state["progress"], static_cast<double>(released.size()));
    EXPECT_NE(state["progressText"].get<std::string>().find("(100 %)"), std::string::npos)
        << state.dump();
    EXPECT_TRUE(read_file(appimage) == released);
    const auto requests = endpoint.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, "/downloads/Ormentaplan-0.2.0-x86_64.AppImage");
}

TEST_F(UpdatePage, SaysWhenThereIsNothingNewOrTheReleaseDoesNotVerify) {
    PageSession session(user, program, program_environment());
    ASSERT_TRUE(session.started()) << session.start_error();

    endpoint.stage(update_path, {204, {}, ""});
    open_from_site(session);
    auto state = page_state(session);
    EXPECT_EQ(state["state"], "current") << state.dump();
    EXPECT_EQ(state["status"], "Ormentaplan ist auf dem neuesten Stand.");
    EXPECT_FALSE(state["install"].get<bool>());

    // Signed with a key this build does not carry: the download fails verification, the page
    // says why, and the installed file stays.
    const auto stranger = make_signing_key(user.root.path(), "stranger");
    publish("Gefälscht", stranger.secret_file.string(), stranger.public_file.string());
    open_from_site(session);
    ASSERT_EQ(page_state(session)["state"], "available");
    state = install(session);
    EXPECT_EQ(state["state"], "failed") << state.dump();
    EXPECT_EQ(state["status"],
              "Das Herunterladen ist fehlgeschlagen: The signature was created with a different "
              "key than the one provided");
    EXPECT_TRUE(state["retry"].get<bool>());
    EXPECT_EQ(read_file(appimage), "old image");
}

// The folder of the AppImage refuses new names (immutable, so even root may not write it): the
// page says so in German, naming the folder, and its retry installs the package it already has.
TEST_F(UpdatePage, AFailedInstallSaysWhyAndRetriesWithoutDownloadingAgain) {
    const auto released =
        publish("Neu", ORMENTAPLAN_TEST_RELEASE_KEY, ORMENTAPLAN_TEST_RELEASE_PUBKEY);
    const auto folder = appimage.parent_path();
    if (run_program({"chattr", "+i", folder.string()}, user.root.path()) != 0) {
        GTEST_SKIP() << "chattr +i does not work here";
    }
    struct Unlock {
        fs::path folder, cwd;
        ~Unlock() { run_program({"chattr", "-i", folder.string()}, cwd); }
    } unlock{folder, user.root.path()};

    PageSession session(user, program, program_environment());
    ASSERT_TRUE(session.started()) << session.start_error();
    open_from_site(session);
    ASSERT_EQ(page_state(session)["state"], "available");
    auto state = install(session);
    EXPECT_EQ(state["state"], "failed") << state.dump();
    EXPECT_EQ(state["status"], "Die Installation ist fehlgeschlagen: Ormentaplan darf den Ordner " +
                                   folder.string() +
                                   " nicht beschreiben, in dem es installiert ist. Bitten Sie "
                                   "Ihre Systemverwaltung um das Update, oder legen Sie "
                                   "Ormentaplan in einen Ordner, der Ihnen gehört.");
    EXPECT_TRUE(state["retry"].get<bool>());
    EXPECT_EQ(read_file(appimage), "old image");

    const auto downloads = [&] {
        const auto requests = endpoint.requests();
        return std::count_if(requests.begin(), requests.end(), [](const auto& r) {
            return r.path == "/downloads/Ormentaplan-0.2.0-x86_64.AppImage";
        });
    };
    ASSERT_EQ(downloads(), 1);
    ASSERT_EQ(run_program({"chattr", "-i", folder.string()}, user.root.path()), 0);
    ASSERT_TRUE(
        session.driver().execute("document.getElementById('retry').click(); return true").ok());
    ASSERT_TRUE(session.driver().wait_for_script(
        "return ['installed', 'failed'].includes(document.body.dataset.state)", 60s));
    state = page_state(session);
    EXPECT_EQ(state["state"], "installed") << state.dump();
    EXPECT_EQ(downloads(), 1);
    EXPECT_TRUE(read_file(appimage) == released);
}

}  // namespace
}  // namespace orm::test
