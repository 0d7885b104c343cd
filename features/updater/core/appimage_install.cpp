// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/appimage_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>

#include "features/updater/core/release_download.hpp"

namespace orm::updater {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view temp_dir_prefix = "shell_current_app";
constexpr std::string_view backup_name = "current_app.AppImage";
constexpr std::string_view new_file_name = "new_app.AppImage";
constexpr std::size_t write_chunk = 8u << 20;
constexpr std::string_view sparse_block_outside_message =
    "archive entry holds data beyond its own size";

UpdaterError os_failure(int error) {
    return UpdaterError::file_system(std::generic_category().message(error));
}

void notify(const AppImageInstall& options, InstallStep step) {
    if (options.on_step) options.on_step(step);
}

// The first temporary location on the installed file's device.
Result<std::unique_ptr<ScratchDir>, UpdaterError> make_scratch_dir(const AppImageInstall& options,
                                                                   dev_t device) {
    for (const auto& location : temp_locations(options.env, options.installed)) {
        std::string templ = (location / temp_dir_prefix).string() + "XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) return fail(os_failure(errno));
        auto dir = std::make_unique<ScratchDir>(fs::path(templ));
        struct stat info {};
        if (::stat(templ.c_str(), &info) != 0) return fail(os_failure(errno));
        if (info.st_dev == device) return dir;
    }
    return fail(UpdaterError::temp_dir_other_device());
}

// A new file filled in pieces, then given its permission bits and flushed before it counts.
class NewFile {
  public:
    NewFile() = default;
    ~NewFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    UpdaterStatus open(const fs::path& path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) return fail(os_failure(errno));
        return {};
    }

    UpdaterStatus append(std::span<const std::uint8_t> data) {
        while (!data.empty()) {
            const auto piece = data.subspan(0, std::min(data.size(), write_chunk));
            const ssize_t written = ::write(fd_, piece.data(), piece.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                return fail(os_failure(errno));
            }
            if (written == 0) return fail(os_failure(EIO));
            data = data.subspan(static_cast<std::size_t>(written));
        }
        return {};
    }

    // Moves the write position, for the holes of a sparse entry.
    UpdaterStatus seek(std::uint64_t offset) {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return fail(os_failure(EFBIG));
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return fail(os_failure(errno));
        return {};
    }

    // Gives the file its full length, so a hole at the end reads as the zeros it stands for.
    UpdaterStatus extend_to(std::uint64_t size) {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) return fail(os_failure(errno));
        if (size <= static_cast<std::uint64_t>(info.st_size)) return {};
        if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return fail(os_failure(EFBIG));
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return fail(os_failure(errno));
        return {};
    }

    UpdaterStatus finish(mode_t mode) {
        if (::fchmod(fd_, mode) != 0) return fail(os_failure(errno));
        if (::fsync(fd_) != 0) return fail(os_failure(errno));
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return fail(os_failure(errno));
        return {};
    }

  private:
    int fd_ = -1;
};

UpdaterStatus write_plain(std::span<const std::uint8_t> bytes, const fs::path& target, mode_t mode,
                          const AppImageInstall& options) {
    NewFile file;
    if (auto st = file.open(target); !st) return st;
    bool first = true;
    while (!bytes.empty()) {
        const auto piece = bytes.subspan(0, std::min(bytes.size(), write_chunk));
        if (auto st = file.append(piece); !st) return st;
        bytes = bytes.subspan(piece.size());
        if (first) notify(options, InstallStep::NewFilePartial);
        first = false;
    }
    return file.finish(mode);
}

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

// "x.AppImage": the extension after the last dot of the file name, case-sensitive.
bool names_an_appimage(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "AppImage";
}

bool qualifies(archive_entry* entry) {
    const char* path = archive_entry_pathname(entry);
    return path != nullptr && archive_entry_filetype(entry) == AE_IFREG &&
           archive_entry_hardlink(entry) == nullptr && names_an_appimage(path);
}

UpdaterError archive_failure(archive* a) {
    const char* message = archive_error_string(a);
    return UpdaterError::file_system(message != nullptr ? message : "archive read error");
}

// The archive's reader, stopped at the header of the entry to install.
struct ArchiveImage {
    std::unique_ptr<archive, ArchiveDeleter> reader;
    std::uint64_t size = 0;  // the whole file's, holes of a sparse entry included
    mode_t mode = 0;
};

