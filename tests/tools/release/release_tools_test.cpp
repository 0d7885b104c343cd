// SPDX-License-Identifier: Apache-2.0
// The release tools with the real minisign: keys made behind a password prompt, releases whose
// signatures and printed key the updater's own verifier accepts, and refusals of bad input.

#include "tests/tools/release/release_tools.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "features/updater/core/minisign.hpp"
#include "tests/features/updater/signing.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::test {
namespace {

namespace fs = std::filesystem;

// Reduces the verifier's result to yes or no: a malformed key, a malformed signature and a
// mismatch with the bytes all count as false, so a failing check does not tell which it was.
bool verifies(const std::string& pubkey_b64, const std::string& signature_b64,
              const std::string& bytes) {
    const auto data = bytes_of(bytes);
    return updater::minisign::verify_release(pubkey_b64, signature_b64, data).has_value();
}

// A tar.gz made by the system's tar, of files named as given, executable as an AppImage is.
fs::path tar_gz(const fs::path& dir, const std::string& archive,
                const std::vector<std::pair<std::string, std::string>>& files) {
    // The files are written to a folder of their own and packed with -C, so the archive holds bare
    // names such as Ormentaplan.AppImage and not the path of the scratch folder.
    const auto content = dir / (archive + ".content");
    fs::create_directories(content);
    std::vector<std::string> argv{"tar", "-czf", (dir / archive).string(), "-C", content.string()};
    for (const auto& [name, bytes] : files) {
        write_file(content / name, bytes);
        // Set outright so that the umask has no say. The mode is stored in the archive, and
        // make-release refuses entries such as 0644, which would hide the error a test is after.
        fs::permissions(content / name, static_cast<fs::perms>(0755));
        argv.push_back(name);
    }
    if (run_program(argv, dir) != 0) throw std::runtime_error("tar failed");
    return dir / archive;
}

// Gives each test a scratch folder of its own with a signing key and a valid 0.2.0 AppImage that
// carries this key. A test then changes one thing about the file, the options or the key and looks
// at what make-release says, prints and leaves on disk.
class ReleaseTools : public ::testing::Test {
  protected:
    ReleaseTools() : key(make_signing_key(dir.path(), "release")) {
        // Runs in the constructor's body because appimage() reads `key`, which must be complete by
        // then.
        write_file(dir / "Ormentaplan-0.2.0-x86_64.AppImage", appimage());
    }

    // An AppImage of a build of `version` carrying `pubkey` (default: this fixture's key).
    std::string appimage(const std::string& version = "0.2.0",
                         const std::optional<std::string>& pubkey = std::nullopt,
                         bool marker = true) {
        ReleaseBuild build;
        build.version = version;
        // An absent `pubkey` and an empty one differ: std::nullopt takes the fixture's key, while
        // "" is kept and makes a program built without a key.
        build.pubkey = pubkey.value_or(key.public_b64);
        build.marker = marker;
        // fake_appimage numbers its folders under images, so repeated calls do not overwrite one
        // another.
        return fake_appimage(dir / "images", build);
    }

    // Runs make-release with a full set of valid options. `extra` comes after them, so an option
    // repeated there replaces the default: {"--version", "v0.3.0"} makes a 0.3.0 release. `file`
    // and `output` may be relative, since the tool runs in the fixture's folder.
    ToolRun make_release(std::vector<std::string> extra, const std::string& file,
                         const std::string& output = "out",
                         const std::vector<std::string>& prefix = {}) {
        // The base URL ends in a slash on purpose: the manifest's URLs are expected to hold just
        // one slash before the file name.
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
        return run_release_tool("make-release", args, dir.path(), {}, prefix);
    }

