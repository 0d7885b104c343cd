// SPDX-License-Identifier: Apache-2.0
// The check's rules that need no network: templating, headers, the version decision, platform
// selection and the answer's shape.

#include <gtest/gtest.h>

#include "features/updater/core/endpoint_template.hpp"
#include "features/updater/core/update_check.hpp"

namespace orm::updater {
namespace {

// Pins the exact text, order and error kinds that the update check's pure functions give for
// literal inputs, so a changed byte in a URL or a message fails here. Several tests run a table of
// cases and name the current row with SCOPED_TRACE. Each test builds its own data, so they can run
// in any order. The helper below reports a literal that does not parse as a test failure but goes
// on with a default Version, so mismatches that follow such a failure are only its echo.
Version version(const char* text) {
    auto parsed = Version::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Version{});
}

TEST(EndpointTemplate, FillsBothBraceFormsInPathAndQuery) {
    // The template goes through Url::parse first, so the filler gets it as href() serialises it,
    // where braces in the path may be percent-encoded while those in the query stay as typed. Both
    // places must be filled.
    auto endpoint = Url::parse(
        "https://h.example/api/{{target}}/{{current_version}}/{{arch}}?b={{bundle_type}}&v="
        "{{current_version}}&t={{target}}");
    ASSERT_TRUE(endpoint);
    // The plus sign must be escaped before filling, because form decoding reads a bare + in a
    // query as a space. The filler inserts the value as given: the result holds %2B, not a doubly
    // escaped %252B.
    const std::string encoded = encode_version_for_url("1.0.0+build");
    EXPECT_EQ(encoded, "1.0.0%2Bbuild");
    EXPECT_EQ(
        fill_endpoint_template(endpoint->href(), {encoded, "linux", "x86_64", "appimage"}),
        "https://h.example/api/linux/1.0.0%2Bbuild/x86_64?b=appimage&v=1.0.0%2Bbuild&t=linux");
}

TEST(EndpointTemplate, EncodesControlAndHighBytesOfTheVersion) {
    // The explicit length counts seven printable characters and four raw bytes. Escaping works
    // byte by byte with upper-case hex, so the two UTF-8 bytes of one accented letter become
    // %C3%A9.
    EXPECT_EQ(encode_version_for_url(std::string("1.0.0-a\x01\x7f\xc3\xa9", 11)),
              "1.0.0-a%01%7F%C3%A9");
    EXPECT_EQ(encode_version_for_url("0.1.0-rc.1"), "0.1.0-rc.1");
}

TEST(CheckHeaders, LaterPairsReplaceEarlierOnesOfTheSameName) {
    // Names compare without regard to case, so four pairs leave three headers. The later accept
    // takes over slot 0 instead of going to the end, which puts X-Tab at index 2. A tab inside a
    // value is allowed.
    auto headers = apply_check_headers(
        {{"Accept", "text/plain"}, {"X-One", "1"}, {"accept", "application/x"}, {"X-Tab", "a\tb"}});
    ASSERT_TRUE(headers);
    ASSERT_EQ(headers->size(), 3u);
    EXPECT_EQ((*headers)[0].name, "accept");
    EXPECT_EQ((*headers)[0].value, "application/x");
    EXPECT_EQ((*headers)[2].value, "a\tb");
}

TEST(CheckHeaders, RejectsBadNamesAndValues) {
    // A line break in a value would end the header early, so it is refused along with NUL and DEL.
    // The NUL row needs its explicit length, or the string would stop before that byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", "v"},
        {"bad name", "v"},
        {"colon:", "v"},
        {"caf\xc3\xa9", "v"},
        {"ok", "line\nbreak"},
        {"ok", std::string("nul\0", 4)},
        {"ok", "del\x7f"},
    };
    for (const auto& [name, value] : cases) {
        auto headers = apply_check_headers({{name, value}});
        ASSERT_FALSE(headers) << name;
        EXPECT_EQ(headers.error().kind(), ErrorKind::HeaderSyntax);
        // The name "ok" marks the rows whose value is at fault. A new bad-value row must use that
        // name too, or the wrong message is expected.
        EXPECT_EQ(headers.error().message(),
                  name == "ok" ? "failed to parse header value" : "invalid HTTP header name");
    }
}