// Never setuid, setgid or sticky, never writable by group or others, and always startable by its
// owner: a release that cannot start again could never fetch the fix.
mode_t installable_mode(mode_t archived) {
    return (archived & 0755) | S_IXUSR;
}

// Finds the first qualifying entry of the in-memory tar.gz and reads its header only.
Result<ArchiveImage, UpdaterError> find_image(std::span<const std::uint8_t> bytes) {
    ArchiveImage image{std::unique_ptr<archive, ArchiveDeleter>(archive_read_new()), 0, 0};
    if (!image.reader) return fail(os_failure(ENOMEM));
    archive* reader = image.reader.get();
    archive_read_support_filter_gzip(reader);
    archive_read_support_format_tar(reader);
    if (archive_read_open_memory(reader, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        return fail(UpdaterError::archive_without_image());
    }
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader, &entry);
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) break;
        if (!qualifies(entry)) continue;
        const la_int64_t size = archive_entry_size(entry);
        image.size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
        image.mode = installable_mode(static_cast<mode_t>(archive_entry_perm(entry)));
        return image;
    }
    return fail(UpdaterError::archive_without_image());
}

// Streams the entry `image` stopped at into `target`.
UpdaterStatus unpack_image(ArchiveImage& image, const fs::path& target,
                           const AppImageInstall& options) {
    archive* reader = image.reader.get();
    NewFile file;
    if (auto st = file.open(target); !st) return st;
    // A sparse entry's blocks come with the offsets they belong at and leave holes between
    // them and after the last; the entry's size is the whole file's.
    const std::uint64_t full_size = image.size;
    std::uint64_t position = 0;
    bool first = true;
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int read = archive_read_data_block(reader, &block, &size, &offset);
        if (read == ARCHIVE_EOF) break;
        if (read != ARCHIVE_OK && read != ARCHIVE_WARN) return fail(archive_failure(reader));
        if (offset < 0 || static_cast<std::uint64_t>(offset) > full_size ||
            size > full_size - static_cast<std::uint64_t>(offset)) {
            return fail(UpdaterError::file_system(std::string(sparse_block_outside_message)));
        }
        if (static_cast<std::uint64_t>(offset) != position) {
            if (auto st = file.seek(static_cast<std::uint64_t>(offset)); !st) return st;
        }
        if (auto st = file.append({static_cast<const std::uint8_t*>(block), size}); !st) return st;
        position = static_cast<std::uint64_t>(offset) + size;
        if (first) notify(options, InstallStep::NewFilePartial);
        first = false;
    }
    if (auto st = file.extend_to(full_size); !st) return st;
    return file.finish(image.mode);
}

// Replacing the file takes a new name in its folder. Asked first, so the failure names the
// folder instead of whichever file operation would have run into it.
UpdaterStatus require_writable_folder(const fs::path& installed) {
    const fs::path folder = installed.has_parent_path() ? installed.parent_path() : fs::path(".");
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return {};
    const int error = errno;
    if (error == EACCES || error == EPERM) {
        return fail(UpdaterError::file_system("cannot replace " + installed.string() +
                                              ": no write permission in " + folder.string()));
    }
    if (error == EROFS) {
        return fail(UpdaterError::file_system("cannot replace " + installed.string() + ": " +
                                              folder.string() + " is on a read-only file system"));
    }
    return {};
}

// Asked before the first byte is written: a release that cannot fit is refused without first
// filling the disk.
UpdaterStatus require_free_space(const fs::path& dir, std::uint64_t size) {
    struct statvfs info {};
    if (::statvfs(dir.c_str(), &info) != 0) return {};  // then the write itself finds out
    const std::uint64_t available = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    if (size > available) return fail(os_failure(ENOSPC));
    return {};
}

