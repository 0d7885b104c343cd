// The release tools with the real minisign: keys made behind a password prompt, releases whose
// signatures and printed key the updater's own verifier accepts, and refusals of bad input.

#include "tests/tools/release/release_tools.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "features/updater/core/minisign.hpp"
#include "tests/features/updater/signing.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::test {
namespace {

namespace fs = std::filesystem;

bool verifies(const std::string& pubkey_b64, const std::string& signature_b64,
              const std::string& bytes) {
    const auto data = bytes_of(bytes);
    return updater::minisign::verify_release(pubkey_b64, signature_b64, data).has_value();
}

// A tar.gz made by the system's tar, of files named as given.
fs::path tar_gz(const fs::path& dir, const std::string& archive,
                const std::vector<std::pair<std::string, std::string>>& files) {
    const auto content = dir / (archive + ".content");
    fs::create_directories(content);
    std::vector<std::string> argv{"tar", "-czf", (dir / archive).string(), "-C", content.string()};
    for (const auto& [name, bytes] : files) {
        write_file(content / name, bytes);
        argv.push_back(name);
    }
    if (run_program(argv, dir) != 0) throw std::runtime_error("tar failed");
    return dir / archive;
}

class ReleaseTools : public ::testing::Test {
  protected:
    ReleaseTools() : key(make_signing_key(dir.path(), "release")) {
        write_file(dir / "Ormentaplan-0.2.0-x86_64.AppImage", elf_image(300000, 1));
    }

    ToolRun make_release(std::vector<std::string> extra, const std::string& file,
                         const std::string& output = "out") {
        std::vector<std::string> args{file,
                                      "--secret-key",
                                      key.secret_file.string(),
                                      "--version",
                                      "0.2.0",
                                      "--base-url",
                                      "https://downloads.example/desktop/",
                                      "--output",
                                      output};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_release_tool("make-release", args, dir.path());
    }

    TempDir dir;
    SigningKey key;
};

TEST_F(ReleaseTools, MakeKeyAsksForAPasswordAndNeverOverwritesAKey) {
    const auto made = run_release_tool("make-key", {"--dir", "keys", "--name", "vendor"},
                                       dir.path(), "correct horse");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const auto pub = dir / "keys/vendor.pub";
    const auto secret = dir / "keys/vendor.key";
    EXPECT_EQ(made.printed_pubkey(), to_base64(read_file(pub)));
    EXPECT_NE(made.out.find(secret.filename().string()), std::string::npos) << made.out;
    EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Encrypted: the secret key names the password's key derivation ("Sc"), not none.
    const auto secret_text = read_file(secret);
    const auto line2 = secret_text.substr(secret_text.find('\n') + 1);
    EXPECT_EQ(from_base64(line2.substr(0, line2.find('\n'))).substr(2, 2), "Sc");

    const auto before = read_file(secret);
    const auto again =
        run_release_tool("make-key", {"--dir", "keys", "--name", "vendor"}, dir.path(), "another");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exist"), std::string::npos) << again.err;
    EXPECT_EQ(read_file(secret), before);

    // The password-protected key signs releases whose signatures the updater accepts with the
    // value make-key printed; a wrong password leaves nothing behind.
    const std::vector<std::string> args{"Ormentaplan-0.2.0-x86_64.AppImage",
                                        "--secret-key",
                                        secret.string(),
                                        "--version",
                                        "0.2.0",
                                        "--base-url",
                                        "https://downloads.example/d",
                                        "--output",
                                        "signed"};
    const auto wrong = run_release_tool("make-release", args, dir.path(), "not it");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(!fs::exists(dir / "signed") || fs::is_empty(dir / "signed"));
    const auto released = run_release_tool("make-release", args, dir.path(), "correct horse");
    ASSERT_EQ(released.status, 0) << released.out << released.err;
    EXPECT_EQ(released.printed_pubkey(), made.printed_pubkey());
    const auto manifest = nlohmann::json::parse(read_file(dir / "signed/manifest.json"));
    const auto image = read_file(dir / "Ormentaplan-0.2.0-x86_64.AppImage");
    const auto& platforms = manifest["platforms"];
    EXPECT_TRUE(verifies(made.printed_pubkey(),
                         platforms["linux-x86_64-appimage"]["signature"].get<std::string>(),
                         image));
    EXPECT_FALSE(verifies(made.printed_pubkey(),
                          platforms["linux-x86_64-appimage"]["signature"].get<std::string>(),
                          image + "x"));
    EXPECT_TRUE(verifies(made.printed_pubkey(),
                         platforms["linux-x86_64"]["signature"].get<std::string>(),
                         read_file(dir / "signed/Ormentaplan-0.2.0-x86_64.AppImage.tar.gz")));
}

TEST_F(ReleaseTools, WritesTheManifestOfBothForms) {
    const auto run =
        make_release({"--notes", "Schnellere Suche"}, "Ormentaplan-0.2.0-x86_64.AppImage");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.printed_pubkey(), key.public_b64);
    const auto manifest = nlohmann::json::parse(read_file(dir / "out/manifest.json"));
    EXPECT_EQ(manifest["version"], "0.2.0");
    EXPECT_EQ(manifest["notes"], "Schnellere Suche");
    EXPECT_TRUE(manifest["pub_date"].get<std::string>().ends_with("Z")) << manifest.dump();
    const auto& platforms = manifest["platforms"];
    ASSERT_EQ(platforms.size(), 2u) << manifest.dump();
    EXPECT_EQ(platforms["linux-x86_64-appimage"]["url"],
              "https://downloads.example/desktop/Ormentaplan-0.2.0-x86_64.AppImage");
    EXPECT_EQ(platforms["linux-x86_64"]["url"],
              "https://downloads.example/desktop/Ormentaplan-0.2.0-x86_64.AppImage.tar.gz");
    // Every signature is of the file its entry names, over its digest ("ED").
    for (const auto& [platform, file] :
         {std::pair{"linux-x86_64-appimage", "Ormentaplan-0.2.0-x86_64.AppImage"},
          std::pair{"linux-x86_64", "Ormentaplan-0.2.0-x86_64.AppImage.tar.gz"}}) {
        const auto signature = platforms[platform]["signature"].get<std::string>();
        EXPECT_TRUE(verifies(key.public_b64, signature, read_file(dir / "out" / file))) << platform;
        EXPECT_TRUE(updater::minisign::signs_digest(signature)) << platform;
    }