TEST(VersionDecision, FollowsSemVerPrecedenceOrTheDifferentRule) {
    // Numeric parts compare as numbers, so 0.10.0 beats 0.9.0 and prerelease 10 beats 2. Letters
    // compare in ASCII order, which puts RC below rc. SemVer precedence ignores build metadata,
    // yet these rows demand that +2 rank above both +1 and no metadata.
    struct Case {
        const char* current;
        const char* release;
        bool newer;
        // Expected when the last argument is true: every inequality applies, downgrades included,
        // so 0.1.0 to 0.0.9 is true and only the identical pair is false.
        bool different;
    } cases[] = {
        {"0.1.0", "0.2.0", true, true},
        {"0.1.0", "0.1.0", false, false},
        {"0.1.0", "0.0.9", false, true},
        {"0.9.0", "0.10.0", true, true},
        {"1.0.0-rc.1", "1.0.0", true, true},
        {"1.0.0", "1.0.0-rc.1", false, true},
        {"1.0.0-alpha", "1.0.0-alpha.1", true, true},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", true, true},
        {"1.0.0-2", "1.0.0-10", true, true},
        {"1.0.0-rc.1", "1.0.0-RC.1", false, true},
        {"0.1.0", "0.1.0+2", true, true},
        {"0.1.0+1", "0.1.0+2", true, true},
        {"0.1.0+2", "0.1.0+1", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " -> " + c.release);
        EXPECT_EQ(release_applies(version(c.current), version(c.release), false), c.newer);
        EXPECT_EQ(release_applies(version(c.current), version(c.release), true), c.different);
    }
}

// Each entry's signature is its own key, so a test can tell from the signature which entry was
// chosen.
ReleaseManifest with_platforms(std::initializer_list<const char*> keys) {
    ReleaseManifest manifest;
    // Makes the map present even when no keys follow. An empty map must fail platform lookup,
    // whereas an absent one means the single-file form.
    manifest.platforms.emplace();
    for (const char* key : keys) {
        manifest.platforms->emplace(
            key, PlatformEntry{*Url::parse(std::string("https://d.example/") + key), key});
    }
    return manifest;
}

TEST(PlatformSelection, PicksTheEntryForThisMachine) {
    RunningProgram appimage{version("0.1.0"), "linux", "x86_64", BundleKind::AppImage, "/p"};
    RunningProgram unknown{version("0.1.0"), "linux", "x86_64", BundleKind::Unknown, "/p"};
    struct Case {
        ReleaseManifest manifest;
        // Without a target the keys come from the running program, the most specific first:
        // linux-x86_64-appimage, then linux-x86_64, or just the latter for an unknown bundle. A
        // given target is matched exactly and has no fallback, so "custom" misses "Custom" even
        // though linux-x86_64 is there.
        std::optional<std::string> target;
        const RunningProgram* program;
        std::string chosen;  // the signature of the chosen entry, or the error message
    } cases[] = {
        {with_platforms({"linux-x86_64", "linux-x86_64-appimage"}),
         {},
         &appimage,
         "linux-x86_64-appimage"},
        {with_platforms({"linux-x86_64", "linux-x86_64-appimage"}), {}, &unknown, "linux-x86_64"},
        {with_platforms({"linux-x86_64"}), {}, &appimage, "linux-x86_64"},
        {with_platforms({"custom", "linux-x86_64"}), "custom", &appimage, "custom"},
        {with_platforms({"Custom", "linux-x86_64"}), "custom", &appimage,
         "the platform `custom` was not found in the response `platforms` object"},
        {with_platforms({"darwin-x86_64"}),
         {},
         &appimage,
         "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were "
         "found in the response `platforms` object"},
        {with_platforms({}),
         {},
         &unknown,
         "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
         "`platforms` object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        auto selected = select_platform(c.manifest, c.target, *c.program);
        EXPECT_EQ(selected ? selected->signature : selected.error().message(), c.chosen);
    }

    // With no platforms map the top-level url and signature serve every machine, so even an
    // unknown target name is accepted.
    ReleaseManifest single;
    single.url = *Url::parse("https://d.example/single");
    single.signature = "one";
    auto selected = select_platform(single, "anything", appimage);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->url.href(), "https://d.example/single");
}

