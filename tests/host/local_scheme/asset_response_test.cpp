// SPDX-License-Identifier: Apache-2.0
#include "host/local_scheme/core/asset_response.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/permissions/caller_origin.hpp"
#include "tests/support/brotli_assets.hpp"

namespace orm {
namespace {

using test::AssetTable;

// Answers a fixed type and remembers whether it was asked.
class FixedSniffer final : public ContentSniffer {
  public:
    // Without an argument the sniffer answers nullopt, the case of unrecognised content, so the
    // type is left to the other rules of decide_mime.
    explicit FixedSniffer(std::optional<std::string> answer = std::nullopt)
        : answer_(std::move(answer)) {}
    // The bytes are ignored, so a test can pair any content with any answer, even one that
    // contradicts it, and see which of the two decides.
    std::optional<std::string> sniff(std::string_view) const override {
        ++calls;
        return answer_;
    }
    // The sniff method is const, so the counter has to be mutable to be raised there. It is public
    // because the tests read it directly.
    mutable int calls = 0;

  private:
    std::optional<std::string> answer_;
};

// Nonces 1, 2, 3, ... so that tests can name them.
NonceSource counting_nonces() {
    // The counter lives behind a shared pointer, so copies of the returned function continue one
    // sequence instead of each starting again. The increment comes before the value is read, which
    // makes the first nonce 1. Each call of counting_nonces makes a new counter, so every response
    // or policy under test starts from 1 again.
    auto next = std::make_shared<std::uint64_t>(0);
    return [next]() -> Result<std::uint64_t> { return ++*next; };
}

// Serves two purposes in the tests below: a response that still succeeds with it shows that no
// nonce was drawn, and a response that needs a nonce shows how the error text is passed on.
NonceSource failing_nonces() {
    return []() -> Result<std::uint64_t> { return fail("random source unavailable"); };
}

// Keeps order and duplicates, so comparing the result with a full list also catches a header that
// is extra, repeated or out of place.
std::vector<std::string> header_names(const SchemeResponse& response) {
    std::vector<std::string> names;
    for (const auto& [name, value] : response.headers) names.push_back(name);
    return names;
}

// Starts with a doctype, which settles its type as HTML without a sniffer. The ellipsis is not
// ASCII, so comparing bodies also shows that multi-byte UTF-8 arrives unchanged.
constexpr std::string_view loader_page =
    "<!doctype html><html lang=\"de\"><p>Ormentaplan wird geladen…</p></html>";

// The query and the fragment are cut off, a trailing slash is dropped, percent escapes are
// decoded, and an empty path becomes index.html. A URI with another scheme or host is not an error
// here: it also yields index.html, whatever its own path says.
TEST(AssetPath, MapsRequestUrisToAssetPaths) {
    struct Case {
        const char* uri;
        const char* path;
    };
    // For "/a?q=/b/" the cut at the question mark leaves "/a", so the slash at the end of the
    // query plays no part. An escaped slash turns into a real one: "a%2Fb" gives "a/b". Bytes that
    // are not valid UTF-8 become U+FFFD, one for the truncated pair E2 82 but one each for the
    // separate FF and FE. A percent sign without two hex digits stays as it is, as in "100%".
    const Case cases[] = {
        {"shell://localhost", "index.html"},
        {"shell://localhost/", "index.html"},
        {"shell://localhost/index.html?x=1#y", "index.html"},
        {"shell://localhost/anything/at/all", "anything/at/all"},
        {"shell://localhost/settings/", "settings"},
        {"shell://localhost?only=query", "index.html"},
        {"shell://localhost#only-fragment", "index.html"},
        {"shell://localhost/a#frag?not-a-query", "a"},
        {"shell://localhost/a?q=/b/", "a"},
        {"shell://localhost/%E2%82%AC", "\u20ac"},
        {"shell://localhost/a%20b.js", "a b.js"},
        {"shell://localhost/a%2Fb", "a/b"},
        {"shell://localhost/%C3", "\ufffd"},
        {"shell://localhost/x%FFy%FE", "x\ufffdy\ufffd"},
        {"shell://localhost/%E2%82", "\ufffd"},
        {"shell://localhost/100%", "100%"},
        // Only the app-local origin leads into the asset table.
        {"https://app.ormentaplan.de/secret.js", "index.html"},
        {"ipc://localhost/plugin", "index.html"},
        {"", "index.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(asset_path_from_uri(c.uri), c.path) << c.uri;
}

// The candidates for a path are tried in this order: the path itself, the path with ".html", the
// path with "/index.html", and finally "/index.html" of the root. The first one that can be
// decoded wins.
TEST(AssetLookup, FallsBackInOrderAndStopsAtFirstHit) {
    AssetTable table;
    // Every entry has a different body, so the bytes found tell which candidate was used. The keys
    // begin with a slash while the requested paths do not, so the lookup has to add it.
    table.add("/index.html", "root")
        .add("/page", "page exact")
        .add("/page.html", "page html")
        .add("/docs.html", "docs html")
        .add("/docs/index.html", "docs index")
        .add("/guide/index.html", "guide index")
        .add_stream("/broken",
                    test::corrupt(test::brotli_compress("broken bytes that are long enough")))
        .add("/broken.html", "broken html");
    const AssetStore store = table.store();

    struct Case {
        const char* path;
        const char* key;
        const char* body;
    };
    // For "docs" there is no "/docs", and "/docs.html" is found before "/docs/index.html" gets a
    // turn, although both exist. For "guide" the first two candidates are missing and the third is
    // found. "nowhere/at/all" misses three times and ends at the root page.
    const Case cases[] = {
        {"page", "/page", "page exact"},
        {"docs", "/docs.html", "docs html"},
        {"guide", "/guide/index.html", "guide index"},
        {"broken", "/broken.html", "broken html"},  // an undecodable stream is skipped
        {"index.html", "/index.html", "root"},
        {"nowhere/at/all", "/index.html", "root"},
        {"\u20ac", "/index.html", "root"},
    };
    for (const auto& c : cases) {
        auto found = find_asset(store, c.path);
        // The key and the bytes may be read only from a successful result, so this has to stop the
        // test instead of letting it go on.
        ASSERT_TRUE(found) << c.path;
        EXPECT_EQ(found->key, c.key) << c.path;
        EXPECT_EQ(found->bytes, c.body) << c.path;
    }
}

// With no "/index.html" in the table even the last candidate fails. The message then names the
// path as requested, without a leading slash, and not the last key that was tried.
TEST(AssetLookup, NamesTheRequestedPathWhenNothingIsFound) {
    AssetTable table;
    table.add("/app.js", "x");
    auto found = find_asset(table.store(), "missing/page");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "asset not found: missing/page");
}

// An unknown extension and a missing one give the same default, text/html. That is why
// "archive.tar.gz" and "README" agree: "gz" is not in the table. In "dir.d/file" the dot belongs
// to a directory, and the result is again the default.
TEST(MimeType, ExtensionTableCoversEveryRow) {
    struct Case {
        const char* path;
        const char* type;
    };
    const Case cases[] = {
        {"data.bin", "application/octet-stream"},
        {"style.css", "text/css"},
        {"style.less", "text/css"},
        {"style.sass", "text/css"},
        {"style.styl", "text/css"},
        {"table.csv", "text/csv"},
        {"page.html", "text/html"},
        {"favicon.ico", "image/vnd.microsoft.icon"},
        {"app.js", "text/javascript"},
        {"module.mjs", "text/javascript"},
        {"data.json", "application/json"},
        {"data.jsonld", "application/ld+json"},
        {"clip.mp4", "video/mp4"},
        {"letter.rtf", "application/rtf"},
        {"logo.svg", "image/svg+xml"},
        {"notes.txt", "text/plain"},
        {"archive.tar.gz", "text/html"},  // the extension after the last dot only
        {"app.min.js", "text/javascript"},
        {"README", "text/html"},
        {"index", "text/html"},
        {"dir.d/file", "text/html"},
        {"", "text/html"},
    };
    for (const auto& c : cases) EXPECT_EQ(mime_from_extension(c.path), c.type) << c.path;
}

// The rules apply in a fixed order: an .svg path, then a leading doctype, then the sniffer, then
// the extension table. Some sniffed answers do not count and leave the choice to the table:
// text/plain, the C source type, the zero-size type and application/javascript all do so here.
TEST(MimeType, SniffedContentDecidesBeforeTheExtension) {
    struct Case {
        const char* name;
        std::string_view bytes;
        const char* path;
        std::optional<std::string> sniffed;
        const char* type;
        bool sniffer_asked;
    };
    // In the svg rows and the first doctype row the sniffer would give a different type from the
    // expected one, so a wrong order of rules changes the result. The svg row with a doctype shows
    // that the path is checked before the content. "<!doctype htm>" is no HTML doctype, so the
    // sniffer is asked, has no answer, and ".json" decides.
    const Case cases[] = {
        {"svg is never sniffed", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "logo.svg",
         "application/xml", "image/svg+xml", false},
        {"svg even with a doctype", "<!doctype html>", "icons/logo.svg", "text/html",
         "image/svg+xml", false},
        {"lower-case doctype", "<!doctype html><p>x</p>", "notes.txt", "text/plain", "text/html",
         false},
        {"upper-case doctype after white space", " \r\n\t<!DOCTYPE HTML>", "a.js", std::nullopt,
         "text/html", false},
        {"mixed-case doctype", "<!DocType Html>", "data.json", std::nullopt, "text/html", false},
        {"a sniffed binary type wins", "\x89PNG\r\n", "picture.css", "image/png", "image/png",
         true},
        {"a sniffed text type other than plain wins", "#!/bin/sh\n", "run.txt",
         "application/x-shellscript", "application/x-shellscript", true},
        {"plain text falls to the table", "body { margin: 0 }", "site.css", "text/plain",
         "text/css", true},
        {"no answer falls to the table", "export {}", "main.mjs", std::nullopt, "text/javascript",
         true},
        {"no answer, no extension", "hello", "settings", std::nullopt, "text/html", true},
        {"not quite a doctype", "<!doctype htm>", "x.json", std::nullopt, "application/json", true},
        {"a commented stylesheet sniffed as C", "/* licence */ a{}", "a.css", "text/x-csrc",
         "text/css", true},
        {"an empty script sniffed as zero size", "", "a.js", "application/x-zerosize",
         "text/javascript", true},
        {"a script sniffed as script", "var a;", "a.mjs", "application/javascript",
         "text/javascript", true},
        {"a sniffed font wins", "wOF2", "f.css", "font/woff2", "font/woff2", true},
        {"a sniffed archive wins", "PK\x03\x04", "a.js", "application/zip", "application/zip",
         true},
    };
    for (const auto& c : cases) {
        // A new sniffer for each row starts the count at zero, so calls from earlier rows cannot
        // leak in.
        FixedSniffer sniffer(c.sniffed);
        EXPECT_EQ(decide_mime(c.bytes, c.path, sniffer), c.type) << c.name;
        // A call in these rows would mean that the svg or doctype rule ran too late, even if the
        // resulting type happened to be right.
        if (!c.sniffer_asked) {
            EXPECT_EQ(sniffer.calls, 0) << c.name;
        }
    }
}

// The table holds a single page, so every path ends there through the last fallback. The failing
// nonce source shows that serving without a policy draws no nonce.
TEST(AssetResponse, ServesTheLoaderPageForEveryPath) {
    AssetTable table;
    table.add("/index.html", loader_page);
    const AssetStore store = table.store();
    FixedSniffer sniffer;
    // The .js and .css requests also expect text/html, because the type follows the asset that was
    // found, which begins with a doctype, and not the extension in the request.
    for (const char* uri :
         {"shell://localhost", "shell://localhost/", "shell://localhost/index.html?x=1#y",
          "shell://localhost/anything/at/all", "shell://localhost/a/b.js",
          "shell://localhost/%E2%82%AC", "shell://localhost/style.css"}) {
        // Empty options mean no policy and no security headers, so only the two headers that every
        // response here carries are left.
        const auto response = respond_to_asset_request(store, uri, "https://app.ormentaplan.de", {},
                                                       sniffer, failing_nonces());
        EXPECT_EQ(response.status, 200) << uri;
        EXPECT_EQ(response.body, loader_page) << uri;
        EXPECT_EQ(header_names(response),
                  (std::vector<std::string>{"Access-Control-Allow-Origin", "Content-Type"}))
            << uri;
        // The name is written in lower case on purpose: header lookup ignores case, although the
        // list stores "Content-Type". The pointer is null when a header is absent, so it is
        // checked before the value is read.
        ASSERT_TRUE(response.header("content-type")) << uri;
        EXPECT_EQ(test::header_value(response, "content-type"), "text/html") << uri;
        EXPECT_EQ(test::header_value(response, "Access-Control-Allow-Origin"),
                  "https://app.ormentaplan.de")
            << uri;
        EXPECT_EQ(response.header("Content-Security-Policy"), nullptr) << uri;
    }
}

// HeaderList comparison depends on order. Configured security headers come first, in their
// configured order, then the allowed origin, then the content type, and the policy comes last.
TEST(AssetResponse, HeadersComeInSendingOrder) {
    AssetTable table;
    table.add("/index.html", loader_page).add("/app.js", "console.log(1)");
    const AssetStore store = table.store();
    FixedSniffer sniffer;

    AssetServingOptions options;
    options.security_headers = {{"X-Frame-Options", "DENY"},
                                {"Cross-Origin-Opener-Policy", "same-origin"}};
    const auto plain = respond_to_asset_request(store, "shell://localhost/", "https://site.test",
                                                options, sniffer, counting_nonces());
    EXPECT_EQ(plain.headers, (HeaderList{{"X-Frame-Options", "DENY"},
                                         {"Cross-Origin-Opener-Policy", "same-origin"},
                                         {"Access-Control-Allow-Origin", "https://site.test"},
                                         {"Content-Type", "text/html"}}));

    // The loader page has no nonce tokens and the store has no hashes, so the policy is sent
    // exactly as it was configured.
    options.policy = parse_csp("default-src 'self'");
    const auto html = respond_to_asset_request(store, "shell://localhost/", "https://site.test",
                                               options, sniffer, counting_nonces());
    EXPECT_EQ(html.headers, (HeaderList{{"X-Frame-Options", "DENY"},
                                        {"Cross-Origin-Opener-Policy", "same-origin"},
                                        {"Access-Control-Allow-Origin", "https://site.test"},
                                        {"Content-Type", "text/html"},
                                        {"Content-Security-Policy", "default-src 'self'"}}));

    // The policy belongs to HTML assets only.
    const auto script =
        respond_to_asset_request(store, "shell://localhost/app.js", "https://site.test", options,
                                 sniffer, counting_nonces());
    // The policy is still set in the options here, so its absence from the names below comes from
    // the type of the asset. The silent sniffer leaves that type to the .js extension.
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(header_names(script),
              (std::vector<std::string>{"X-Frame-Options", "Cross-Origin-Opener-Policy",
                                        "Access-Control-Allow-Origin", "Content-Type"}));
    EXPECT_EQ(test::header_value(script, "Content-Type"), "text/javascript");
}

// A root page that exists but cannot be decoded ends the same way as a missing one: no candidate
// is left, and the lookup error becomes the body of a 500 response.
TEST(AssetResponse, AnswersFiveHundredWithTheErrorText) {
    AssetTable corrupt_root;
    corrupt_root.add_stream("/index.html",
                            test::corrupt(test::brotli_compress(std::string(loader_page))));
    AssetTable no_root;
    no_root.add("/app.js", "x");
    FixedSniffer sniffer;

    struct Case {
        const AssetTable& table;
        const char* uri;
        const char* body;
    };
    // The first two URIs have an empty path, which turns into index.html before the lookup, so
    // that name appears in the message. The third keeps its own path, although the root page was
    // the last candidate tried.
    const Case cases[] = {
        {corrupt_root, "shell://localhost/", "asset not found: index.html"},
        {corrupt_root, "shell://localhost", "asset not found: index.html"},
        {corrupt_root, "shell://localhost/some/page", "asset not found: some/page"},
        {no_root, "shell://localhost/missing.css", "asset not found: missing.css"},
    };
    for (const auto& c : cases) {
        const auto response = respond_to_asset_request(c.table.store(), c.uri, "null", {}, sniffer,
                                                       counting_nonces());
        EXPECT_EQ(response.status, 500) << c.uri;
        EXPECT_EQ(response.body, c.body) << c.uri;
        ASSERT_TRUE(response.header("Content-Type")) << c.uri;
        EXPECT_EQ(test::header_value(response, "Content-Type"), "text/plain") << c.uri;
        // Error responses carry the allowed origin too. Without it a cross-origin fetch could not
        // read the error text.
        ASSERT_TRUE(response.header("Access-Control-Allow-Origin")) << c.uri;
        EXPECT_EQ(test::header_value(response, "Access-Control-Allow-Origin"), "null") << c.uri;
        EXPECT_EQ(response.header("Content-Security-Policy"), nullptr) << c.uri;
    }
}

// Writing a parsed policy normalises it: runs of spaces and tabs become one space, empty
// directives vanish, and "; " stands between directives but not at the end. In the second row ";;"
// and the last ";" leave no trace. A directive without sources is written as its bare name.
TEST(ContentSecurityPolicy, ParsesAndWritesAnEquivalentPolicy) {
    struct Case {
        const char* policy;
        const char* written;
    };
    const Case cases[] = {
        {"default-src 'self'; img-src * data:", "default-src 'self'; img-src * data:"},
        {"  default-src   'self'\t;; img-src  data: ;  ", "default-src 'self'; img-src data:"},
        {"upgrade-insecure-requests", "upgrade-insecure-requests"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serialize_csp(parse_csp(c.policy)), c.written) << c.policy;

    const auto policy = parse_csp("script-src 'self' https://cdn.test; style-src 'unsafe-inline'");
    // The size has to be right before the elements are indexed below. Directives keep the order in
    // which they stand in the text.
    ASSERT_EQ(policy.size(), 2u);
    EXPECT_EQ(policy[0].name, "script-src");
    EXPECT_EQ(policy[0].sources, (std::vector<std::string>{"'self'", "https://cdn.test"}));
    EXPECT_EQ(policy[1].name, "style-src");
}

// The style token stands between the two script tokens, yet it gets nonce 3, because both script
// tokens are served first. A change in the order of replacement would change these numbers.
TEST(ContentSecurityPolicy, EachNonceTokenGetsItsOwnNonceThenHashesFollow) {
    const std::string body =
        "<script nonce=\"__SHELL_SCRIPT_NONCE__\">a()</script>"
        "<style nonce=\"__SHELL_STYLE_NONCE__\">p{}</style>"
        "<script nonce=\"__SHELL_SCRIPT_NONCE__\">b()</script>";
    // The kinds are interleaved, so the result shows that each directive takes only its own hashes
    // and keeps their order: s1 and s2 go to script-src, t1 to style-src.
    const std::vector<CspHash> hashes = {{CspHash::Kind::Script, "'sha256-s1'"},
                                         {CspHash::Kind::Style, "'sha256-t1'"},
                                         {CspHash::Kind::Script, "'sha256-s2'"}};

    auto result =
        apply_csp(body, parse_csp("default-src 'none'; script-src 'self' https://cdn.test"), hashes,
                  {}, counting_nonces());
    ASSERT_TRUE(result) << result.error();
    // Script tokens are replaced first, one at a time, then style tokens.
    EXPECT_EQ(result->body,
              "<script nonce=\"1\">a()</script><style nonce=\"3\">p{}</style><script "
              "nonce=\"2\">b()</script>");
    // Existing sources stay in front, followed by the nonces and then the hashes. The policy had
    // no style-src, so one is created; it starts with 'self' and does not take over 'none' from
    // default-src.
    EXPECT_EQ(result->header,
              "default-src 'none'; "
              "script-src 'self' https://cdn.test 'nonce-1' 'nonce-2' 'sha256-s1' 'sha256-s2'; "
              "style-src 'self' 'nonce-3' 'sha256-t1'");
}

// A page with nothing to add keeps its policy as it is. Once script-src or style-src exists,
// browsers no longer consult default-src for that kind, so a new directive needs 'self' to keep
// the page's own files allowed.
TEST(ContentSecurityPolicy, DirectivesAreTouchedOnlyWhenSomethingIsAdded) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<CspHash> hashes;
        const char* header;
    };
    const Case cases[] = {
        {"no tokens, no hashes", "<p>static</p>", {}, "default-src 'self'"},
        {"script hash only",
         "<p></p>",
         {{CspHash::Kind::Script, "'sha256-a'"}},
         "default-src 'self'; script-src 'self' 'sha256-a'"},
        {"style token only",
         "<style nonce=\"__SHELL_STYLE_NONCE__\"></style>",
         {},
         "default-src 'self'; style-src 'self' 'nonce-1'"},
    };
    for (const auto& c : cases) {
        auto result =
            apply_csp(c.body, parse_csp("default-src 'self'"), c.hashes, {}, counting_nonces());
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->header, c.header) << c.name;
    }

