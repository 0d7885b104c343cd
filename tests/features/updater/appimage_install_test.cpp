// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/appimage_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <thread>

#include "features/updater/core/package_install.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::updater {
namespace {
namespace fs = std::filesystem;

// Tests replacing an installed AppImage with a downloaded one, given either as a plain image or
// inside a tar.gz. A fixture sets up an old file and a temporary folder, and the tests check
// contents, permission bits and leftover scratch directories after success and refusal. Archives
// come from libarchive where odd entries are needed and from GNU tar where holes are. The last
// group runs the install in a separate probe program, so that it can be killed midway, given
// failing system calls or run with other mounts and rights.
std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Numbered lines make each stretch of the contents different, so a lost, repeated or misplaced
// chunk shows in a comparison. The last line is cut to size: seed "old" and size 12 give the lines
// old0 and old1, then "ol".
std::string pattern(const std::string& seed, std::size_t size) {
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; out.size() < size; ++i) out += seed + std::to_string(i) + '\n';
    out.resize(size);
    return out;
}

// Keeps the setuid, setgid and sticky bits along with the nine usual ones, so a test notices when
// one of them survives.
unsigned permission_bits(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// 0 stands for a path that cannot be examined; the caller treats that as having no second
// filesystem.
dev_t device_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

// Entries of a test archive: type, path, contents, permission bits, link target.
struct Entry {
    unsigned type;
    std::string path;
    std::string contents;
    unsigned perm = 0644;
    // The target of a symbolic link. On a regular file a non-empty value makes the entry a hard
    // link instead.
    std::string link;
};

std::vector<std::uint8_t> tar_gz(const std::vector<Entry>& entries) {
    // libarchive writes into this fixed buffer and cannot enlarge it, so a compressed archive has
    // to fit in 64 MiB. The tail is cut off at the end.
    std::vector<std::uint8_t> out(64u << 20);
    std::size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_memory(writer, out.data(), out.size(), &used);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.perm);
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
        if (e.type == AE_IFREG && !e.link.empty())
            archive_entry_set_hardlink(entry, e.link.c_str());
        if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
        // Links, folders and devices have no body in a tar file. Their size must be 0, or the
        // reader would take the following header for data.
        const bool data = e.type == AE_IFREG && e.link.empty();
        archive_entry_set_size(entry, data ? static_cast<la_int64_t>(e.contents.size()) : 0);
        archive_write_header(writer, entry);
        if (data) archive_write_data(writer, e.contents.data(), e.contents.size());
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and of the gzip stream, so the final value of used is
    // known only after this.
    archive_write_close(writer);
    archive_write_free(writer);
    out.resize(used);
    return out;
}