// link() errors that mean the filesystem cannot hard-link at all, not that this file may not be.
bool no_hard_links(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Keeps the old file as the backup without ever leaving the installed path empty. Where the
// filesystem has no hard links, swapping the new file in atomically keeps the old one as well.
// `installed_info` is what was checked to be a regular file: the swap is undone if anything else
// took its place meanwhile, since whatever lands in the scratch directory is removed with it.
Result<bool, UpdaterError> keep_backup(const fs::path& installed, const struct stat& installed_info,
                                       const fs::path& new_file, const fs::path& backup) {
    if (::link(installed.c_str(), backup.c_str()) == 0) return false;
    const int link_error = errno;
    if (!no_hard_links(link_error)) return fail(os_failure(link_error));
    if (::renameat2(AT_FDCWD, new_file.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) !=
        0) {
        return fail(os_failure(link_error));
    }
    struct stat swapped {};
    const bool stat_failed = ::lstat(new_file.c_str(), &swapped) != 0;
    const int stat_error = errno;
    if (stat_failed || !S_ISREG(swapped.st_mode) || !same_file(swapped, installed_info)) {
        const int error = stat_failed ? stat_error : EBUSY;
        ::renameat2(AT_FDCWD, new_file.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE);
        return fail(os_failure(error));
    }
    // The swap already put the new file in place; its old name now holds the previous version.
    ::rename(new_file.c_str(), backup.c_str());
    return true;
}

// Only a regular file is ever replaced: a folder, device, socket or FIFO at the installed path
// is the user's and is left alone.
UpdaterStatus require_regular_file(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return {};
    if (S_ISDIR(info.st_mode)) return fail(os_failure(EISDIR));
    return fail(UpdaterError::file_system(std::string(not_a_regular_file_message)));
}

// Makes the rename itself durable; the new file's data was flushed before.
void sync_directory(const fs::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

TempEnvironment TempEnvironment::from_process() {
    auto read = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    return {read("TMPDIR"), read("XDG_CACHE_HOME"), read("HOME")};
}

std::vector<fs::path> temp_locations(const TempEnvironment& env, const fs::path& installed) {
    std::vector<fs::path> out;
    out.emplace_back(env.tmpdir && !env.tmpdir->empty() ? fs::path(*env.tmpdir) : fs::path("/tmp"));
    if (env.xdg_cache_home && fs::path(*env.xdg_cache_home).is_absolute()) {
        out.emplace_back(*env.xdg_cache_home);
    } else if (env.home && !env.home->empty()) {
        out.emplace_back(fs::path(*env.home) / ".cache");
    }
    if (installed.has_parent_path()) out.push_back(installed.parent_path());
    return out;
}

bool looks_like_tar_gz(std::span<const std::uint8_t> bytes) {
    return bytes.size() > 2 && bytes[0] == 0x1F && bytes[1] == 0x8B && bytes[2] == 0x08;
}

UpdaterStatus install_appimage(std::span<const std::uint8_t> bytes,
                               const AppImageInstall& options) {
    struct stat installed_info {};
    if (::stat(options.installed.c_str(), &installed_info) != 0) return fail(os_failure(errno));
    if (auto st = require_regular_file(installed_info); !st) return st;
    if (auto st = require_writable_folder(options.installed); !st) return st;

    // What gets installed is known before anything is made: an empty file could never start,
    // and the size decides whether it fits at all.
    std::optional<ArchiveImage> image;
    std::uint64_t size = bytes.size();
    auto mode = static_cast<mode_t>(installed_info.st_mode & 07777);
    if (looks_like_tar_gz(bytes)) {
        auto found = find_image(bytes);
        if (!found) return fail(std::move(found).error());
        image = std::move(*found);
        size = image->size;
        mode = image->mode;
    }
    if (size == 0) return fail(UpdaterError::package_format());
    if (size > max_release_size) return fail(os_failure(EFBIG));

    auto scratch = make_scratch_dir(options, installed_info.st_dev);
    if (!scratch) return fail(std::move(scratch).error());
    const fs::path& dir = (*scratch)->path();
    if (::chmod(dir.c_str(), 0700) != 0) return fail(os_failure(errno));
    if (auto st = require_free_space(dir, size); !st) return st;
    notify(options, InstallStep::TempDirReady);

    const fs::path new_file = dir / new_file_name;
    auto written = image ? unpack_image(*image, new_file, options)
                         : write_plain(bytes, new_file, mode, options);
    if (!written) return written;
    notify(options, InstallStep::NewFileComplete);

    auto swapped = keep_backup(options.installed, installed_info, new_file, dir / backup_name);
    if (!swapped) return fail(std::move(swapped).error());
    notify(options, InstallStep::BackupKept);

    if (!*swapped && ::rename(new_file.c_str(), options.installed.c_str()) != 0) {
        return fail(os_failure(errno));
    }
    sync_directory(options.installed.parent_path());
    notify(options, InstallStep::Replaced);
    return {};
}

}  // namespace orm::updater