    // 'self' is added once, wherever it already stands in the list.
    auto result = apply_csp("__SHELL_SCRIPT_NONCE__", parse_csp("script-src https://a.test 'self'"),
                            {}, {}, counting_nonces());
    ASSERT_TRUE(result);
    // The token is replaced wherever it occurs, even outside an attribute as in this body. The
    // nonce goes to the end and the existing sources keep their order.
    EXPECT_EQ(result->header, "script-src https://a.test 'self' 'nonce-1'");
}

// A directive that is switched off gets neither nonces nor hashes, and its tokens stay in the body
// untouched.
TEST(ContentSecurityPolicy, ModificationCanBeSwitchedOffPerDirective) {
    const std::string body =
        "<script nonce=\"__SHELL_SCRIPT_NONCE__\"></script><style "
        "nonce=\"__SHELL_STYLE_NONCE__\"></style>";
    const std::vector<CspHash> hashes = {{CspHash::Kind::Script, "'sha256-s'"},
                                         {CspHash::Kind::Style, "'sha256-t'"}};
    struct Case {
        CspModification modification;
        const char* body;
        const char* header;
    };
    // The first flag is for scripts, the second for styles. With scripts off the style token gets
    // nonce 1 instead of 2, because no nonce is drawn for tokens that are left alone. With both
    // off the policy comes back unchanged.
    const Case cases[] = {
        {{true, true},
         "<script nonce=\"1\"></script><style nonce=\"2\"></style>",
         "img-src data:; script-src 'self' 'nonce-1' 'sha256-s'; style-src 'self' 'nonce-2' "
         "'sha256-t'"},
        {{false, true},
         "<script nonce=\"__SHELL_SCRIPT_NONCE__\"></script><style nonce=\"1\"></style>",
         "img-src data:; style-src 'self' 'nonce-1' 'sha256-t'"},
        {{true, false},
         "<script nonce=\"1\"></script><style nonce=\"__SHELL_STYLE_NONCE__\"></style>",
         "img-src data:; script-src 'self' 'nonce-1' 'sha256-s'"},
        {{false, false},
         "<script nonce=\"__SHELL_SCRIPT_NONCE__\"></script><style "
         "nonce=\"__SHELL_STYLE_NONCE__\"></style>",
         "img-src data:"},
    };
    for (const auto& c : cases) {
        auto result =
            apply_csp(body, parse_csp("img-src data:"), hashes, c.modification, counting_nonces());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->body, c.body) << c.header;
        EXPECT_EQ(result->header, c.header);
    }
}

