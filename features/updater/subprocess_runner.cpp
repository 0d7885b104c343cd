// SPDX-License-Identifier: Apache-2.0
#include "features/updater/subprocess_runner.hpp"

#include <string.h>

#include "host/gobject_ptr.hpp"

namespace orm::features {
namespace {

using host::GBytesPtr;
using host::GErrorOut;
using host::GObjectPtr;

// Runs child programs through GLib's GSubprocess and blocks the calling thread until they finish.
// The three run methods share spawn and differ in which standard streams they pipe. In their
// results, an error means the child could not be started or the wait or pipe traffic failed, while
// a child that ran and exited non-zero or died from a signal is reported as an unsuccessful run.
Result<GObjectPtr<GSubprocess>> spawn(const std::vector<std::string>& argv,
                                      GSubprocessFlags flags) {
    std::vector<const char*> args;
    // The extra slot holds the null that ends the array. The pointers borrow from argv, which must
    // stay unchanged until the spawn call returns.
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(arg.c_str());
    args.push_back(nullptr);
    GErrorOut error;
    auto process =
        GObjectPtr<GSubprocess>::adopt(g_subprocess_newv(args.data(), flags, error.out()));
    if (!process) return fail(error.message());
    return process;
}

// The dialog's output is a password; its buffer is wiped before it is freed.
void wipe(GBytes* bytes) {
    if (bytes == nullptr) return;
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes, &size);
    if (data != nullptr) explicit_bzero(const_cast<void*>(data), size);
}

}  // namespace

Result<bool> SubprocessRunner::run(const std::vector<std::string>& argv) {
    // Without pipe flags the child inherits this process's stdout and stderr, and its stdin is
    // empty.
    auto process = spawn(argv, G_SUBPROCESS_FLAGS_NONE);
    if (!process) return fail(std::move(process).error());
    GErrorOut error;
    if (!g_subprocess_wait(process->get(), nullptr, error.out())) return fail(error.message());
    return g_subprocess_get_successful(process->get()) != FALSE;
}

Result<updater::ProcessRunner::Captured> SubprocessRunner::run_capturing(
    const std::vector<std::string>& argv) {
    auto process = spawn(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    if (!process) return fail(std::move(process).error());
    GBytes* raw_output = nullptr;
    GErrorOut error;
    const bool done = g_subprocess_communicate(process->get(), nullptr, nullptr, &raw_output,
                                               nullptr, error.out()) != FALSE;
    // Takes ownership before any return, so the bytes are released on the failure path too; the
    // pointer stays null if nothing was handed back.
    GBytesPtr output(raw_output);
    Captured captured;
    if (output) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(output.get(), &size));
        // GLib may give a null pointer for empty data, in which case the captured text stays
        // empty.
        if (data != nullptr) captured.output.assign(data, size);
        wipe(output.get());
    }
    // Checked only after the wipe, so output handed back by a failed call is cleared as well.
    if (!done) return fail(error.message());
    captured.success = g_subprocess_get_successful(process->get()) != FALSE;
    return captured;
}

Result<bool> SubprocessRunner::run_with_input(const std::vector<std::string>& argv,
                                              std::string_view input) {
    auto process = spawn(argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                             G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                             G_SUBPROCESS_FLAGS_STDERR_PIPE));
    if (!process) return fail(std::move(process).error());
    // The bytes refer to the caller's memory without copying it, so input must stay valid until
    // the blocking call below returns.
    GBytesPtr stdin_bytes(g_bytes_new_static(input.data(), input.size()));
    GBytes* raw_out = nullptr;
    GBytes* raw_err = nullptr;
    GErrorOut error;
    const bool done = g_subprocess_communicate(process->get(), stdin_bytes.get(), nullptr, &raw_out,
                                               &raw_err, error.out()) != FALSE;
    // Both streams are collected so the child cannot stall on a full pipe; their text is then
    // dropped and only the exit result is kept.
    GBytesPtr out(raw_out), err(raw_err);
    if (!done) return fail(error.message());
    return g_subprocess_get_successful(process->get()) != FALSE;
}

}  // namespace orm::features