    // Must stay declared before `key`: members are initialised in this order, and the key is made
    // inside this folder. Destruction runs the other way round, so the folder goes last.
    TempDir dir;
    SigningKey key;
};

// Follows one password-protected key through its life: made, refused a second time, then used for
// a release with a wrong and with the right password. The later steps need the files of the
// earlier ones, so their order matters.
TEST_F(ReleaseTools, MakeKeyAsksForAPasswordAndNeverOverwritesAKey) {
    const auto made = run_release_tool("make-key", {"--dir", "keys", "--name", "vendor"},
                                       dir.path(), "correct horse");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const auto pub = dir / "keys/vendor.pub";
    const auto secret = dir / "keys/vendor.key";
    EXPECT_EQ(made.printed_pubkey(), to_base64(read_file(pub)));
    EXPECT_NE(made.out.find(secret.filename().string()), std::string::npos) << made.out;
    // Exactly 0600: any bit for group or others, or an execute bit, fails the comparison.
    EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Encrypted: the secret key names the password's key derivation ("Sc"), not none.
    const auto secret_text = read_file(secret);
    // The first line of a minisign key file is a comment and the second is the base64 data. Its
    // first two bytes name the signature algorithm and the next two the key derivation, hence
    // substr(2, 2) below.
    const auto line2 = secret_text.substr(secret_text.find('\n') + 1);
    EXPECT_EQ(from_base64(line2.substr(0, line2.find('\n'))).substr(2, 2), "Sc");

    // Kept to compare the whole file after the second run, since an error message alone would not
    // show that the key was left as it was.
    const auto before = read_file(secret);
    // Uses another password, so a key file written anew could not pass for the old one.
    const auto again =
        run_release_tool("make-key", {"--dir", "keys", "--name", "vendor"}, dir.path(), "another");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exist"), std::string::npos) << again.err;
    EXPECT_EQ(read_file(secret), before);

    // The password-protected key signs releases whose signatures the updater accepts with the
    // value make-key printed; a wrong password leaves nothing behind.
    write_file(dir / "Ormentaplan-0.2.0-x86_64.AppImage", appimage("0.2.0", made.printed_pubkey()));
    const std::vector<std::string> args{"Ormentaplan-0.2.0-x86_64.AppImage",
                                        "--secret-key",
                                        secret.string(),
                                        "--version",
                                        "0.2.0",
                                        "--base-url",
                                        "https://downloads.example/d",
                                        "--output",
                                        "signed"};
    // The AppImage above was built with the printed key, so the password is the only thing wrong
    // with this run.
    const auto wrong = run_release_tool("make-release", args, dir.path(), "not it");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(!fs::exists(dir / "signed") || fs::is_empty(dir / "signed"));
    // Runs with the same arguments and output folder as the refused attempt. A manifest.json left
    // there would make this run fail, as the "taken" case further down shows.
    const auto released = run_release_tool("make-release", args, dir.path(), "correct horse");
    ASSERT_EQ(released.status, 0) << released.out << released.err;
    EXPECT_EQ(released.printed_pubkey(), made.printed_pubkey());
    const auto manifest = nlohmann::json::parse(read_file(dir / "signed/manifest.json"));
    const auto image = read_file(dir / "Ormentaplan-0.2.0-x86_64.AppImage");
    const auto& platforms = manifest["platforms"];
    EXPECT_TRUE(verifies(made.printed_pubkey(),
                         platforms["linux-x86_64-appimage"]["signature"].get<std::string>(),
                         image));
    // The counterpart to the check above: a single byte added to the image must break the
    // signature, or a verifier that accepts everything would pass too.
    EXPECT_FALSE(verifies(made.printed_pubkey(),
                          platforms["linux-x86_64-appimage"]["signature"].get<std::string>(),
                          image + "x"));
    // The archive is read from the output folder because make-release packed it itself; only the
    // AppImage was given.
    EXPECT_TRUE(verifies(made.printed_pubkey(),
                         platforms["linux-x86_64"]["signature"].get<std::string>(),
                         read_file(dir / "signed/Ormentaplan-0.2.0-x86_64.AppImage.tar.gz")));
}

// Checks the manifest for the two kinds of input. An AppImage yields two platform entries with a
// file each, the image and a tar.gz made from it; a tar.gz yields two entries that share one file.
TEST_F(ReleaseTools, WritesTheManifestOfBothForms) {
    const auto run =
        make_release({"--notes", "Schnellere Suche"}, "Ormentaplan-0.2.0-x86_64.AppImage");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.printed_pubkey(), key.public_b64);
    const auto manifest = nlohmann::json::parse(read_file(dir / "out/manifest.json"));
    EXPECT_EQ(manifest["version"], "0.2.0");
    EXPECT_EQ(manifest["notes"], "Schnellere Suche");
    // The time of the run cannot be known beforehand, so only the UTC suffix is compared.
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
        // The files come from the output folder, so this also fails if the AppImage was not put
        // there beside its archive.
        const auto signature = platforms[platform]["signature"].get<std::string>();
        EXPECT_TRUE(verifies(key.public_b64, signature, read_file(dir / "out" / file))) << platform;
        EXPECT_TRUE(updater::minisign::signs_digest(signature)) << platform;
    }

    // A tar.gz given as the release serves both entries itself.
    const auto archive = tar_gz(dir.path(), "Ormentaplan-0.3.0.tar.gz",
                                {{"Ormentaplan.AppImage", appimage("0.3.0")}});
    // The tag form "v0.3.0" is accepted, and the manifest has to carry it as "0.3.0", the version
    // the packed program's marker holds.
    const auto from_archive = make_release({"--version", "v0.3.0"}, archive.string(), "out3");
    ASSERT_EQ(from_archive.status, 0) << from_archive.out << from_archive.err;
    const auto second = nlohmann::json::parse(read_file(dir / "out3/manifest.json"));
    EXPECT_EQ(second["version"], "0.3.0");
    // Without --notes the key is still there with the value null. The reading here would also give
    // null for a missing key, so the check covers both.
    EXPECT_TRUE(second["notes"].is_null());
    // Compares the entries whole, signature included, so both must point to the same file.
    EXPECT_EQ(second["platforms"]["linux-x86_64-appimage"], second["platforms"]["linux-x86_64"]);
    EXPECT_EQ(second["platforms"]["linux-x86_64"]["url"],
              "https://downloads.example/desktop/Ormentaplan-0.3.0.tar.gz");
}