// Starts each test with a complete old file in "app" and an empty "tmp" for scratch space. The old
// and new contents differ in text and length, so a mixture of both matches neither.
class AppImageInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_ / "app");
        fs::create_directories(dir_ / "tmp");
        test::write_file(installed_, old_);
        // 0751 is an unlikely default, so finding it after an install means the bits were carried
        // over on purpose.
        fs::permissions(installed_, static_cast<fs::perms>(0751));
    }

    // Only the first of the three temporary settings is given. The cache and home folders of
    // whoever runs the tests therefore stay out of it.
    AppImageInstall options() const { return {installed_, {(dir_ / "tmp").string(), {}, {}}, {}}; }

    // No install leaves its private directory behind.
    static void expect_no_scratch(const fs::path& location) {
        for (const auto& entry : fs::directory_iterator(location)) {
            // rfind with position 0 can match only at the start, so npos means the name does not
            // begin with the prefix.
            EXPECT_EQ(entry.path().filename().string().rfind("shell_current_app", 0),
                      std::string::npos)
                << entry.path();
        }
    }

    void expect_old_in_place() const {
        EXPECT_EQ(test::read_file(installed_), old_);
        EXPECT_EQ(permission_bits(installed_), 0751u);
    }

    test::TempDir dir_;
    // Built from dir_, so it has to be declared after it.
    fs::path installed_ = dir_ / "app" / "Ormentaplan.AppImage";
    std::string old_ = pattern("old", 300'000);
    std::string new_ = pattern("new", 500'000);
};

TEST_F(AppImageInstallTest, ReplacesTheFileKeepingItsPermissionBits) {
    std::vector<InstallStep> steps;
    auto opts = options();
    // At every observed point the installed path holds one complete version.
    opts.on_step = [&](InstallStep step) {
        steps.push_back(step);
        // The callback runs inside the install, so the file is read while the work is under way.
        // The new contents may appear at Replaced and no earlier.
        EXPECT_EQ(test::read_file(installed_), step == InstallStep::Replaced ? new_ : old_);
    };
    const auto status = install_appimage(bytes_of(new_), opts);
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_EQ(test::read_file(installed_), new_);
    // A plain image brings no permission bits, so those of the old file are kept.
    EXPECT_EQ(permission_bits(installed_), 0751u);
    EXPECT_EQ(steps,
              (std::vector<InstallStep>{InstallStep::TempDirReady, InstallStep::NewFilePartial,
                                        InstallStep::NewFileComplete, InstallStep::BackupKept,
                                        InstallStep::Replaced}));
    expect_no_scratch(dir_ / "tmp");
}

TEST_F(AppImageInstallTest, TarGzInstallsTheFirstRegularFileNamedLikeAnAppImage) {
    // The first five entries are decoys: three have the right ending but the wrong type, one is in
    // lower case and one has a further ending. The sixth is the first to qualify, also inside a
    // folder. The two after it must not win, although they match by name.
    const auto archive = tar_gz({
        {AE_IFDIR, "Folder.AppImage", "", 0755, ""},
        {AE_IFLNK, "Link.AppImage", "", 0777, "/etc/passwd"},
        {AE_IFCHR, "Device.AppImage", "", 0666, ""},
        {AE_IFREG, "app.appimage", "lower case", 0644, ""},
        {AE_IFREG, "README.AppImage.txt", "not it", 0644, ""},
        {AE_IFREG, "bin/Ormentaplan.AppImage", new_, 0755, ""},
        {AE_IFREG, "Hard.AppImage", "", 0755, "bin/Ormentaplan.AppImage"},
        {AE_IFREG, "Second.AppImage", "second", 0700, ""},
    });
    ASSERT_TRUE(looks_like_tar_gz(archive));
    const auto status = install_appimage(archive, options());
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_EQ(test::read_file(installed_), new_);
    // An archive does carry bits, so its 0755 takes the place of the old 0751.
    EXPECT_EQ(permission_bits(installed_), 0755u);
    expect_no_scratch(dir_ / "tmp");
}

TEST_F(AppImageInstallTest, ArchivesWithoutAnImageLeaveTheOldFile) {
    auto corrupt = tar_gz({{AE_IFREG, "a/Real.AppImage", new_, 0755, ""}});
    // Forty bytes keep the gzip header, so the data is still recognised as compressed but breaks
    // off early in the stream.
    corrupt.resize(40);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"lower-case name only", tar_gz({{AE_IFREG, "app.appimage", new_, 0755, ""}})},
        {"links only", tar_gz({{AE_IFLNK, "x.AppImage", "", 0777, "y"},
                               {AE_IFREG, "h.AppImage", "", 0755, "x.AppImage"}})},
        {"dot file", tar_gz({{AE_IFREG, ".AppImage", new_, 0755, ""}})},
        {"corrupt", corrupt},
        {"gzip magic only", {0x1F, 0x8B, 0x08, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = install_appimage(c.bytes, options());
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error().kind(), ErrorKind::ArchiveWithoutImage);
        EXPECT_EQ(status.error().message(), archive_without_image_message);
        expect_old_in_place();
        expect_no_scratch(dir_ / "tmp");
    }
}

// The archive's permission bits, made safe to run: never setuid, setgid, sticky or writable by
// group and others, and always executable by the owner.
TEST_F(AppImageInstallTest, ArchivedPermissionBitsAreMaskedToAnExecutableImage) {
    // The results equal the archived bits masked with 0755 and then joined with 0100. 0644 passes
    // the mask and becomes 0744; 06777 loses the special bits and the write bits of group and
    // others, which leaves 0755; 0000 ends as 0100.
    const struct {
        unsigned archived, installed;
    } cases[] = {{0755, 0755}, {0700, 0700},  {0751, 0751},  {0644, 0744},
                 {0600, 0700}, {06777, 0755}, {01777, 0755}, {0000, 0100}};
    for (const auto& c : cases) {
        // The trace prints the bits in decimal, so 0644 appears as 420.
        SCOPED_TRACE(c.archived);
        const auto archive = tar_gz({{AE_IFREG, "Ormentaplan.AppImage", new_, c.archived, ""}});
        const auto status = install_appimage(archive, options());
        ASSERT_TRUE(status.has_value()) << status.error().message();
        EXPECT_EQ(test::read_file(installed_), new_);
        EXPECT_EQ(permission_bits(installed_), c.installed);
        // The install has replaced the file and its mode, so both are put back for the next round.
        test::write_file(installed_, old_);
        fs::permissions(installed_, static_cast<fs::perms>(0751));
    }
}