TEST(ContentSecurityPolicy, ServedPagesCarryNoncesAndFailWithoutARandomSource) {
    AssetTable table;
    table.add("/index.html", "<!doctype html><script nonce=\"__SHELL_SCRIPT_NONCE__\"></script>")
        .add("/page.html", "<!doctype html><script nonce=\"__SHELL_SCRIPT_NONCE__\"></script>\xff")
        .add("/plain.html", "<!doctype html><p>no tokens</p>");
    // Hashes are stored per asset key. This style hash belongs to "/page.html" alone, so the
    // response for "/plain.html" further down has no style-src.
    const AssetStore store = table.store({{"/page.html", {{CspHash::Kind::Style, "'sha256-p'"}}}});
    FixedSniffer sniffer;
    AssetServingOptions options;
    options.policy = parse_csp("default-src 'self'");

    // "/page" reaches "/page.html" through the fallback; the found key decides that it is HTML.
    const auto page = respond_to_asset_request(store, "shell://localhost/page", "https://site.test",
                                               options, sniffer, counting_nonces());
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<!doctype html><script nonce=\"1\"></script>\ufffd")
        << "invalid UTF-8 is replaced";
    ASSERT_TRUE(page.header("Content-Security-Policy"));
    // The script-src comes from the token in the body, the style-src only from the stored hash,
    // since the page has no style token.
    EXPECT_EQ(test::header_value(page, "Content-Security-Policy"),
              "default-src 'self'; script-src 'self' 'nonce-1'; style-src 'self' 'sha256-p'");

    const auto failed = respond_to_asset_request(store, "shell://localhost/", "https://site.test",
                                                 options, sniffer, failing_nonces());
    // When a nonce cannot be drawn the page is withheld altogether, and the client gets the error
    // text without a policy.
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "random source unavailable");
    EXPECT_EQ(test::header_value(failed, "Content-Type"), "text/plain");
    EXPECT_EQ(failed.header("Content-Security-Policy"), nullptr);

    // Without tokens no nonce is drawn, so a broken random source does not matter.
    const auto plain =
        respond_to_asset_request(store, "shell://localhost/plain.html", "https://site.test",
                                 options, sniffer, failing_nonces());
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(test::header_value(plain, "Content-Security-Policy"), "default-src 'self'");
}

