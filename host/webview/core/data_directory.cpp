// SPDX-License-Identifier: Apache-2.0
#include "host/webview/core/data_directory.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace orm {

namespace {

// Claims a data directory through a file lock and replaces a cookie file that cannot be read. The
// repair reads the file once, judges it line by line, writes the lines worth keeping to a
// temporary file, moves the damaged file to a dated name and then moves the temporary file into
// its place. Both moves go through rename_no_replace, so an existing file is not overwritten.
// Failures come back as errno texts, which is why errno is read before any further call can change
// it.
std::string errno_text(int error) {
    return std::strerror(error);
}

// Owns one descriptor and closes it on every return path; release() hands it on and leaves -1,
// which is not closed.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Renames without ever replacing what is at `to`; false with errno set when it did not move.
bool rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two errors mean that the flag or the call is not supported. Any other, such as EEXIST
    // for a taken name, is the real answer and stays in errno for the caller.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a hard link also refuses an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

std::string dated_name(const std::string& path, std::time_t now, int attempt) {
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = path + ".damaged-" + stamp;
    // The first attempt has no suffix; the second ends in "-2", so repairs within the same second
    // get different names.
    if (attempt > 1) name += "-" + std::to_string(attempt);
    return name;
}

Result<std::string> read_bounded(int fd, std::size_t size) {
    std::string text(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, text.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_text(errno));
        // The file may have shrunk since its size was taken; the text is then cut to what was
        // read.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // A write may take only part of the data, so the rest is offered again until nothing is
        // left.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Calls `f` with each line, without its "\n" or "\r\n". A final line break adds no empty line:
// "a\r\nb\n" gives "a" and "b".
template <class F>
void for_each_line(std::string_view text, F&& f) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        f(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// Lines the engine skips without harm: blank ones and comments.
bool is_ignorable_line(std::string_view line) {
    if (line.find_first_not_of(" \t") == std::string_view::npos) return true;
    // The blank check above guarantees a first character here. "#HttpOnly_" looks like a comment
    // but starts a cookie line.
    return line.front() == '#' && !line.starts_with("#HttpOnly_");
}

}  // namespace

DataDirectoryLock DataDirectoryLock::acquire(const std::string& directory) {
    DataDirectoryLock lock;
    const std::string path = directory + "/" + std::string(data_directory_lock_name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    // A directory we may not write to can still hold the lock file of an earlier run.
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return lock;
    Fd holder(fd);
    int result;
    do {
        // The lock belongs to the open file, not to its content, and ends when the descriptor is
        // closed. LOCK_NB makes a taken lock fail at once with EWOULDBLOCK.
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Only this error proves another holder; after any other the state stays Unavailable.
        if (errno == EWOULDBLOCK) lock.state_ = State::HeldElsewhere;
        return lock;
    }
    // Without the release, `holder` would close the descriptor on return and drop the lock just
    // taken.
    lock.fd_ = holder.release();
    lock.state_ = State::Held;
    return lock;
}

DataDirectoryLock::DataDirectoryLock(DataDirectoryLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(other.state_) {}

DataDirectoryLock& DataDirectoryLock::operator=(DataDirectoryLock&& other) noexcept {
    if (this != &other) {
        // Gives up the lock held so far before taking over the other one.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        state_ = other.state_;
    }
    return *this;
}

DataDirectoryLock::~DataDirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool directory_writable(const std::string& directory) {
    // Creating an entry needs both write and search permission on the directory. AT_EACCESS checks
    // with the effective user and group, as opening a file does.
    return ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool is_cookie_line(std::string_view line) {
    if (line.starts_with("#HttpOnly_")) line.remove_prefix(10);
    if (line.empty() || line.front() == '#') return false;
    if (line.find('\0') != std::string_view::npos) return false;
    // domain, subdomains flag, path, secure flag, expiry, name, value [, same-site]
    std::string_view fields[8];
    std::size_t count = 0;
    // Seven fields have six tabs: the seventh round finds no tab, empties `line` and stops with a
    // count of 7. Text left after an eighth tab means too many fields, and the line is refused
    // below.
    while (count < 8) {
        const auto tab = line.find('\t');
        fields[count++] = line.substr(0, tab);
        if (tab == std::string_view::npos) {
            line = {};
            break;
        }
        line.remove_prefix(tab + 1);
    }
    if (count < 7 || !line.empty()) return false;
    // A cookie may have no name ("Set-Cookie: value"); the engine writes and reads those too.
    if (fields[0].empty()) return false;
    const std::string_view expiry = fields[4];
    if (expiry.empty() || expiry.size() > 20 ||
        expiry.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    return true;
}

bool cookie_text_readable(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return false;
    bool any_line = false;
    bool any_cookie = false;
    for_each_line(text, [&](std::string_view line) {
        if (any_cookie || is_ignorable_line(line)) return;
        any_line = true;
        any_cookie = is_cookie_line(line);
    });
    // One cookie is enough, however many other lines are malformed. An empty file or one with only
    // comments also counts as readable.
    return any_cookie || !any_line;
}

Result<std::optional<CookieFileRepair>> set_aside_damaged_cookie_file(const std::string& path,
                                                                      std::time_t now) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the regular-file check then turns
    // away. A symbolic link fails with ELOOP and is left alone.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ELOOP) return std::optional<CookieFileRepair>();
        return fail(errno_text(errno));
    }
    Fd file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(errno_text(errno));
    if (!S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > max_cookie_file_bytes)
        return std::optional<CookieFileRepair>();
    auto text = read_bounded(fd, static_cast<std::size_t>(info.st_size));
    if (!text) return fail(text.error());
    if (cookie_text_readable(*text)) return std::optional<CookieFileRepair>();

    // The fresh file is written in full before the damaged one moves, so an interruption
    // leaves both where they can be found.
    CookieFileRepair repair;
    std::string kept;
    for_each_line(*text, [&](std::string_view line) {
        if (!is_cookie_line(line)) return;
        kept.append(line);
        kept.push_back('\n');
        ++repair.kept;
    });
    std::string fresh;
    // With no cookie to keep, no fresh file is made and `path` is simply vacant after the move.
    if (repair.kept > 0) {
        fresh = path + ".new-XXXXXX";
        // Fills in the X's within `fresh` itself, so it names the real file from here on. Being
        // beside `path`, it can be renamed without crossing file systems.
        const int out = ::mkostemp(fresh.data(), O_CLOEXEC);
        if (out < 0) return fail(errno_text(errno));
        Fd output(out);
        // mkostemp creates the file for its owner only, so the old file's permissions are copied.
        // The data is synced before the file gets its final name.
        if (::fchmod(out, info.st_mode & 07777) != 0 || !write_all(out, kept) ||
            ::fsync(out) != 0) {
            const int error = errno;
            ::unlink(fresh.c_str());
            return fail(errno_text(error ? error : EIO));
        }
    }

    bool moved = false;
    int error = 0;
    for (int attempt = 1; attempt <= 100 && !moved; ++attempt) {
        repair.moved_to = dated_name(path, now, attempt);
        moved = rename_no_replace(path, repair.moved_to);
        error = errno;
        // Only a taken name is worth another attempt; other errors would come back for every name.
        if (!moved && error != EEXIST) break;
    }
    if (!moved) {
        // The damaged file is still at `path`, so just the temporary one has to go.
        if (!fresh.empty()) ::unlink(fresh.c_str());
        return fail(errno_text(error));
    }
    if (!fresh.empty() && !rename_no_replace(fresh, path)) {
        // The damaged file is aside; the engine starts an empty one.
        ::unlink(fresh.c_str());
        // The count feeds the notice, which must not promise cookies that were not carried over.
        repair.kept = 0;
    }
    return std::optional<CookieFileRepair>(std::move(repair));
}

std::string second_instance_notice(std::string_view directory) {
    return "Ormentaplan is already running with the data directory " + std::string(directory) +
           ": this window starts with its cookies but keeps nothing once it is closed";
}

std::string read_only_notice(std::string_view directory) {
    return "The data directory " + std::string(directory) +
           " is read-only: stored website data may be missing and nothing new is saved";
}

std::string cookie_repair_notice(std::string_view path, const CookieFileRepair& repair) {
    return "The cookie file " + std::string(path) + " could not be read and was moved to " +
           repair.moved_to + "; a fresh one begins with the " + std::to_string(repair.kept) +
           " cookies still readable";
}

std::string cookie_repair_failed_notice(std::string_view path, std::string_view error) {
    return "The cookie file " + std::string(path) +
           " could not be read and could not be moved aside (" + std::string(error) +
           "): cookies are not kept";
}

}  // namespace orm