// An update replaces a file and does not create one: with nothing at the installed path it stops,
// and the path stays empty.
TEST_F(AppImageInstallTest, MissingInstalledFileIsAFileSystemError) {
    fs::remove(installed_);
    const auto status = install_appimage(bytes_of(new_), options());
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().kind(), ErrorKind::FileSystem);
    EXPECT_EQ(status.error().message(), "No such file or directory");
    EXPECT_FALSE(fs::exists(installed_));
}

// An archive made by GNU tar from `image` in a folder of its own, with extra tar options.
std::vector<std::uint8_t> gnu_tar_gz(const fs::path& folder, const std::string& name,
                                     const std::vector<std::string>& options) {
    std::vector<std::string> argv{"tar", "-czf", (folder / "release.tar.gz").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    // -C makes tar enter the folder first, so the entry is stored under its bare name without the
    // path of the test directory.
    argv.insert(argv.end(), {"-C", folder.string(), name});
    test::ChildProcess tar(argv, test::current_environment(), folder);
    EXPECT_EQ(tar.wait(std::chrono::seconds(60)), 0) << tar.stderr_text();
    const auto text = test::read_file(folder / "release.tar.gz");
    fs::remove(folder / "release.tar.gz");
    return {text.begin(), text.end()};
}

// Whether the archive's first entry hands over its data with holes between the blocks, so the
// fixture shows what it should.
bool first_entry_has_holes(const std::vector<std::uint8_t>& bytes) {
    archive* reader = archive_read_new();
    archive_read_support_filter_gzip(reader);
    archive_read_support_format_tar(reader);
    archive_read_open_memory(reader, bytes.data(), bytes.size());
    archive_entry* entry = nullptr;
    bool holes = false;
    if (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0, position = 0;
        // The loop also ends on a read error. position is where the next block is due if there is
        // no hole: after 4096 bytes at offset 0 that is 4096, and a block at any other offset
        // means a gap before it.
        while (archive_read_data_block(reader, &block, &size, &offset) == ARCHIVE_OK) {
            holes = holes || offset != position;
            position = offset + static_cast<la_int64_t>(size);
        }
        // A hole at the end has no block after it to reveal it, so the end of the last block is
        // compared with the entry's full size.
        holes = holes || position != archive_entry_size(entry);
    }
    archive_read_free(reader);
    return holes;
}

TEST_F(AppImageInstallTest, SparseEntriesInstallByteForByte) {
    // Data, a hole, unaligned data, and a hole up to the end of a 1 MiB file.
    const fs::path folder = dir_ / "release";
    fs::create_directories(folder);
    std::string image(1u << 20, '\0');
    const std::string head = pattern("head", 10'000), middle = pattern("middle", 5'000);
    image.replace(0, head.size(), head);
    // The odd offset keeps this piece off block boundaries. It ends at 305,001, and the rest up to
    // 1,048,576 is the final hole.
    image.replace(300'001, middle.size(), middle);
    test::write_sparse_file(folder / "Ormentaplan.AppImage", image);
    fs::permissions(folder / "Ormentaplan.AppImage", static_cast<fs::perms>(0755));

    // GNU tar records the map of holes differently in each of these forms, so each is read back
    // and installed once.
    const std::vector<std::string> formats[] = {
        {"--sparse", "--format=gnu"},
        {"--sparse", "--format=pax"},
        {"--sparse", "--format=pax", "--sparse-version=0.0"},
        {"--sparse", "--format=pax", "--sparse-version=0.1"},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.back());
        const auto archive = gnu_tar_gz(folder, "Ormentaplan.AppImage", format);
        // If the filesystem kept no holes, tar would store plain data and the test would pass
        // without testing anything.
        ASSERT_TRUE(first_entry_has_holes(archive));
        const auto status = install_appimage(archive, options());
        ASSERT_TRUE(status.has_value()) << status.error().message();
        EXPECT_EQ(fs::file_size(installed_), image.size());
        // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of binary data.
        EXPECT_TRUE(test::read_file(installed_) == image);
        EXPECT_EQ(permission_bits(installed_), 0755u);
        expect_no_scratch(dir_ / "tmp");
        test::write_file(installed_, old_);
    }
}

// An empty image, or one larger than any release may be, is refused before anything is made.
TEST_F(AppImageInstallTest, EmptyAndOversizedImagesAreRefusedBeforeAnythingIsMade) {
    const fs::path folder = dir_ / "release";
    fs::create_directories(folder);
    // 3 GiB in a few KiB of archive: a sparse file of almost nothing but a hole.
    test::write_file(folder / "Ormentaplan.AppImage", pattern("huge", 4096));
    // Sets the length without writing data. The number is made 64 bits wide before the shift,
    // because 3 GiB does not fit in an int.
    fs::resize_file(folder / "Ormentaplan.AppImage", std::uint64_t{3} << 30);
    const auto huge = gnu_tar_gz(folder, "Ormentaplan.AppImage", {"--sparse", "--format=pax"});
    // The archive itself stays below 1 MiB, so a refusal must come from the size of the entry and
    // not from that of the download.
    ASSERT_LT(huge.size(), 1u << 20);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ErrorKind kind;
        const char* message;
    } cases[] = {
        {"empty download", {}, ErrorKind::PackageFormat, "invalid updater binary format"},
        {"empty entry",
         tar_gz({{AE_IFREG, "Ormentaplan.AppImage", "", 0755, ""},
                 {AE_IFREG, "Second.AppImage", new_, 0755, ""}}),
         ErrorKind::PackageFormat, "invalid updater binary format"},
        {"3 GiB entry", huge, ErrorKind::FileSystem, "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opts = options();
        std::vector<InstallStep> steps;
        opts.on_step = [&](InstallStep step) { steps.push_back(step); };
        const auto status = install_appimage(c.bytes, opts);
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error().kind(), c.kind);
        EXPECT_EQ(status.error().message(), c.message);
        // No step was reported, not even TempDirReady, so the refusal came before a scratch
        // directory was made.
        EXPECT_TRUE(steps.empty());
        expect_old_in_place();
        expect_no_scratch(dir_ / "tmp");
    }
}

