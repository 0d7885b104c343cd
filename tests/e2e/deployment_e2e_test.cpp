// SPDX-License-Identifier: Apache-2.0
// Where a build gets its hosted site from: the product only from what it was built with, the
// test build from the environment when a test names one, else from its compiled values.

#include <gtest/gtest.h>

#include "tests/support/app_runner.hpp"
#include "tests/support/page_session.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/x11.hpp"

namespace orm::test {
namespace {

using namespace std::chrono_literals;

// Starts both builds with chosen environment variables and compares how they treat them. The
// product must neither contain the names of the test variables nor react to their values. The test
// build must exit with an error on a bad value, and otherwise write the site's address into the
// loader page it serves.
const std::string product = built_program("app/ormentaplan-desktop");
const std::string test_build = built_program("tests/e2e/ormentaplan-desktop-e2e");

TEST(Deployment, OnlyTheTestBuildNamesTheTestVariables) {
    // Searches the executables as plain bytes. Finding the names in the test build shows that the
    // search can find them at all, which gives their absence from the product its meaning.
    const auto product_bytes = read_file(product);
    const auto test_bytes = read_file(test_build);
    // An unreadable file may come back empty, and a search in an empty string finds nothing, so
    // the check below would pass without having looked at the product.
    ASSERT_FALSE(product_bytes.empty());
    for (const char* name : {site_origin_variable, updater_endpoint_variable}) {
        EXPECT_EQ(product_bytes.find(name), std::string::npos) << name;
        EXPECT_NE(test_bytes.find(name), std::string::npos) << name;
    }
}

// Both builds get the same two bad values. The test build has to exit with status 2 and name the
// origin variable; the product has to open its window all the same.
TEST(Deployment, TheProductStartsWhereTheTestBuildRefusesABadSiteOrigin) {
    UserHome user;
    Environment env = user.environment();
    env[site_origin_variable] = "not an origin";
    env[updater_endpoint_variable] = "neither an endpoint";

    auto refused = start_program(user, test_build, {}, env);
    EXPECT_EQ(refused->wait(30s), 2);
    EXPECT_NE(refused->stderr_text().find(std::string(site_origin_variable) +
                                          " must be an http(s) origin"),
              std::string::npos)
        << refused->stderr_text();

    auto app = start_program(user, product, {}, env);
    X11Client x11;
    EXPECT_TRUE(x11.find_window("Ormentaplan", app->pid(), 30s)) << app->stderr_text();
}

TEST(Deployment, TheTestBuildRefusesWhatIsNoPlainOrigin) {
    const struct {
        const char* variable;
        const char* value;
    } cases[] = {
        {site_origin_variable, "ftp://127.0.0.1:21"},
        {site_origin_variable, "http://127.0.0.1:8080/app"},
        {site_origin_variable, "http://127.0.0.1:8080/?x=1"},
        {site_origin_variable, "http://user@127.0.0.1:8080"},
        // Would end the loader page's script string.
        {site_origin_variable, "http://a\"b.test"},
        {updater_endpoint_variable, "file:///update.json"},
        {updater_endpoint_variable, "::"},
    };
    // One variable is set per case, in a fresh home, so the message can only be about that value.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        UserHome user;
        Environment env = user.environment();
        env[c.variable] = c.value;
        auto app = start_program(user, test_build, {}, env);
        EXPECT_EQ(app->wait(30s), 2);
        EXPECT_NE(app->stderr_text().find(std::string(c.variable) + " must be"), std::string::npos)
            << app->stderr_text();
    }
}

// The loader page as the running program serves it to a local page.
std::string loader_page(PageSession& session) {
    if (!session.open("shell://localhost/blank")) return "no local page";
    const auto reply = session.driver().execute_async(R"(
        const done = arguments[arguments.length - 1];
        fetch('shell://localhost/').then((r) => r.text()).then(done, (e) => done(String(e)));)");
    return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
}

TEST(Deployment, TheTestBuildFillsTheSiteIntoTheLoaderPageOrKeepsItsCompiledOne) {
    const auto site = serve_site();
    site->route_page("/", "<!doctype html><title>Hosted</title>");
    const std::string port = std::to_string(site->port());
    const struct {
        std::string origin;  // given to the program; empty leaves the variable unset
        std::string site_url;
    } cases[] = {
        {"", "http://127.0.0.1:9/"},
        {site->origin() + "/", site->origin() + "/"},
        {"HTTP://LOCALHOST:" + port, "http://localhost:" + port + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        UserHome user;
        // Has to come before the session, which starts the program.
        use_site_origin(c.origin);
        PageSession session(user, test_build);
        ASSERT_TRUE(session.started()) << session.start_error();
        const auto page = loader_page(session);
        EXPECT_NE(page.find("location.replace(\"" + c.site_url + "\")"), std::string::npos) << page;
        // A leftover placeholder would mean that the page was served without being filled in.
        EXPECT_EQ(page.find("@ORMENTAPLAN_SITE_URL@"), std::string::npos) << page;
    }
}

}  // namespace
}  // namespace orm::test