// Scheme and host come out in lower case, and user data, path, query and fragment are dropped.
// URLs without a usable origin, and text that is no URL, give the string "null".
TEST(WindowOrigin, NamesSchemeHostAndOnlyAnExplicitPort) {
    struct Case {
        const char* url;
        const char* origin;
    };
    // A port equal to the scheme's default is left out even when it is written: 443 for https and
    // 80 for http. So ":8443" stays and ":443" goes. The custom shell scheme still has an origin
    // of its own, while data, about, file and mailto URLs have none.
    const Case cases[] = {
        {"https://app.ormentaplan.de/", "https://app.ormentaplan.de"},
        {"https://app.ormentaplan.de", "https://app.ormentaplan.de"},
        {"https://app.ormentaplan.de/path/page?q=1#f", "https://app.ormentaplan.de"},
        {"https://app.ormentaplan.de:8443/", "https://app.ormentaplan.de:8443"},
        {"https://app.ormentaplan.de:443/", "https://app.ormentaplan.de"},
        {"http://127.0.0.1:80/", "http://127.0.0.1"},
        {"http://127.0.0.1:8080/index.html", "http://127.0.0.1:8080"},
        {"HTTPS://App.Example.TEST/", "https://app.example.test"},
        {"https://user:pw@site.test/", "https://site.test"},
        {"shell://localhost/index.html", "shell://localhost"},
        {"data:text/html,<p>hi</p>", "null"},
        {"about:blank", "null"},
        {"file:///tmp/page.html", "null"},
        {"mailto:someone@site.test", "null"},
        {"not a url", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(window_origin_of(c.url), c.origin) << c.url;
}

}  // namespace
}  // namespace orm