// Whatever the installed path names, only a regular file is ever replaced.
TEST_F(AppImageInstallTest, AnythingButARegularFileIsLeftAlone) {
    const fs::path folder = dir_ / "app" / "Folder.AppImage";
    fs::create_directories(folder / "sub");
    test::write_file(folder / "notes.txt", "the user's notes");
    test::write_file(folder / "sub" / "more.txt", "more");
    const fs::path fifo = dir_ / "app" / "Fifo.AppImage";
    // Opening a FIFO for reading waits for a writer, so an install that opened the path before
    // checking its type would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        const char* name;
        fs::path path;
        fs::file_type type;
        const char* message;
    } cases[] = {
        {"folder of files", folder, fs::file_type::directory, "Is a directory"},
        {"fifo", fifo, fs::file_type::fifo, "Not a regular file"},
    };
    const auto archive = tar_gz({{AE_IFREG, "Ormentaplan.AppImage", new_, 0755, ""}});
    const auto plain = bytes_of(new_);
    for (const auto& c : cases) {
        // Both forms are tried, since an archive and a plain image are taken in differently before
        // the replacement.
        for (const auto* bytes : {&archive, &plain}) {
            SCOPED_TRACE(std::string(c.name) + (bytes == &archive ? " tar.gz" : " plain"));
            auto opts = options();
            opts.installed = c.path;
            const auto status = install_appimage(*bytes, opts);
            ASSERT_FALSE(status.has_value());
            EXPECT_EQ(status.error().kind(), ErrorKind::FileSystem);
            EXPECT_EQ(status.error().message(), c.message);
            // symlink_status looks at the path without following or opening it, so checking the
            // FIFO cannot block.
            EXPECT_EQ(fs::symlink_status(c.path).type(), c.type);
            expect_no_scratch(dir_ / "tmp");
            expect_no_scratch(dir_ / "app");
        }
    }
    EXPECT_EQ(test::read_file(folder / "notes.txt"), "the user's notes");
    EXPECT_EQ(test::read_file(folder / "sub" / "more.txt"), "more");
}