// Takes one fault per row, in an option, the input file or the output folder, and expects a
// message that names it. Rows whose fault lies elsewhere use the fixture's valid image, so no
// second fault can be reported in its place.
TEST_F(ReleaseTools, RefusesBadInputWithAClearMessage) {
    write_file(dir / "notes.txt", "n");
    // Starts like an ELF file but has the ending in lower case, so the complaint is about the
    // name. page.AppImage below is the reverse: a good name on content that is no program.
    write_file(dir / "Ormentaplan.appimage", elf_image(100, 3));
    write_file(dir / "page.AppImage", "<html>");
    tar_gz(dir.path(), "lower.tar.gz", {{"app.appimage", elf_image(100, 4)}});
    const auto other = make_signing_key(dir.path(), "other");
    // Built with the other public key, so only the signature check can find the mismatch.
    write_file(dir / "other-built.AppImage", appimage("0.2.0", other.public_b64));
    write_file(dir / "garbage.pub", "untrusted comment: x\nnot base64\n");
    fs::create_directories(dir / "taken");
    // An earlier release in the output folder. Its content is compared at the end to show that it
    // was not replaced.
    write_file(dir / "taken/manifest.json", "{}");

    const std::string image = "Ormentaplan-0.2.0-x86_64.AppImage";
    struct Case {
        std::vector<std::string> extra;
        std::string file, output, message;
    };
    // Each refused row has an output folder of its own, so a leftover is pinned to the row that
    // made it. Semantic Versioning wants three numbers without leading zeros: "1.2" lacks the
    // third and "01.2.3" breaks the second rule.
    const std::vector<Case> cases = {
        {{"--version", "1.2"}, image, "v1", "is not a Semantic Versioning 2.0.0 version"},
        {{"--version", "01.2.3"}, image, "v2", "is not a Semantic Versioning 2.0.0 version"},
        {{}, "missing.AppImage", "v3", "no such file: missing.AppImage"},
        {{}, "page.AppImage", "v4", "is neither an AppImage nor a tar.gz"},
        {{}, "Ormentaplan.appimage", "v5", "file name must end in .AppImage"},
        {{}, "lower.tar.gz", "v6", "holds no file named *.AppImage"},
        {{"--base-url", "ftp://downloads.example/"},
         image,
         "v7",
         "must be an absolute http(s) URL"},
        {{"--public-key", other.public_file.string()},
         "other-built.AppImage",
         "v8",
         "does not belong to the secret"},
        {{"--public-key", "garbage.pub"}, image, "v9", "is not a minisign public key file"},
        {{}, image, "taken", "already holds manifest.json"},
        {{"--notes", "a", "--notes-file", "notes.txt"}, image, "v10", "not allowed with argument"},
    };
    for (const auto& c : cases) {
        const auto run = make_release(c.extra, c.file, c.output);
        // Any nonzero status will do here; the tests further down ask for exactly 1.
        EXPECT_NE(run.status, 0) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A refused release must not end with a key line, which could be taken for the value to
        // build with.
        EXPECT_EQ(run.printed_pubkey(), "") << c.message;
        // Nothing half-made is left for an upload to pick up, not even the folder.
        if (c.output != "taken") {
            // Left out for "taken", whose folder the test made itself.
            EXPECT_FALSE(fs::exists(dir / c.output)) << c.message;
        }
    }
    EXPECT_EQ(read_file(dir / "taken/manifest.json"), "{}");
}