TEST(UpdateMetadata, WritesKeysInOrderAndTheDateInCanonicalForm) {
    // Trailing zeros of the fraction go, so .500 becomes .5 and .000000001 stays whole. A zero
    // offset in any spelling becomes Z, while +05:30 is kept and the time is not converted to UTC.
    struct Case {
        const char* pub_date;
        const char* written;
    } cases[] = {
        {"2024-01-02T03:04:05.500+00:00", "2024-01-02T03:04:05.5Z"},
        {"2024-01-02T03:04:05-00:00", "2024-01-02T03:04:05Z"},
        {"2024-01-02T03:04:05.000000001+05:30", "2024-01-02T03:04:05.000000001+05:30"},
        {"2024-01-02t03:04:05.120z", "2024-01-02T03:04:05.12Z"},
    };
    for (const auto& c : cases) {
        PendingUpdate update;
        update.current_version = "0.1.0";
        update.version = "0.2.0";
        update.date = *parse_rfc3339(c.pub_date);
        // The keys are deliberately unsorted and the version keeps its v: rawJson must repeat the
        // document in its own order, untouched by the cleaned-up version field beside it.
        update.raw_json = json::Value::parse(R"({"version":"v0.2.0","zz":1,"aa":2})");
        auto metadata = update_metadata(7, update);
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->dump(),
                  std::string(R"({"rid":7,"currentVersion":"0.1.0","version":"0.2.0","date":")") +
                      c.written + R"(","body":null,"rawJson":{"version":"v0.2.0","zz":1,"aa":2}})");
    }
}

}  // namespace
}  // namespace orm::updater

namespace orm::updater {
namespace {

// Turns any request into a test failure. ADD_FAILURE does not leave the function, so get() still
// has to return a result, and a failed transfer lets the caller finish normally.
class NoNetwork final : public HttpClient {
  public:
    Result<HttpResponseHead, TransferError> get(const HttpRequest& request,
                                                ResponseReader&) const override {
        ADD_FAILURE() << "no request expected, got " << request.url;
        return fail(TransferError::of(TransferFailure::Request, request.url));
    }
};

TEST(UpdateCheckSetup, FailsWithoutEndpointsBeforeAnyRequest) {
    const RunningProgram program{version("0.1.0"), "linux", "x86_64", BundleKind::AppImage, "/p"};
    // Default settings carry no endpoints, and that must be noticed before the client is used at
    // all.
    auto outcome = run_check(UpdaterSettings{}, program, {}, {}, NoNetwork{});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), ErrorKind::NoEndpoints);
    EXPECT_EQ(outcome.error().message(), "Updater does not have any endpoints set.");
}

TEST(UpdaterError, FormatsTheMessagesThatCarryValues) {
    EXPECT_EQ(UpdaterError::download_status(404, "Not Found").message(),
              "`Download request failed with status: 404 Not Found`");
    EXPECT_EQ(UpdaterError::signature_not_text("/w==").message(),
              "The signature /w== could not be decoded, please check if it is a valid base64 "
              "string. The signature must be the contents of the `.sig` file generated by the "
              "Shell bundler, as a string.");
    EXPECT_EQ(TransferError::of(TransferFailure::Body, "https://h.example/x").message,
              "request or response body error for url (https://h.example/x)");
    // Without a URL the "for url (...)" suffix is left out entirely.
    EXPECT_EQ(TransferError::of(TransferFailure::Builder, std::nullopt).message, "builder error");
}

}  // namespace
}  // namespace orm::updater