TEST(TempLocations, TriedInOrderAndSkippedWhenUnknown) {
    const fs::path installed = "/opt/apps/Ormentaplan.AppImage";
    const struct {
        TempEnvironment env;
        std::vector<fs::path> expected;
    } cases[] = {
        {{"/t", "/c", "/h"}, {"/t", "/c", "/opt/apps"}},
        {{std::nullopt, std::nullopt, "/h"}, {"/tmp", "/h/.cache", "/opt/apps"}},
        {{"/t", "relative/cache", "/h"}, {"/t", "/h/.cache", "/opt/apps"}},
        {{"/t", "relative/cache", std::nullopt}, {"/t", "/opt/apps"}},
        {{"/t", std::nullopt, std::nullopt}, {"/t", "/opt/apps"}},
    };
    for (const auto& c : cases) EXPECT_EQ(temp_locations(c.env, installed), c.expected);
}

TEST_F(AppImageInstallTest, TempLocationsOnAnotherDeviceAreSkipped) {
    // A rename cannot cross filesystems, so scratch space on another device is of no use for
    // replacing the file in one step. This memory-backed mount usually is such a device.
    const fs::path other = "/dev/shm";
    if (device_of(other) == 0 || device_of(other) == device_of(dir_.path())) {
        GTEST_SKIP() << "no second filesystem at " << other;
    }
    fs::create_directories(dir_ / "cache");
    const struct {
        const char* name;
        TempEnvironment env;
        fs::path expected_location;
    } cases[] = {
        {"cache directory next", {other.string(), (dir_ / "cache").string(), {}}, dir_ / "cache"},
        {"installed file's folder last", {other.string(), other.string(), {}}, dir_ / "app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opts = options();
        opts.env = c.env;
        fs::path used;
        // The scratch directory exists only during the install, so it is looked for from inside
        // the callback. Its mode has to be 0700, closed to other users.
        opts.on_step = [&](InstallStep step) {
            if (step != InstallStep::TempDirReady) return;
            for (const auto& entry : fs::directory_iterator(c.expected_location)) {
                if (entry.path().filename().string().rfind("shell_current_app", 0) == 0) {
                    used = entry.path();
                    EXPECT_EQ(permission_bits(used), 0700u);
                }
            }
        };
        const auto status = install_appimage(bytes_of(new_), opts);
        ASSERT_TRUE(status.has_value()) << status.error().message();
        // Still empty if the directory was made anywhere but in the expected place.
        EXPECT_FALSE(used.empty());
        EXPECT_EQ(test::read_file(installed_), new_);
        expect_no_scratch(other);
        expect_no_scratch(c.expected_location);
        test::write_file(installed_, old_);
    }
}

TEST_F(AppImageInstallTest, SecondInstallWaitsForTheFirst) {
    const std::string other_new = pattern("other", 400'000);
    // Atomic because the two installs report from different threads.
    std::atomic<bool> first_inside{false}, second_started{false}, overlapped{false};
    std::thread second;
    ReleaseInstall first{BundleKind::AppImage, installed_, options().env, nullptr, {}};
    // Copied before first gets its callback, so the second install does not start a third.
    ReleaseInstall later = first;
    later.on_step = [&](InstallStep) {
        if (first_inside) overlapped = true;
    };
    first.on_step = [&](InstallStep step) {
        // The second install starts from within the first one's callback, which guarantees that
        // the first is under way and cannot finish before the thread exists.
        if (step == InstallStep::TempDirReady) {
            first_inside = true;
            second = std::thread([&] {
                second_started = true;
                EXPECT_TRUE(install_release(bytes_of(other_new), later).has_value());
            });
            while (!second_started) std::this_thread::yield();
            // Give an unguarded second install the chance to run into this one.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Cleared at the last reported step. The second install may go ahead once the first
        // returns, and its steps must not count as an overlap then.
        if (step == InstallStep::Replaced) first_inside = false;
    };
    EXPECT_TRUE(install_release(bytes_of(new_), first).has_value());
    // Joined before the checks, because the second install writes the same file and the thread
    // refers to local variables.
    second.join();
    EXPECT_FALSE(overlapped);
    // The contents of the second install must be the ones that remain, as it ran after the first.
    EXPECT_EQ(test::read_file(installed_), other_new);
    expect_no_scratch(dir_ / "tmp");
}

// The install in a process of its own: killed at each step, or under injected write faults.
class AppImageInstallProcess : public AppImageInstallTest {
  protected:
    // Runs the probe program and returns its exit status, or -1 if it did not end within a minute.
    // prefix may name a wrapper command that starts the probe in special conditions; the probe's
    // own arguments are appended to it. kill_at is the step to die at, with "none" for a full run.
    int run_probe(std::vector<std::string> prefix, const std::string& kill_at,
                  const std::vector<std::uint8_t>& bytes) {
        const auto source = dir_ / "release.bin";
        test::write_file(source, std::string(bytes.begin(), bytes.end()));
        auto env = test::current_environment();
        env["TMPDIR"] = (dir_ / "tmp").string();
        // Without these two, the scratch space can only be in the test's tmp folder or next to the
        // installed file, so nothing is left in the real home folder.
        env.erase("XDG_CACHE_HOME");
        env.erase("HOME");
        prefix.insert(prefix.end(), {INSTALL_PROBE, installed_.string(), source.string(), kill_at});
        fs::create_directories(dir_ / "out");
        test::ChildProcess probe(prefix, env, dir_ / "out");
        const auto status = probe.wait(std::chrono::seconds(60));
        EXPECT_TRUE(status.has_value());
        // Kept for the tests, which compare the message and use it to tell a wrapper's failure
        // from the probe's.
        last_stderr_ = probe.stderr_text();
        return status.value_or(-1);
    }
    std::string last_stderr_;
};

TEST_F(AppImageInstallProcess, KilledAtAnyStepLeavesOneCompleteVersion) {
    const struct {
        const char* step;
        bool new_in_place;
    } steps[] = {{"temp-dir-ready", false},
                 {"new-file-partial", false},
                 {"new-file-complete", false},
                 {"backup-kept", false},
                 {"replaced", true}};
    const std::string big_new = pattern("big", 20u << 20);  // several write chunks
    for (const bool archived : {false, true}) {
        const auto bytes = archived
                               ? tar_gz({{AE_IFREG, "Ormentaplan.AppImage", big_new, 0751, ""}})
                               : bytes_of(big_new);
        for (const auto& s : steps) {
            SCOPED_TRACE(std::string(s.step) + (archived ? " tar.gz" : " plain"));
            // A process ended by a signal is reported as 128 plus its number, here 137. Any other
            // status would mean that the step was never reached.
            EXPECT_EQ(run_probe({}, s.step, bytes), 128 + SIGKILL);
            EXPECT_EQ(test::read_file(installed_), s.new_in_place ? big_new : old_);
            EXPECT_EQ(permission_bits(installed_), 0751u);
            // Scratch directories are not checked, as a killed process cannot remove its own. They
            // stay for the following rounds, which therefore also show that leftovers do not get
            // in the way.
            test::write_file(installed_, old_);
        }
    }
}

TEST_F(AppImageInstallProcess, InjectedFaultsLeaveTheOldFileByteForByte) {
    if (!fs::exists("/usr/lib/fiu/fiu_posix_preload.so")) GTEST_SKIP() << "libfiu not installed";
    const struct {
        const char* name;
        const char* fault;
    } faults[] = {
        {"write ENOSPC", "enable name=posix/io/rw/write,failinfo=28"},
        {"write EIO", "enable name=posix/io/rw/write,failinfo=5"},
        {"fsync EIO", "enable name=posix/io/sync/fsync,failinfo=5"},
        {"rename EIO", "enable name=posix/io/dir/rename,failinfo=5"},
    };
    for (const bool archived : {false, true}) {
        const auto bytes = archived ? tar_gz({{AE_IFREG, "Ormentaplan.AppImage", new_, 0755, ""}})
                                    : bytes_of(new_);
        for (const auto& f : faults) {
            SCOPED_TRACE(std::string(f.name) + (archived ? " tar.gz" : " plain"));
            // Status 1 is an error the probe reported itself; a crash under the fault would give
            // another number.
            EXPECT_EQ(run_probe({"fiu-run", "-x", "-f", "", "-c", f.fault}, "none", bytes), 1);
            expect_old_in_place();
            // Here the process lives on after the fault, so it has to clean up after itself,
            // unlike when it is killed.
            expect_no_scratch(dir_ / "tmp");
        }
    }
}

TEST_F(AppImageInstallProcess, ReadOnlyTargetFolderLeavesTheOldFile) {
    // A read-only bind mount in a mount namespace of the probe's own; root ignores mode bits.
    const std::string script = "mount --bind -o ro \"$1\" \"$1\" || exit 77; shift; exec \"$@\"";
    const int status =
        run_probe({"unshare", "-m", "sh", "-c", script, "sh", (dir_ / "app").string()}, "none",
                  bytes_of(new_));
    // unshare itself fails with 1, the same status as a refused install, so its name in the error
    // text has to tell them apart.
    if (status == 77 || (status == 1 && last_stderr_.find("unshare") != std::string::npos)) {
        GTEST_SKIP() << "no mount namespace: " << last_stderr_;
    }
    EXPECT_EQ(status, 1) << last_stderr_;
    expect_old_in_place();
    expect_no_scratch(dir_ / "tmp");
}

// A sparse image that fits the archive but not the disk is refused before it is written, with
// the disk's own error; the tmpfs lives in a mount namespace of the probe's own.
TEST_F(AppImageInstallProcess, AnImageLargerThanTheFreeSpaceIsRefusedBeforeWriting) {
    const fs::path folder = dir_ / "release";
    fs::create_directories(folder);
    test::write_file(folder / "Ormentaplan.AppImage", pattern("sparse", 4096));
    // 64 MiB of length against a tmpfs of 16 MiB. Almost all of it is a hole, so the archive stays
    // small and the size has to be judged from the entry.
    fs::resize_file(folder / "Ormentaplan.AppImage", std::uint64_t{64} << 20);
    const auto archive = gnu_tar_gz(folder, "Ormentaplan.AppImage", {"--sparse", "--format=pax"});
    // The tmpfs covers the app folder, so a small "old" file is put in it for the probe to find.
    // $1 is the folder and $2 the file name; shift 2 removes both and leaves the probe's command.
    const std::string script =
        "mount -t tmpfs -o size=16m tmpfs \"$1\" || exit 77; printf old > \"$1/$2\"; "
        "chmod 751 \"$1/$2\"; shift 2; exec \"$@\"";
    const int status = run_probe({"unshare", "-m", "sh", "-c", script, "sh",
                                  (dir_ / "app").string(), installed_.filename().string()},
                                 "none", archive);
    if (status == 77 || (status == 1 && last_stderr_.find("unshare") != std::string::npos)) {
        GTEST_SKIP() << "no mount namespace: " << last_stderr_;
    }
    EXPECT_EQ(status, 1) << last_stderr_;
    // The complete text is compared, so nothing else may be printed. The replaced file is not
    // checked, as it vanishes with the mount namespace.
    EXPECT_EQ(last_stderr_, "No space left on device\n");
}

// A user who may not write the AppImage's folder learns that, with the folder's name, before
// anything is made. The probe runs as nobody, allowed only to read and search every folder.
TEST_F(AppImageInstallProcess, AFolderTheUserMayNotWriteIsNamed) {
    // Lets the unprivileged user write to the temporary folder, so the app folder is the one whose
    // rights stand in the way.
    fs::permissions(dir_ / "tmp", static_cast<fs::perms>(01777));
    const int status =
        run_probe({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                   "--inh-caps=+dac_read_search", "--ambient-caps=+dac_read_search", "--"},
                  "none", bytes_of(new_));
    // A status other than 1 together with setpriv's name in the text means that switching users
    // failed, and the probe never ran.
    if (status != 1 && last_stderr_.find("setpriv") != std::string::npos) {
        GTEST_SKIP() << "cannot run as another user: " << last_stderr_;
    }
    EXPECT_EQ(status, 1) << last_stderr_;
    EXPECT_EQ(last_stderr_, "cannot replace " + installed_.string() + ": no write permission in " +
                                (dir_ / "app").string() + "\n");
    expect_old_in_place();
    expect_no_scratch(dir_ / "tmp");
}

}  // namespace
}  // namespace orm::updater