// A release clients cannot use is refused before anything is signed: files that are no
// AppImage, a program of another version than the release's, and a program without the signing
// key compiled in. A tar.gz is held to the same, entry by entry.
TEST_F(ReleaseTools, RefusesReleasesThatClientsCannotUse) {
    const auto other = make_signing_key(dir.path(), "other");
    const auto runtime_only = appimage();
    write_file(dir / "bare.AppImage", elf_image(300000, 5));
    // "hsqs" is the magic a squashfs image starts with, so the cut keeps the runtime alone. The
    // 4096 filler bytes make sure that something follows the runtime, and the tool has to notice
    // that it is no squashfs image.
    write_file(dir / "runtime-only.AppImage",
               runtime_only.substr(0, runtime_only.find("hsqs", 8)) + std::string(4096, 'x'));
    // With the marker off, the key and version have nowhere to be recorded, so this differs from
    // keyless.AppImage, whose marker is present with an empty key.
    write_file(dir / "unmarked.AppImage", appimage("0.2.0", std::nullopt, false));
    write_file(dir / "old.AppImage", appimage("0.1.0"));
    write_file(dir / "keyless.AppImage", appimage("0.2.0", ""));
    write_file(dir / "other-key.AppImage", appimage("0.2.0", other.public_b64));
    tar_gz(dir.path(), "text.tar.gz", {{"Ormentaplan.AppImage", "#!/bin/sh\necho hi\n"}});
    tar_gz(dir.path(), "old.tar.gz", {{"Ormentaplan.AppImage", appimage("0.1.9")}});
    const auto link_content = dir / "link.content";
    fs::create_directories(link_content);
    // tar stores the link itself and not the program it points to. The tar_gz helper writes
    // regular files only, so this archive is packed by hand.
    fs::create_symlink("/usr/bin/true", link_content / "Ormentaplan.AppImage");
    ASSERT_EQ(run_program({"tar", "-czf", (dir / "link.tar.gz").string(), "-C",
                           link_content.string(), "Ormentaplan.AppImage"},
                          dir.path()),
              0);
    // GNU tar stores the holes of a sparse file as a map, in its own format and in pax.
    const auto sparse_content = dir / "sparse.content";
    fs::create_directories(sparse_content);
    write_file(sparse_content / "Ormentaplan.AppImage", appimage());
    // Adds 1 MiB (1 << 20 = 1048576 bytes) at the end without writing it. --sparse needs such a
    // hole, or tar would store the entry in the ordinary way.
    fs::resize_file(sparse_content / "Ormentaplan.AppImage",
                    fs::file_size(sparse_content / "Ormentaplan.AppImage") + (1 << 20));
    for (const auto& format : {"gnu", "pax"}) {
        const auto archive = dir / ("sparse-" + std::string(format) + ".tar.gz");
        ASSERT_EQ(
            run_program({"tar", "--sparse", "--format=" + std::string(format), "-czf",
                         archive.string(), "-C", sparse_content.string(), "Ormentaplan.AppImage"},
                        dir.path()),
            0);
    }

    struct Case {
        std::string file, message;
    };
    // The rows go from the outer layers inwards: the runtime's magic, the squashfs image, the
    // marker, then the version and key in it. The archive rows expect the entry's name in front of
    // the fault, so that a vendor can tell which file to replace.
    const std::vector<Case> cases = {
        {"bare.AppImage", "without the type-2 AppImage magic"},
        {"runtime-only.AppImage", "no squashfs image follows its runtime"},
        {"unmarked.AppImage", "carries no release marker"},
        {"old.AppImage", "is version 0.1.0, not 0.2.0"},
        {"keyless.AppImage", "was built without a release key"},
        {"other-key.AppImage", "was built with the release key"},
        {"text.tar.gz", "the entry Ormentaplan.AppImage is not an AppImage (not an ELF file)"},
        {"old.tar.gz", "the entry Ormentaplan.AppImage is version 0.1.9, not 0.2.0"},
        {"link.tar.gz", "the entry Ormentaplan.AppImage is not a regular file"},
        {"sparse-gnu.tar.gz", "the entry Ormentaplan.AppImage is stored sparse"},
        {"sparse-pax.tar.gz", "the entry Ormentaplan.AppImage is stored sparse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Named after the input, such as refused-old.tar.gz, so that no two rows share a folder.
        const auto output = "refused-" + c.file;
        const auto run = make_release({}, c.file, output);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.printed_pubkey(), "");
        EXPECT_FALSE(fs::exists(dir / output));
    }
    // The other key's release is refused by name: both key ids, as minisign shows them.
    const auto named = make_release({}, "other-key.AppImage", "named");
    for (const auto& file : {other.public_file, key.public_file}) {
        const auto text = read_file(file);
        // 39 is the length of "untrusted comment: minisign public key ", which opens the .pub
        // file; the rest of that line is the key id.
        const auto id = text.substr(39, text.find('\n') - 39);
        EXPECT_NE(named.err.find("key " + id), std::string::npos) << id << named.err;
    }

    // The same holes-free entry packed plainly is a release.
    tar_gz(dir.path(), "plain.tar.gz", {{"Ormentaplan.AppImage", appimage()}});
    // Without this run, a tool that refused every tar.gz with an AppImage in it would pass the
    // sparse rows above.
    const auto plain = make_release({}, "plain.tar.gz", "plain");
    EXPECT_EQ(plain.status, 0) << plain.err;
}

