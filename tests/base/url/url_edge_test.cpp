// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.hpp"
#include "base/url/url_cache.hpp"

namespace {

using orm::Url;
using orm::percent::EncodeSet;

// Checks URL parsing, percent coding and the URL cache against results written out by hand. A row
// of Expected pairs one input with the parts the parser must report for it; the test parses the
// input and compares getter by getter. The other tests have small tables of their own for rejected
// text, resolving against a base, international hosts and the percent-encode sets. The cache is
// checked last, by comparing its answers with direct calls of Url::parse(). The rows hold views of
// string literals, so they own no text.
struct Expected {
    std::string_view input;
    std::string_view href;
    std::string_view origin;
    std::string_view hostname;
    std::string_view port;
    std::string_view pathname;
    std::string_view search;
    std::string_view hash;
};

// The addresses this program itself builds, serves, classifies or receives.
TEST(UrlProgramAddresses, ParseToTheComponentsTheProgramRelies) {
    const Expected cases[] = {
        {"shell://localhost", "shell://localhost", "null", "localhost", "", "", "", ""},
        {"shell://localhost/index.html?x=1#top", "shell://localhost/index.html?x=1#top", "null",
         "localhost", "", "/index.html", "?x=1", "#top"},
        {"shell://localhost.evil/", "shell://localhost.evil/", "null", "localhost.evil", "", "/",
         "", ""},
        {"shell://localhost@evil/", "shell://localhost@evil/", "null", "evil", "", "/", "", ""},
        // Hosts of non-special schemes keep their case, so this is not "localhost".
        {"shell://LOCALHOST/", "shell://LOCALHOST/", "null", "LOCALHOST", "", "/", "", ""},
        {"shell://localhost:8080/", "shell://localhost:8080/", "null", "localhost", "8080", "/", "",
         ""},
        {"ipc://localhost/plugin%3Aevent%7Clisten", "ipc://localhost/plugin%3Aevent%7Clisten",
         "null", "localhost", "", "/plugin%3Aevent%7Clisten", "", ""},
        {"ipc://localhost/plugin:event|listen", "ipc://localhost/plugin:event|listen", "null",
         "localhost", "", "/plugin:event|listen", "", ""},
        {"ORMENTAPLAN://open/42", "ormentaplan://open/42", "null", "open", "", "/42", "", ""},
        {"ormentaplan:open", "ormentaplan:open", "null", "", "", "open", "", ""},
        {"https://app.ormentaplan.de", "https://app.ormentaplan.de/", "https://app.ormentaplan.de",
         "app.ormentaplan.de", "", "/", "", ""},
        {"HTTPS://App.Ormentaplan.DE:443/", "https://app.ormentaplan.de/",
         "https://app.ormentaplan.de", "app.ormentaplan.de", "", "/", "", ""},
        {"https://app.ormentaplan.de:8443/x", "https://app.ormentaplan.de:8443/x",
         "https://app.ormentaplan.de:8443", "app.ormentaplan.de", "8443", "/x", "", ""},
        // Braces are escaped in the path but left alone in the query.
        {"https://app.ormentaplan.de/api/v1/desktop-update/{{target}}/"
         "{{current_version}}?a={{arch}}",
         "https://app.ormentaplan.de/api/v1/desktop-update/%7B%7Btarget%7D%7D/"
         "%7B%7Bcurrent_version%7D%7D?a={{arch}}",
         "https://app.ormentaplan.de", "app.ormentaplan.de", "",
         "/api/v1/desktop-update/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D", "?a={{arch}}",
         ""},
        {"blob:https://app.ormentaplan.de/0b1c", "blob:https://app.ormentaplan.de/0b1c",
         "https://app.ormentaplan.de", "", "", "https://app.ormentaplan.de/0b1c", "", ""},
        {"data:text/html,<p>hi</p>", "data:text/html,<p>hi</p>", "null", "", "",
         "text/html,<p>hi</p>", "", ""},
        {"about:blank", "about:blank", "null", "", "", "blank", "", ""},
        {"http://[::ffff:127.0.0.1]:80/", "http://[::ffff:7f00:1]/", "http://[::ffff:7f00:1]",
         "[::ffff:7f00:1]", "", "/", "", ""},
        {"http://0x7f.1/", "http://127.0.0.1/", "http://127.0.0.1", "127.0.0.1", "", "/", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto url = Url::parse(c.input);
        // A failed parse ends the whole test here, because the getters below need a URL.
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(url->href(), c.href);
        // The schemes shell, ipc, data and about have no origin of their own and give the text
        // "null". A blob URL takes the origin of the address inside its path, though its own
        // hostname is empty.
        EXPECT_EQ(url->origin(), c.origin);
        EXPECT_EQ(url->hostname(), c.hostname);
        // A port equal to the scheme's default is dropped, as 443 is for https and 80 for http,
        // while 8443 is kept.
        EXPECT_EQ(url->port(), c.port);
        // Parsing neither decodes nor adds escapes for ":" and "|" in this path, so
        // "plugin%3Aevent%7Clisten" and "plugin:event|listen" stay different texts. A caller that
        // wants to treat them alike has to decode first.
        EXPECT_EQ(url->pathname(), c.pathname);
        EXPECT_EQ(url->search(), c.search);
        EXPECT_EQ(url->hash(), c.hash);
    }
}

TEST(UrlProgramAddresses, RejectsTextThatIsNotAnAbsoluteUrl) {
    // Without a base, text lacking a scheme cannot be resolved, which covers "/relative/path" and
    // "localhost" alike. The rest break in the host or port: 256 does not fit the first byte of an
    // address, five numbers are one too many, 65536 is one above the largest port, and %FF decodes
    // to a byte that is not valid UTF-8. A space in a host is refused for shell too, not only for
    // special schemes.
    const std::string_view inputs[] = {
        "",
        "   ",
        "not a url",
        "/relative/path",
        "localhost",
        "https://",
        "https://exa mple.com/",
        "http://[::1/",
        "http://1.2.3.4.5/",
        "http://256.0.0.1/",
        "https://h:65536/",
        "https://h:8o/",
        "shell://local host/",
        "https://%FF/",
    };
    for (const auto input : inputs) {
        const auto url = Url::parse(input);
        // href() in the message is evaluated only when the parse succeeded, so it never reads from
        // a failed result.
        EXPECT_FALSE(url) << '"' << input << "\" parsed as " << url->href();
        if (!url) {
            EXPECT_FALSE(url.error().empty()) << input;
        }
    }
}

TEST(UrlStructuredAccess, ReportsSchemeHostPortAndOptionalParts) {
    const auto web = Url::parse("https://app.ormentaplan.de:8443/?#");
    ASSERT_TRUE(web);
    EXPECT_EQ(web->scheme(), "https");
    EXPECT_TRUE(web->is_special());
    EXPECT_TRUE(web->has_host());
    EXPECT_EQ(web->port_number(), std::optional<std::uint16_t>(8443));
    EXPECT_EQ(web->host(), "app.ormentaplan.de:8443");
    // An empty query or fragment is present in href but reads back as "".
    EXPECT_EQ(web->query_view(), std::optional<std::string_view>(""));
    // The view tells an empty fragment from an absent one, which hash() cannot do since it returns
    // "" for both.
    EXPECT_EQ(web->fragment_view(), std::optional<std::string_view>(""));
    EXPECT_EQ(web->search(), "");
    EXPECT_EQ(web->hash(), "");

    const auto default_port = Url::parse("wss://h:443/");
    ASSERT_TRUE(default_port);
    // 443 is the default for wss and is removed during parsing, so an explicit default port looks
    // the same as none.
    EXPECT_EQ(default_port->port_number(), std::nullopt);
    EXPECT_EQ(default_port->href(), "wss://h/");

    // No slash follows the colon, so "open/42" is one opaque path and there is no host.
    const auto link = Url::parse("ormentaplan:open/42");
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->is_special());
    EXPECT_FALSE(link->has_host());
    EXPECT_TRUE(link->has_opaque_path());
    // There is no "?" at all here, so the view is nullopt and not the empty text seen above.
    EXPECT_EQ(link->query_view(), std::nullopt);
    EXPECT_EQ(link->fragment_view(), std::nullopt);

    const auto empty_host = Url::parse("shell:///index.html");
    ASSERT_TRUE(empty_host);
    // An empty host still counts as a host. An empty hostname() alone therefore does not show that
    // the URL has none.
    EXPECT_TRUE(empty_host->has_host());
    EXPECT_EQ(empty_host->hostname(), "");
}

TEST(UrlParse, ResolvesAgainstABase) {
    // The base has a file name, a query and a fragment, so the table can show which of them
    // survive. For "../assets/a.png", index.html is dropped first, then ".." removes app, which
    // leaves /assets/a.png. "?other" keeps the path but loses the fragment, and "#frag" keeps both
    // path and query.
    const auto base = Url::parse("shell://localhost/app/index.html?q#f");
    ASSERT_TRUE(base);
    const struct {
        std::string_view input;
        std::string_view href;
    } cases[] = {
        {"style.css", "shell://localhost/app/style.css"},
        {"../assets/a.png", "shell://localhost/assets/a.png"},
        {"/root", "shell://localhost/root"},
        {"?other", "shell://localhost/app/index.html?other"},
        {"#frag", "shell://localhost/app/index.html?q#frag"},
        {"//elsewhere/x", "shell://elsewhere/x"},
        {"https://other.example/", "https://other.example/"},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.input, &base.value());
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->href(), c.href) << c.input;
        // Passing the base as text must give the same URL as passing the parsed one.
        const auto from_text = Url::parse(c.input, std::string_view(base->href()));
        ASSERT_TRUE(from_text) << c.input;
        EXPECT_EQ(*from_text, *url) << c.input;
    }
    // A base that does not parse fails the call even though the input is only a relative name.
    EXPECT_FALSE(Url::parse("x", std::string_view("not a base")));
    // This base parses, but its opaque path has no segments that "x" could be resolved against.
    EXPECT_FALSE(Url::parse("x", std::string_view("ormentaplan:opaque")));
}

