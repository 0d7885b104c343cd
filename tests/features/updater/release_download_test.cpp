// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/release_download.hpp"

#include <gtest/gtest.h>

#include "tests/features/updater/signing.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::updater {
namespace {

// Answers every GET with a fixed response, handing the body over in the given chunks.
class FakeClient final : public HttpClient {
  public:
    HttpResponseHead head;
    std::vector<std::string> chunks;
    bool breaks_off = false;  // the body ends with a read failure after the chunks
    std::string endless;      // sent again and again after the chunks, until the reader stops
    // Holds the latest request for the header test; mutable because get() is const.
    mutable HttpRequest seen;

    Result<HttpResponseHead, TransferError> get(const HttpRequest& request,
                                                ResponseReader& reader) const override {
        seen = request;
        // A reader that declines the head gets no body, and the call still counts as a finished
        // transfer.
        if (!reader.head(head)) return head;
        for (const auto& c : chunks) reader.chunk(c);
        if (!endless.empty()) {
            // Only the reader can end this loop, so endless needs a download with a size cap. Its
            // refusal is then reported as a body failure, the same error as a broken transfer.
            while (reader.chunk(endless)) {
            }
            return fail(TransferError::of(TransferFailure::Body, request.url));
        }
        if (breaks_off) return fail(TransferError::of(TransferFailure::Body, request.url));
        return head;
    }
};

// The address reappears in transfer error texts, and the X-Handle header lets a test see whether
// the handle's own headers were sent.
PendingUpdate handle(const std::string& pubkey, const std::string& signature) {
    PendingUpdate update;
    update.download_url = *Url::parse("https://example.test/release.AppImage");
    update.signature = signature;
    update.settings.pubkey = pubkey;
    update.headers = {{"X-Handle", "1"}};
    return update;
}

TEST(ReleaseDownload, ProgressMessagesInOrderThenVerifiedBytes) {
    test::TempDir dir;
    const auto key = test::make_signing_key(dir.path(), "k");
    test::write_file(dir / "f", "abcdefghij");
    const auto signature = test::sign_file(key, dir / "f", false);
    const struct {
        const char* content_length;
        std::optional<std::uint64_t> started;
    } cases[] = {{"+10", 10}, {"-10", std::nullopt}, {nullptr, std::nullopt}};
    for (const auto& c : cases) {
        FakeClient client;
        client.head.status = 200;
        if (c.content_length) client.head.headers = {{"content-length", c.content_length}};
        client.chunks = {"abc", "defg", "hij"};
        std::vector<DownloadProgress> messages;
        auto bytes = download_release(handle(key.public_b64, signature), {}, client,
                                      [&](const DownloadProgress& m) { messages.push_back(m); });
        ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "abcdefghij");
        EXPECT_EQ(messages, (std::vector<DownloadProgress>{
                                DownloadProgress::started(c.started), DownloadProgress::progress(3),
                                DownloadProgress::progress(4), DownloadProgress::progress(3),
                                DownloadProgress::finished()}));
    }
}

TEST(ReleaseDownload, TakesRoomForTheAnnouncedLengthOnce) {
    test::TempDir dir;
    const auto key = test::make_signing_key(dir.path(), "k");
    const std::string body(3000, 'r');
    test::write_file(dir / "f", body);
    const auto signature = test::sign_file(key, dir / "f", true);
    // A length the server never sends must not make the download fail or take it all.
    for (const char* length : {"3000", "18446744073709551615"}) {
        SCOPED_TRACE(length);
        FakeClient client;
        client.head.status = 200;
        client.head.headers = {{"Content-Length", length}};
        // Gives four chunks of 700 bytes and a last one of 200, as substr() stops at the end of
        // the body.
        for (std::size_t at = 0; at < body.size(); at += 700) {
            client.chunks.push_back(body.substr(at, 700));
        }
        auto bytes = download_release(handle(key.public_b64, signature), {}, client, {});
        ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
        EXPECT_EQ(bytes->size(), body.size());
        if (std::string(length) == "3000") {
            // A capacity of exactly 3000 shows that the announced length was reserved up front; a
            // buffer grown chunk by chunk would normally end up with spare room. The other length
            // is the largest 64-bit value, so there just the size is checked.
            EXPECT_EQ(bytes->capacity(), body.size());
        }
    }
}

TEST(ReleaseDownload, AChangedByteInAnyChunkFailsVerification) {
    test::TempDir dir;
    const auto key = test::make_signing_key(dir.path(), "k");
    const std::string body = "first chunk|second chunk|last chunk";
    test::write_file(dir / "f", body);
    for (const bool legacy : {false, true}) {
        const auto signature = test::sign_file(key, dir / "f", legacy);
        for (const std::size_t at : {std::size_t{0}, std::size_t{15}, body.size() - 1}) {
            SCOPED_TRACE(std::to_string(at) + (legacy ? " legacy" : " prehashed"));
            std::string changed = body;
            changed[at] = static_cast<char>(changed[at] ^ 0x01);
            FakeClient client;
            client.head.status = 200;
            client.chunks = {changed.substr(0, 12), changed.substr(12, 13), changed.substr(25)};
            std::vector<DownloadProgress> messages;
            auto bytes =
                download_release(handle(key.public_b64, signature), {}, client,
                                 [&](const DownloadProgress& m) { messages.push_back(m); });
            ASSERT_FALSE(bytes.has_value());
            EXPECT_EQ(bytes.error().message(), signature_verification_message);
            EXPECT_EQ(messages.size(), 5u);
        }
    }
}

