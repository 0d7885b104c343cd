// SPDX-License-Identifier: Apache-2.0
// The front end as this program embeds it, built for the test site https://site.test.

#include <gtest/gtest.h>

#include <algorithm>

#include "host/local_scheme/shell_scheme.hpp"
#include "runtime/assets/embedded_assets.hpp"
#include "runtime/context/build_context.hpp"

namespace orm::host {
namespace {

// Builds a context from the embedded assets for one test site and checks it from the raw asset
// table up to the finished scheme response. Each test makes its own context through
// embedded_context, which records a failure and returns null when creation fails, so the pointer
// has to be asserted before use. Two tests read the icon and the page directly; the last sends
// URIs through the scheme handler and compares every answer with the stored page.
std::shared_ptr<const BuildContext> embedded_context() {
    auto context = BuildContext::create(
        {{"https://site.test",
          "https://site.test/api/v1/desktop-update/{{target}}/{{current_version}}", ""},
         embedded_assets(),
         default_window_icon_rgba(),
         std::nullopt});
    EXPECT_TRUE(context) << (context ? "" : context.error());
    return context ? *context : nullptr;
}

TEST(EmbeddedFrontEnd, HoldsOnlyTheLoaderPageAndAnOpaqueIcon) {
    const auto context = embedded_context();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->assets.keys(), (std::vector<std::string_view>{"/index.html"}));

    const auto& icon = context->default_window_icon.rgba;
    ASSERT_EQ(icon.size(), 4096u);
    // Each pixel takes four bytes with alpha last, so the loop visits bytes 3, 7 and so on up to
    // 4095, which covers 1024 pixels.
    for (std::size_t alpha = 3; alpha < icon.size(); alpha += 4) {
        ASSERT_EQ(static_cast<unsigned char>(icon[alpha]), 0xff) << "pixel " << alpha / 4;
    }
}

TEST(EmbeddedFrontEnd, LoaderPageShowsTheSpinnerAndReplacesItselfWithTheSite) {
    const auto context = embedded_context();
    ASSERT_TRUE(context);
    const auto page = context->assets.get("/index.html");
    ASSERT_TRUE(page);

    auto lower = *page;
    // The parameter is unsigned because tolower is undefined for negative values, which the bytes
    // of non-ASCII characters can have. The lower-case copy makes the markup checks independent of
    // case.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check.
    EXPECT_EQ(lower.rfind("<!doctype html>", 0), 0u);
    for (const char* part : {"lang=\"de\"", "charset=\"utf-8\"", "width=device-width",
                             "initial-scale=1.0", "<title>ormentaplan</title>"}) {
        EXPECT_NE(lower.find(part), std::string::npos) << part;
    }
    for (const char* part :
         {"Ormentaplan wird geladen\u2026</p>", "#f7f2eb", "#2e1f0a", "#b87a1a",
          "rgba(184, 122, 26, 0.2)", "0.8s linear infinite", "360deg", "100vh",
          "system-ui, -apple-system, sans-serif", "location.replace(\"https://site.test/\")"}) {
        EXPECT_NE(page->find(part), std::string::npos) << part;
    }
    // The page needs nothing but itself.
    for (const char* part : {"src=", "href=", "@import", "url("}) {
        EXPECT_EQ(lower.find(part), std::string::npos) << part;
    }
}

TEST(EmbeddedFrontEnd, EveryPathIsAnsweredWithTheLoaderPage) {
    const auto context = embedded_context();
    ASSERT_TRUE(context);
    const auto page = context->assets.get("/index.html");
    const auto handler = make_shell_scheme_handler(context, "https://site.test");
    for (const char* uri :
         {"shell://localhost", "shell://localhost/", "shell://localhost/index.html?x=1#y",
          "shell://localhost/anything/at/all", "shell://localhost/%E2%82%AC",
          "shell://localhost/a/b.js"}) {
        // Every callback adds an entry, so a missing answer shows as size 0 and a second one as
        // size 2.
        std::vector<SchemeResponse> responses;
        SchemeRequest request;
        request.uri = uri;
        handler("main", std::move(request),
                [&](SchemeResponse r) { responses.push_back(std::move(r)); });
        ASSERT_EQ(responses.size(), 1u) << uri;
        EXPECT_EQ(responses[0].status, 200) << uri;
        EXPECT_EQ(responses[0].body, page) << uri;
        EXPECT_EQ(responses[0].headers,
                  (HeaderList{{"Access-Control-Allow-Origin", "https://site.test"},
                              {"Content-Type", "text/html"}}))
            << uri;
    }
}

}  // namespace
}  // namespace orm::host
