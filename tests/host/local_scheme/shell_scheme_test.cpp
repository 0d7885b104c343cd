// SPDX-License-Identifier: Apache-2.0
#include "host/local_scheme/shell_scheme.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "tests/support/brotli_assets.hpp"

namespace orm::host {
namespace {

using namespace std::string_literals;

// Checks how asset serving is joined to the program's real parts: the GIO content sniffer, the
// options derived from a Configuration, and the finished scheme handler. The sniffer is tried
// alone first and then inside decide_mime, where its answer competes with the file extension. The
// handler tests fill an asset table, turn it into a context with context_with, change its
// configuration if needed, and collect the answers with serve.
TEST(GioContentSniffer, RecognisesCommonFormatsByTheirLeadingBytes) {
    const GioContentSniffer sniffer;
    struct Case {
        const char* name;
        std::string bytes;
        const char* type;
    };
    // The s suffix matters for the binary rows: it keeps the full length, while a plain literal
    // would end at its first zero byte. The PNG row would shrink to its eight signature bytes.
    const Case cases[] = {
        {"png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x20\0\0\0\x20\x08\x06\0\0\0"s, "image/png"},
        {"gif", "GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff!"s, "image/gif"},
        {"jpeg", "\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s, "image/jpeg"},
        {"pdf", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"s,
         "application/pdf"},
        {"gzip", "\x1f\x8b\x08\0\0\0\0\0\0\x03\x4b\x4c\x4a\x06\0\xc2\x41\x24\x35\x03\0\0\0"s,
         "application/gzip"},
        {"zip", "PK\x03\x04\x14\0\0\0\x08\0\0\0!\0\0\0\0\0\0\0\0\0\0\0\0\0\x05\0\0\0a.txt"s,
         "application/zip"},
        {"html without doctype",
         "<html><head><title>x</title></head><body><p>x</p></body></html>\n", "text/html"},
        {"xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><item/></root>\n",
         "application/xml"},
        {"shell script", "#!/bin/sh\nset -e\necho hello\n", "application/x-shellscript"},
    };
    for (const auto& c : cases) EXPECT_EQ(sniffer.sniff(c.bytes), c.type) << c.name;

    // An unknown binary says nothing; the extension decides.
    EXPECT_EQ(sniffer.sniff("\x01\x02\x03\x04\x05\x06\x07\x08\x00\x9a\xbc"s), std::nullopt);
}

// Runs the real sniffer through the whole type decision. Whatever it makes of a stylesheet, script
// or data file, the expected type is that of the extension, while a recognised binary such as the
// PNG named "picture.css" keeps its sniffed type.
TEST(GioContentSniffer, TextFallsToTheExtensionTable) {
    const GioContentSniffer sniffer;
    struct Case {
        std::string bytes;
        const char* path;
        const char* type;
    };
    // The same words give text/plain as "notes.txt" but text/html as "settings", because a path
    // without an extension takes the default. Leading comments, an include line or an empty body
    // must not change the type of a script or stylesheet.
    const Case cases[] = {
        {"body { margin: 0; color: #2e1f0a; }\n", "css/site.css", "text/css"},
        {"export function start() { return 1; }\n", "app.mjs", "text/javascript"},
        {"console.log(\"hi\");\n", "main.js", "text/javascript"},
        {"{\"a\": [1, 2, 3]}\n", "data.json", "application/json"},
        {"name,count\nx,1\n", "table.csv", "text/csv"},
        {"just some words\n", "notes.txt", "text/plain"},
        {"just some words\n", "settings", "text/html"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>", "logo.svg",
         "image/svg+xml"},
        {"<!DOCTYPE html>\n<html lang=\"de\"></html>", "index.html", "text/html"},
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "picture.css", "image/png"},
        // What a vendor's build writes: licence comments first, empty chunks, inline data.
        {"/*! For licence information see LICENSE.txt */\n.app{display:flex}\n", "assets/app.css",
         "text/css"},
        {"/* Copyright the vendor */\nbody { margin: 0 }\n", "update.css", "text/css"},
        {"/*! licence */\nexport function start() { return 1; }\n", "assets/index.mjs",
         "text/javascript"},
        {"// @license MIT\nimport { a } from './a.js';\nconsole.log(a);\n", "main.js",
         "text/javascript"},
        {"#include <stdio.h>\nint x;\n", "chunk.js", "text/javascript"},
        {"", "assets/empty.js", "text/javascript"},
        {"", "assets/empty.css", "text/css"},
        {"", "page", "text/html"},
        {"/* settings */\n{\"a\": 1}\n", "config.json", "application/json"},
    };
    for (const auto& c : cases) EXPECT_EQ(decide_mime(c.bytes, c.path, sniffer), c.type) << c.path;
}

// A default configuration yields no policy and no extra headers, but leaves both kinds of
// modification on. They take effect once a policy is set.
TEST(AssetServingOptions, FollowTheConfiguration) {
    Configuration config;
    const AssetServingOptions off = asset_serving_options(config);
    EXPECT_FALSE(off.policy);
    EXPECT_TRUE(off.modification.script_src);
    EXPECT_TRUE(off.modification.style_src);
    EXPECT_TRUE(off.security_headers.empty());

    config.app.csp = "default-src 'self'; script-src 'self'";
    config.app.security_headers = {{"X-Content-Type-Options", "nosniff"},
                                   {"Cross-Origin-Opener-Policy", "same-origin"}};
    const AssetServingOptions on = asset_serving_options(config);
    // The policy is optional and is dereferenced on the next line, so its presence has to be
    // asserted first.
    ASSERT_TRUE(on.policy);
    EXPECT_EQ(serialize_csp(*on.policy), "default-src 'self'; script-src 'self'");
    EXPECT_EQ(on.security_headers, (HeaderList{{"X-Content-Type-Options", "nosniff"},
                                               {"Cross-Origin-Opener-Policy", "same-origin"}}));

    struct Case {
        std::vector<std::string> disabled;
        bool script_src;
        bool style_src;
    };
    // An empty list is not the same as a setting left unset: unset allows both modifications, as
    // checked above, while an empty list forbids both. Naming "img-src" changes nothing, because
    // only script-src and style-src are ever extended.
    const Case cases[] = {
        {{}, false, false},  // the flag form: nothing may be modified
        {{"script-src"}, false, true},
        {{"style-src"}, true, false},
        {{"style-src", "script-src"}, false, false},
        {{"img-src"}, true, true},
    };
    for (const auto& c : cases) {
        config.app.disable_asset_csp_modification = c.disabled;
        const auto options = asset_serving_options(config);
        EXPECT_EQ(options.modification.script_src, c.script_src) << c.disabled.size();
        EXPECT_EQ(options.modification.style_src, c.style_src) << c.disabled.size();
    }
}

const DeploymentSettings deployment{"https://site.test", "https://site.test/update", ""};
// An opaque white image of 32 by 32 pixels with four bytes each, 4096 bytes in all, for the
// contexts built below.
const std::vector<unsigned char> icon(32 * 32 * 4, 0xff);

// The created context is copied into one that is not const, so a test can still change its
// configuration before it makes a handler.
std::shared_ptr<BuildContext> context_with(const test::AssetTable& table) {
    auto created = BuildContext::create({deployment, table.assets(), icon, std::nullopt});
    EXPECT_TRUE(created);
    return std::make_shared<BuildContext>(**created);
}

// The method, the Origin header and the body are filled with values that must not influence the
// answer. The callback refers to the local vector, so the handler has to answer before it returns.
std::vector<SchemeResponse> serve(const SchemeHandler& handler, const std::string& uri) {
    std::vector<SchemeResponse> responses;
    handler("main", SchemeRequest{uri, "POST", {{"Origin", "https://evil.test"}}, "ignored", {}},
            [&](SchemeResponse r) { responses.push_back(std::move(r)); });
    return responses;
}

// The allowed origin is the one given when the handler was made, not the one in the request's
// Origin header. The path "/anything" is not in the table and falls back to the loader page.
TEST(ShellSchemeHandler, AnswersOnceForTheWebViewsOrigin) {
    test::AssetTable table;
    table.add("/index.html", "<!doctype html><p>loader</p>")
        .add("/logo.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s);
    const auto handler = make_shell_scheme_handler(context_with(table), "https://site.test");

    auto page = serve(handler, "shell://localhost/anything");
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].status, 200);
    EXPECT_EQ(page[0].body, "<!doctype html><p>loader</p>");
    EXPECT_EQ(page[0].headers, (HeaderList{{"Access-Control-Allow-Origin", "https://site.test"},
                                           {"Content-Type", "text/html"}}));