// A build that asks a staging server for updates is signed only when asked for; the summary
// names the endpoint every client of the release will ask.
TEST_F(ReleaseTools, RefusesAStagingBuildUnlessAskedAndNamesTheEndpoint) {
    // Changes nothing but the endpoint; version and key stay valid, so a refusal can only come
    // from the address.
    const auto built_with = [&](const std::string& endpoint) {
        ReleaseBuild build;
        build.pubkey = key.public_b64;
        build.endpoint = endpoint;
        return fake_appimage(dir / "images", build);
    };
    const std::string production = "https://updates.example/api/{{target}}/{{current_version}}";
    const auto released = make_release({}, "Ormentaplan-0.2.0-x86_64.AppImage", "production");
    EXPECT_EQ(released.status, 0) << released.err;
    // The newline right after the address matters: a production endpoint must not carry the
    // "(staging)" note that is expected below.
    EXPECT_NE(released.out.find("update endpoint        " + production + "\n"), std::string::npos)
        << released.out;

    int n = 0;
    for (const std::string endpoint :
         {"https://localhost:18443/api/v1/desktop-update/{{target}}/{{current_version}}",
          "https://app.localhost/u", "https://127.0.0.1:8443/u", "https://10.1.2.3/u",
          "https://192.168.0.5/u", "https://172.20.0.1/u", "https://[::1]:8443/u",
          "https://[fd00::5]/u"}) {
        SCOPED_TRACE(endpoint);
        // Numbered because an endpoint holds slashes and cannot be part of a file name.
        const auto file = "staging-" + std::to_string(++n) + ".AppImage";
        write_file(dir / file, built_with(endpoint));
        const auto refused = make_release({}, file, "refused-" + file);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("was built with the update endpoint " + endpoint),
                  std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("give --staging"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / ("refused-" + file)));
        // The very file that was just refused, so the flag alone makes the difference.
        const auto staged = make_release({"--staging"}, file, "staged-" + file);
        EXPECT_EQ(staged.status, 0) << staged.err;
        EXPECT_NE(staged.out.find("update endpoint        " + endpoint + "  (staging)"),
                  std::string::npos)
            << staged.out;
    }
    // An empty endpoint leaves the endpoint line out of the marker altogether. --staging allows a
    // local address but does not excuse a missing one.
    write_file(dir / "unrecorded.AppImage", built_with(""));
    const auto unrecorded = make_release({"--staging"}, "unrecorded.AppImage", "unrecorded");
    EXPECT_EQ(unrecorded.status, 1);
    EXPECT_NE(unrecorded.err.find("names no update endpoint"), std::string::npos) << unrecorded.err;
}