TEST(UrlParse, ReplacesInvalidUtf8InInputWithReplacementCharacter) {
    // U+FFFD is the bytes EF BF BD in UTF-8, hence the escapes expected below. The byte C3
    // announces one more byte, but the "#" after it is not swallowed and still starts the
    // fragment. The cut-off pair E2 82 becomes one replacement, not two.
    const auto url = Url::parse("https://h/a\xFF?\xC3#\xE2\x82");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->pathname(), "/a%EF%BF%BD");
    EXPECT_EQ(url->search(), "?%EF%BF%BD");
    EXPECT_EQ(url->hash(), "#%EF%BF%BD");
}

TEST(UrlInternationalHosts, MapsValidNamesAndRejectsInvalidOnes) {
    // Some literals are split because a hex escape takes in every hex digit that follows: "\xBC"
    // directly before "cher" would swallow the c. In the second row full-width letters are mapped
    // to plain "go", and the row marked as mapping to nothing is a soft hyphen, which is removed
    // and leaves an empty host.
    const struct {
        std::string_view input;
        std::optional<std::string_view> hostname;
    } cases[] = {
        {"https://B\xC3\xBC"
         "cher.example/",
         "xn--bcher-kva.example"},
        {"https://\xEF\xBC\xA7\xEF\xBD\x8F.com/", "go.com"},
        {"https://\xD7\x90.a/", "xn--4db.a"},
        {"https://a\xE2\x80\x8D"
         "b/",
         std::nullopt},  // joiner outside its allowed context
        {"https://\xD7\x90"
         "a/",
         std::nullopt},                       // right-to-left label with a Latin letter
        {"https://\xC2\xAD/", std::nullopt},  // maps to nothing
        // ASCII names are lower-cased only; their Punycode is not checked.
        {"https://XN--pokxncvks/", "xn--pokxncvks"},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.input);
        // A row without a hostname means the whole URL must be refused, not parsed with an empty
        // host.
        if (c.hostname) {
            ASSERT_TRUE(url) << c.input;
            EXPECT_EQ(url->hostname(), *c.hostname) << c.input;
        } else {
            EXPECT_FALSE(url) << c.input << " parsed as " << url->href();
        }
    }
}