    // A tar.gz given as the release serves both entries itself.
    const auto archive = tar_gz(dir.path(), "Ormentaplan-0.3.0.tar.gz",
                                {{"Ormentaplan.AppImage", elf_image(1000, 2)}});
    const auto from_archive = make_release({"--version", "v0.3.0"}, archive.string(), "out3");
    ASSERT_EQ(from_archive.status, 0) << from_archive.out << from_archive.err;
    const auto second = nlohmann::json::parse(read_file(dir / "out3/manifest.json"));
    EXPECT_EQ(second["version"], "0.3.0");
    EXPECT_TRUE(second["notes"].is_null());
    EXPECT_EQ(second["platforms"]["linux-x86_64-appimage"], second["platforms"]["linux-x86_64"]);
    EXPECT_EQ(second["platforms"]["linux-x86_64"]["url"],
              "https://downloads.example/desktop/Ormentaplan-0.3.0.tar.gz");
}

TEST_F(ReleaseTools, RefusesBadInputWithAClearMessage) {
    write_file(dir / "notes.txt", "n");
    write_file(dir / "Ormentaplan.appimage", elf_image(100, 3));
    write_file(dir / "page.AppImage", "<html>");
    tar_gz(dir.path(), "lower.tar.gz", {{"app.appimage", elf_image(100, 4)}});
    const auto other = make_signing_key(dir.path(), "other");
    write_file(dir / "garbage.pub", "untrusted comment: x\nnot base64\n");
    fs::create_directories(dir / "taken");
    write_file(dir / "taken/manifest.json", "{}");

    const std::string image = "Ormentaplan-0.2.0-x86_64.AppImage";
    struct Case {
        std::vector<std::string> extra;
        std::string file, output, message;
    };
    const std::vector<Case> cases = {
        {{"--version", "1.2"}, image, "v1", "is not a Semantic Versioning 2.0.0 version"},
        {{"--version", "01.2.3"}, image, "v2", "is not a Semantic Versioning 2.0.0 version"},
        {{}, "missing.AppImage", "v3", "no such file: missing.AppImage"},
        {{}, "page.AppImage", "v4", "is neither an AppImage (an ELF file) nor a tar.gz"},
        {{}, "Ormentaplan.appimage", "v5", "file name must end in .AppImage"},
        {{}, "lower.tar.gz", "v6", "holds no file named *.AppImage"},
        {{"--base-url", "ftp://downloads.example/"},
         image,
         "v7",
         "must be an absolute http(s) URL"},
        {{"--public-key", other.public_file.string()},
         image,
         "v8",
         "does not belong to the secret"},
        {{"--public-key", "garbage.pub"}, image, "v9", "is not a minisign public key file"},
        {{}, image, "taken", "already holds manifest.json"},
        {{"--notes", "a", "--notes-file", "notes.txt"}, image, "v10", "not allowed with argument"},
    };
    for (const auto& c : cases) {
        const auto run = make_release(c.extra, c.file, c.output);
        EXPECT_NE(run.status, 0) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.printed_pubkey(), "") << c.message;
        // Nothing half-made is left for an upload to pick up.
        if (c.output != "taken") {
            EXPECT_TRUE(!fs::exists(dir / c.output) || fs::is_empty(dir / c.output)) << c.message;
        }
    }
    EXPECT_EQ(read_file(dir / "taken/manifest.json"), "{}");
}

}  // namespace
}  // namespace orm::test