// Exactly the entry modes the installer would change are refused, by name.
TEST_F(ReleaseTools, RefusesArchiveEntriesWhoseModeTheInstallerWouldChange) {
    // The accepted modes give the owner read, write and execute, and nobody else write. The others
    // each break one rule: 0644 and 0655 lack the owner's execute bit, 04755, 02755 and 01755 set
    // a special bit, and 0775 and 0757 let group or others write.
    const struct {
        unsigned mode;
        bool accepted;
    } cases[] = {{0755, true},   {0700, true},   {0751, true},   {0644, false}, {0655, false},
                 {04755, false}, {02755, false}, {01755, false}, {0775, false}, {0757, false}};
    for (const auto& c : cases) {
        char octal[8];
        // At least four octal digits, as the tool's message prints them: 0755 gives "0755" and
        // 04755 gives "4755". With the closing NUL that is five bytes of the eight.
        std::snprintf(octal, sizeof octal, "%04o", c.mode);
        SCOPED_TRACE(octal);
        const auto content = dir / ("mode-" + std::string(octal));
        fs::create_directories(content);
        write_file(content / "Ormentaplan.AppImage", appimage());
        // Set after writing, for the umask would otherwise alter the mode. All the modes keep the
        // owner's read bit, so tar can still open the file.
        fs::permissions(content / "Ormentaplan.AppImage", static_cast<fs::perms>(c.mode));
        const auto archive = "mode-" + std::string(octal) + ".tar.gz";
        // Packed by hand because tar_gz would set the entry to 0755.
        ASSERT_EQ(run_program({"tar", "-czf", (dir / archive).string(), "-C", content.string(),
                               "Ormentaplan.AppImage"},
                              dir.path()),
                  0);
        const auto run = make_release({}, archive, "out-" + archive);
        if (c.accepted) {
            EXPECT_EQ(run.status, 0) << run.err;
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("the entry Ormentaplan.AppImage has mode " + std::string(octal)),
                      std::string::npos)
                << run.err;
            EXPECT_FALSE(fs::exists(dir / ("out-" + archive)));
        }
    }
}

// Notes and names that are no text are refused, and a program with a hole far larger than the
// memory the tool may take is read in pieces.
TEST_F(ReleaseTools, RefusesNotesThatAreNoTextAndReadsAHugeProgramInPieces) {
    // \xfc is "ü" in Latin-1 and is not valid UTF-8 on its own. The notes go into a JSON manifest,
    // which is UTF-8 text.
    const auto notes =
        make_release({"--notes", "Schl\xfcssel"}, "Ormentaplan-0.2.0-x86_64.AppImage", "latin1");
    EXPECT_EQ(notes.status, 1);
    EXPECT_NE(notes.err.find("the notes given with --notes must be UTF-8 text"), std::string::npos)
        << notes.err;
    EXPECT_FALSE(fs::exists(dir / "latin1"));
    // Linux file names may hold any byte but a slash and NUL, so this file can exist, while 0xff
    // never occurs in UTF-8. The name would become part of the manifest's URL.
    write_file(dir / "Ormentaplan-\xff.AppImage", appimage());
    const auto named = make_release({}, "Ormentaplan-\xff.AppImage", "latin1-name");
    EXPECT_EQ(named.status, 1);
    EXPECT_NE(named.err.find("the file name must be UTF-8 text"), std::string::npos) << named.err;
    EXPECT_FALSE(fs::exists(dir / "latin1-name"));

    ReleaseBuild build;
    build.pubkey = key.public_b64;
    // 2 GiB. The shift is done in 64 bits because 2 << 30 does not fit a 32-bit int. The zeros
    // compress to little, so the AppImage itself stays small.
    build.hole = std::uint64_t{2} << 30;
    write_file(dir / "holey.AppImage", fake_appimage(dir / "images", build));
    // prlimit caps the address space at 1 GiB, half the size of the unpacked program, so reading
    // it in one piece would fail. The "--" ends prlimit's own options, and what follows is the
    // tool's command line.
    const auto holey =
        make_release({}, "holey.AppImage", "holey", {"prlimit", "--as=1073741824", "--"});
    EXPECT_EQ(holey.status, 0) << holey.err;
}

}  // namespace
}  // namespace orm::test