TEST(PercentDecoding, DecodesEscapesAndReplacesInvalidUtf8) {
    // Each row gives the raw decoded bytes and the same bytes read as UTF-8 with invalid parts
    // replaced. Escapes that are incomplete or not hex, as in "%zz%4%", stay as written, and hex
    // digits may have either case. E2 82 is the valid start of a longer sequence and so gives one
    // replacement, while C0 can never start one, so C0 AF gives two.
    const struct {
        std::string_view input;
        std::string_view bytes;
        std::string_view text;
    } cases[] = {
        {"plugin%3Aevent%7Clisten", "plugin:event|listen", "plugin:event|listen"},
        {"%zz%4%", "%zz%4%", "%zz%4%"},
        {"%c3%a9%C3%A9", "\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"},
        {"a%FFb",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        // A truncated sequence is one replacement; a surrogate is three.
        {"%E2%82", "\xE2\x82", "\xEF\xBF\xBD"},
        {"%ED%A0%80", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"%C0%AF", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xFF", "\xFF", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orm::percent::decode_bytes(c.input), c.bytes) << c.input;
        EXPECT_EQ(orm::percent::decode_utf8_lossy(c.input), c.text) << c.input;
    }
}

TEST(PercentEncoding, EachSetEscapesExactlyItsBytes) {
    // The input holds the space, every ASCII punctuation mark, the DEL byte and one two-byte
    // character. Letters and digits are left out, so this test does not cover them.
    const std::string_view input = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\x7F\xC3\xA9";
    // Only Component and FormUrlencoded escape "%" itself, so applying them to escaped text turns
    // "%3A" into "%253A", while the other sets leave it alone. SpecialQuery differs from Query by
    // the apostrophe only, and Path adds "?", "^", the backtick and the braces to Query.
    const struct {
        EncodeSet set;
        std::string_view expected;
    } cases[] = {
        {EncodeSet::C0Control, " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~%7F%C3%A9"},
        {EncodeSet::Fragment, "%20!%22#$%&'()*+,-./:;%3C=%3E?@[\\]^_%60{|}~%7F%C3%A9"},
        {EncodeSet::Query, "%20!%22%23$%&'()*+,-./:;%3C=%3E?@[\\]^_`{|}~%7F%C3%A9"},
        {EncodeSet::SpecialQuery, "%20!%22%23$%&%27()*+,-./:;%3C=%3E?@[\\]^_`{|}~%7F%C3%A9"},
        {EncodeSet::Path, "%20!%22%23$%&'()*+,-./:;%3C=%3E%3F@[\\]%5E_%60%7B|%7D~%7F%C3%A9"},
        {EncodeSet::Userinfo,
         "%20!%22%23$%&'()*+,-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~%7F%C3%A9"},
        {EncodeSet::Component,
         "%20!%22%23%24%25%26'()*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~%7F%C3%"
         "A9"},
        {EncodeSet::FormUrlencoded,
         "%20%21%22%23%24%25%26%27%28%29*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D%"
         "7E%"
         "7F%C3%A9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orm::percent::encode(input, c.set), c.expected)
            << "set " << static_cast<int>(c.set);
    }
    // The third argument writes a space as "+", where the table above has %20. A real plus has to
    // become %2B, or the two could not be told apart when decoding.
    EXPECT_EQ(orm::percent::encode("a b+c", EncodeSet::FormUrlencoded, true), "a+b%2Bc");
    // The length is given because the text starts with a zero byte, at which a view made from the
    // bare literal would end.
    EXPECT_EQ(orm::percent::encode(std::string_view("\0\x1F", 2), EncodeSet::C0Control), "%00%1F");
}

}  // namespace

namespace {

TEST(UrlCacheTest, AnswersAsTheParserDoesAndStaysBounded) {
    // The limit of three is below the four different texts used here, so the size check in the
    // loop is put to the test.
    orm::UrlCache cache(3);
    const std::string_view inputs[] = {"shell://localhost",
                                       "ipc://localhost/plugin%3Aapp%7Cversion", "not a url",
                                       "https://EXAMPLE.com/a/../b"};
    // The second round asks for the same texts again, when answers may come from the cache, and
    // they must still match a fresh parse.
    for (int round = 0; round < 2; ++round) {
        for (const auto input : inputs) {
            const auto direct = Url::parse(input);
            const auto cached = cache.parse(input);
            // The cache reports a text that does not parse as a null pointer.
            ASSERT_EQ(static_cast<bool>(direct), cached != nullptr) << input;
            if (direct) {
                EXPECT_EQ(direct->href(), cached->href()) << input;
            }
            EXPECT_LE(cache.size(), 3u);
        }
    }
    // A text seen again is not parsed again.
    EXPECT_EQ(cache.parse("shell://localhost/x"), cache.parse("shell://localhost/x"));

    // Long texts are answered but not kept.
    orm::UrlCache fresh;
    // The prefix adds 20 characters to longest_kept, so the text is over the limit whatever value
    // the constant has.
    const std::string long_url =
        "https://example.com/" + std::string(orm::UrlCache::longest_kept, 'a');
    ASSERT_NE(fresh.parse(long_url), nullptr);
    EXPECT_EQ(fresh.size(), 0u);
}

}  // namespace