    auto image = serve(handler, "shell://localhost/logo.png");
    ASSERT_EQ(image.size(), 1u);
    EXPECT_EQ(test::header_value(image[0], "Content-Type"), "image/png");
}

TEST(ShellSchemeHandler, DrawsADifferentRandomNonceForEachToken) {
    test::AssetTable table;
    table.add("/index.html",
              "<!doctype html><script nonce=\"__SHELL_SCRIPT_NONCE__\"></script>"
              "<script nonce=\"__SHELL_SCRIPT_NONCE__\"></script>");
    auto context = context_with(table);
    // Without a policy the response would have no Content-Security-Policy header, and the
    // assertion on it below would end the test.
    context->config.app.csp = "default-src 'self'";
    const auto handler = make_shell_scheme_handler(context, "https://site.test");

    std::set<std::string> all_nonces;
    for (int round = 0; round < 3; ++round) {
        auto responses = serve(handler, "shell://localhost/");
        ASSERT_EQ(responses.size(), 1u);
        const auto& r = responses[0];
        ASSERT_EQ(r.status, 200) << r.body;
        const std::string* csp = r.header("Content-Security-Policy");
        ASSERT_TRUE(csp);

        std::vector<std::string> nonces;
        // Collects the nonces in the order of the page. The search text is seven characters long,
        // so each value starts at position at + 7 and runs to the next quote. Going on from at + 1
        // finds the next token.
        for (auto at = r.body.find("nonce=\""); at != std::string::npos;
             at = r.body.find("nonce=\"", at + 1)) {
            const auto start = at + 7;
            nonces.push_back(r.body.substr(start, r.body.find('"', start) - start));
        }
        ASSERT_EQ(nonces.size(), 2u) << r.body;
        for (const auto& n : nonces) {
            EXPECT_FALSE(n.empty());
            // A nonce is an unsigned 64-bit number written in decimal, so nothing but digits may
            // appear.
            EXPECT_EQ(n.find_first_not_of("0123456789"), std::string::npos) << n;
            all_nonces.insert(n);
        }
        // The header has to list the same nonces as the body and in the same order; a script whose
        // nonce is missing there would be blocked by the browser.
        EXPECT_EQ(*csp, "default-src 'self'; script-src 'self' 'nonce-" + nonces[0] + "' 'nonce-" +
                            nonces[1] + "'");
    }
    // Three rounds with two tokens each give six nonces. The set drops duplicates, so a nonce
    // repeated within a page or between responses makes the count smaller.
    EXPECT_EQ(all_nonces.size(), 6u) << "every token of every response gets a fresh nonce";
}

}  // namespace
}  // namespace orm::host
