// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/package_install.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/url/url.hpp"

namespace orm::updater {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::uint8_t, 21> deb_magic = {0x21, 0x3C, 0x61, 0x72, 0x63, 0x68, 0x3E,
                                                    0x0A, 0x64, 0x65, 0x62, 0x69, 0x61, 0x6E,
                                                    0x2D, 0x62, 0x69, 0x6E, 0x61, 0x72, 0x79};
constexpr std::array<std::uint8_t, 4> rpm_magic = {0xED, 0xAB, 0xEE, 0xDB};

constexpr std::string_view password_prompt = "Enter your password to install the update:";

// A string that is wiped before its memory goes back to the allocator.
class Secret {
  public:
    // Takes the string by value so that callers move it in; the class cannot be copied, which
    // keeps a second holder from appearing unnoticed.
    explicit Secret(std::string value) : value_(std::move(value)) {}
    ~Secret() { sodium_memzero(value_.data(), value_.size()); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    std::string& value() { return value_; }

  private:
    std::string value_;
};

bool write_whole_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    // O_EXCL makes the open fail if the name already exists, so an existing file or link is never
    // written through. Mode 0600 keeps the package private to the user, and O_CLOEXEC keeps the
    // descriptor out of the child processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    while (!bytes.empty()) {
        // write may take only part of the bytes, so the span shrinks by what was taken until it is
        // empty; an interrupted call is simply repeated.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ::close(fd);
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    // Some file systems report a failed write only on close, so its result decides too.
    return ::close(fd) == 0;
}

// The first location where the folder and the package inside it can both be written.
std::optional<std::pair<std::unique_ptr<ScratchDir>, fs::path>> stage(
    std::span<const std::uint8_t> bytes, const PackageInstall& options) {
    const bool deb = options.tool == PackageTool::Dpkg;
    const std::string prefix = deb ? "shell_deb_update" : "shell_rpm_update";
    const std::string file = deb ? "package.deb" : "package.rpm";
    for (const auto& location : temp_locations(options.env, options.installed)) {
        // mkdtemp replaces the six X characters in place, so templ holds the real folder name
        // afterwards and needs a writable buffer.
        std::string templ = (location / prefix).string() + "XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) continue;
        auto dir = std::make_unique<ScratchDir>(fs::path(templ));
        const fs::path package = dir->path() / file;
        // The folder's owner travels with the path, so it lives as long as the caller needs the
        // package. A failed write drops it and moves on to the next location.
        if (write_whole_file(package, bytes)) return std::make_pair(std::move(dir), package);
    }
    return std::nullopt;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto begin = text.find_first_not_of(space);
    // Text of nothing but white space gives an empty view. Otherwise "  pw \n" has begin 2 and end
    // 3, which leaves the two characters "pw".
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(space);
    return text.substr(begin, end - begin + 1);
}

// The password from the first dialog program that exits successfully.
std::optional<std::string> ask_password(ProcessRunner& runner) {
    const std::vector<std::vector<std::string>> dialogs = {
        {"zenity", "--password", "--title=Authentication Required",
         "--text=" + std::string(password_prompt)},
        {"kdialog", "--password", std::string(password_prompt)},
    };
    for (const auto& argv : dialogs) {
        auto captured = runner.run_capturing(argv);
        // A dialog that could not be started is passed over, as is one that exits unsuccessfully,
        // for example on cancel.
        if (!captured) continue;
        // Wrapped before the exit status is looked at, so the output of a failed dialog is wiped
        // as well.
        Secret raw(std::move(captured->output));
        if (!captured->success) continue;
        Secret decoded(utf8::replace_invalid(raw.value()));
        return std::string(trim(decoded.value()));
    }
    return std::nullopt;
}

std::mutex& install_mutex() {
    // A function-local static is built on first use, and the language makes that safe between
    // threads.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

bool is_deb_package(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= deb_magic.size() &&
           std::equal(deb_magic.begin(), deb_magic.end(), bytes.begin());
}

bool is_rpm_package(std::span<const std::uint8_t> bytes) {
    return bytes.size() > 96 && std::equal(rpm_magic.begin(), rpm_magic.end(), bytes.begin());
}

UpdaterStatus install_package(std::span<const std::uint8_t> bytes, const PackageInstall& options) {
    // Must stay in scope until the last attempt below has finished, since it owns the folder the
    // tool reads from.
    auto staged = stage(bytes, options);
    if (!staged) return fail(UpdaterError::no_temp_dir());
    const std::string package = staged->second.string();
    const std::string tool = options.tool == PackageTool::Dpkg ? "dpkg" : "rpm";
    const std::string flag = options.tool == PackageTool::Dpkg ? "-i" : "-U";
    // The runner must not be null; install_release checks this before calling.
    ProcessRunner& runner = *options.runner;

    // A pkexec that cannot start and one that exits unsuccessfully are treated alike: both lead on
    // to sudo.
    if (auto ok = runner.run({"pkexec", tool, flag, package}); ok && *ok) return {};

    if (auto password = ask_password(runner)) {
        Secret secret(std::move(*password));
        // sudo -S reads the password from standard input up to a newline.
        secret.value().push_back('\n');
        auto ok = runner.run_with_input({"sudo", "-S", tool, flag, package}, secret.value());
        // Failing to run sudo at all ends the install, while an unsuccessful exit goes on to the
        // plain sudo below.
        if (!ok) return fail(UpdaterError::file_system(std::move(ok).error()));
        if (*ok) return {};
    }

    // The standard streams are inherited here, so sudo can ask on the terminal if there is one.
    auto ok = runner.run({"sudo", tool, flag, package});
    if (!ok) return fail(UpdaterError::file_system(std::move(ok).error()));
    if (!*ok) return fail(UpdaterError::package_install());
    return {};
}

UpdaterStatus install_release(std::span<const std::uint8_t> bytes, const ReleaseInstall& options) {
    // Two installs interleaving their renames could leave one's backup as the other's result.
    std::lock_guard lock(install_mutex());
    if (options.kind == BundleKind::Deb || options.kind == BundleKind::Rpm) {
        const bool deb = options.kind == BundleKind::Deb;
        // Tested before anything is written or any password asked for, so mismatched content costs
        // the user no prompt.
        if (!(deb ? is_deb_package(bytes) : is_rpm_package(bytes))) {
            return fail(UpdaterError::package_format());
        }
        if (options.runner == nullptr) return fail(UpdaterError::package_install());
        return install_package(bytes, {deb ? PackageTool::Dpkg : PackageTool::Rpm,
                                       options.installed, options.env, options.runner});
    }
    return install_appimage(bytes, {options.installed, options.env, options.on_step});
}

}  // namespace orm::updater
