// SPDX-License-Identifier: Apache-2.0
#include "features/updater/updater_io.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace orm::updater {

namespace {

constexpr std::string_view load_failure = "the updater module could not be loaded: ";

Result<const UpdaterIo*> load() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(std::string(load_failure) + error.message());
    // The path is fixed relative to the program, the same in the build tree, an installed
    // prefix and the bundle; the loader's search path is never consulted.
    const auto path = (program.parent_path() / ORMENTAPLAN_UPDATER_IO_PATH).lexically_normal();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return fail(std::string(load_failure) + (why != nullptr ? why : path.string()));
    }
    // Never closed: the transfer library keeps process-wide state for the rest of the run.
    void* symbol = ::dlsym(handle, updater_io_entry);
    if (symbol == nullptr)
        return fail(std::string(load_failure) + "no entry point in " + path.string());
    const UpdaterIo* io = reinterpret_cast<UpdaterIoEntry*>(symbol)();
    if (io == nullptr || io->size != sizeof(UpdaterIo) || io->http == nullptr ||
        io->install_release == nullptr || io->temp_environment == nullptr) {
        return fail(std::string(load_failure) + path.string() + " is from another build");
    }
    return io;
}

}  // namespace

Result<const UpdaterIo*> load_updater_io() {
    static const Result<const UpdaterIo*> loaded = load();
    return loaded;
}

}  // namespace orm::updater