// Bodies of several MiB in network-sized chunks, so the digest is taken on the side while the
// buffer fills, moves when it outgrows an announced length, or the transfer breaks off.
TEST(ReleaseDownload, LargeBodiesVerifyWhateverLengthWasAnnounced) {
    test::TempDir dir;
    const auto key = test::make_signing_key(dir.path(), "k");
    std::string body(3 * 1024 * 1024 + 123, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) >> 7);
    test::write_file(dir / "f", body);
    const auto signature = test::sign_file(key, dir / "f", false);
    const auto chunked = [](const std::string& bytes) {
        std::vector<std::string> chunks;
        for (std::size_t at = 0; at < bytes.size(); at += 16384) {
            chunks.push_back(bytes.substr(at, 16384));
        }
        return chunks;
    };
    std::string changed = body;
    changed[body.size() - 2] = static_cast<char>(changed[body.size() - 2] ^ 0x40);
    const struct {
        const char* content_length;
        const std::string* sent;
        bool breaks_off;
        std::string_view error;  // empty: verified
    } cases[] = {{"3145851", &body, false, ""},
                 {nullptr, &body, false, ""},
                 {"1000", &body, false, ""},
                 {nullptr, &changed, false, signature_verification_message},
                 {"3145851", &changed, false, signature_verification_message},
                 {"3145851", &body, true, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.content_length ? c.content_length : "no length") +
                     (c.sent == &body ? "" : " changed") + (c.breaks_off ? " breaks off" : ""));
        FakeClient client;
        client.head.status = 200;
        if (c.content_length) client.head.headers = {{"Content-Length", c.content_length}};
        client.chunks = chunked(*c.sent);
        client.breaks_off = c.breaks_off;
        std::vector<DownloadProgress> messages;
        auto bytes = download_release(handle(key.public_b64, signature), {}, client,
                                      [&](const DownloadProgress& m) { messages.push_back(m); });
        if (c.breaks_off) {
            ASSERT_FALSE(bytes.has_value());
            EXPECT_EQ(bytes.error().kind(), ErrorKind::Transfer);
            EXPECT_NE(messages.back(), DownloadProgress::finished());
        } else if (c.error.empty()) {
            ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), body);
        } else {
            ASSERT_FALSE(bytes.has_value());
            EXPECT_EQ(bytes.error().message(), c.error);
        }
    }
}

TEST(ReleaseDownload, ABodyPastTheCapFailsWithTheBodyError) {
    for (const char* length : {"", "100"}) {
        SCOPED_TRACE(length);
        FakeClient client;
        client.head.status = 200;
        if (*length) client.head.headers = {{"Content-Length", length}};
        client.endless = std::string(1000, 'x');
        std::uint64_t received = 0;
        DownloadOptions options;
        options.max_size = 64'000;  // exactly 64 chunks fit
        auto bytes =
            download_release(handle("", ""), options, client, [&](const DownloadProgress& m) {
                EXPECT_NE(m.event, DownloadProgress::Event::Finished);
                received += m.chunk_length;
            });
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error().message(),
                  "request or response body error for url (https://example.test/release.AppImage)");
        EXPECT_EQ(received, 64000u);  // every chunk that fitted, none past the cap
    }
    EXPECT_EQ(DownloadOptions{}.max_size, std::uint64_t{1} << 30);
}

TEST(ReleaseDownload, EmptyKeyFailsAfterFinished) {
    FakeClient client;
    client.head.status = 200;
    client.chunks = {"x"};
    std::vector<DownloadProgress> messages;
    auto bytes = download_release(handle("", "anything"), {}, client,
                                  [&](const DownloadProgress& m) { messages.push_back(m); });
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().message(), signature_encoding_message);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), DownloadProgress::finished());
}

TEST(ReleaseDownload, StatusOutsideSuccessSendsNoMessage) {
    FakeClient client;
    client.head.status = 404;
    client.head.reason = "Not Found";
    std::vector<DownloadProgress> messages;
    auto bytes = download_release(handle("", ""), {}, client,
                                  [&](const DownloadProgress& m) { messages.push_back(m); });
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().message(), "`Download request failed with status: 404 Not Found`");
    EXPECT_TRUE(messages.empty());
}

TEST(ReleaseDownload, HeadersReplaceTheHandlesAndRepeatedNamesAdd) {
    FakeClient client;
    client.head.status = 204;
    DownloadOptions options;
    options.headers = *apply_download_headers({{"X-A", "1"}, {"x-a", "2"}});
    // The result is dropped on purpose here; the test looks at the request that the client
    // recorded.
    static_cast<void>(download_release(handle("", ""), options, client, {}));
    // Three headers means that X-Handle is gone. X-A and x-a are the same name to HTTP, yet both
    // values stay, in the order given, and Accept follows them.
    ASSERT_EQ(client.seen.headers.size(), 3u);
    EXPECT_EQ(client.seen.headers[0].value, "1");
    EXPECT_EQ(client.seen.headers[1].value, "2");
    EXPECT_EQ(client.seen.headers[2].name, "Accept");
    EXPECT_EQ(client.seen.headers[2].value, "application/octet-stream");

    // Without headers in the options, those of the handle are sent.
    static_cast<void>(download_release(handle("", ""), {}, client, {}));
    EXPECT_EQ(client.seen.headers[0].name, "X-Handle");

    // A space cannot be part of a header name, and a line break in a value would end the header
    // early.
    EXPECT_EQ(apply_download_headers({{"bad name", "v"}}).error().message(),
              invalid_header_name_message);
    EXPECT_EQ(apply_download_headers({{"X", "a\nb"}}).error().message(),
              invalid_header_value_message);
}

}  // namespace
}  // namespace orm::updater
