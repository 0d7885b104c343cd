// SPDX-License-Identifier: Apache-2.0
#include "features/deep_link/core/registration.hpp"

#include <filesystem>
#include <system_error>

#include "base/key_file.hpp"
#include "base/log.hpp"
#include "base/url/url.hpp"
#include "features/deep_link/core/handler_entry.hpp"

namespace orm::deep_link {

namespace {

// Joins the file edits of a scheme association with calls to the desktop's tools. Registering
// writes the handler entry under the data folder and then has the tools make it the default; the
// query asks xdg-mime for the current default; unregistering edits mimeapps.list directly and
// starts no tool. All three check the scheme before anything else, so a bad one changes no file.
Result<std::string> run_tool(DesktopTools& tools, const std::string& program,
                             const std::vector<std::string>& args, bool capture) {
    auto output = tools.run(program, args, capture);
    if (!output) log::write(log::Level::Error, tool_start_failure(program, output.error()));
    return output;
}

}  // namespace

Result<std::string> current_executable_path() {
    std::error_code error;
    // Resolves the link to the real file, so the handler name does not depend on a symlink the
    // program was started through.
    const auto path = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return fail(error.message());
    return path.string();
}

std::string tool_start_failure(std::string_view program, std::string_view error) {
    return "Failed to run OS command `" + std::string(program) + "`: " + std::string(error);
}

Result<bool> is_registered(std::string_view protocol, const ProgramIdentity& program,
                           DesktopTools& tools) {
    ORM_TRY_STATUS(check_scheme(protocol));
    if (!program.executable_path) return fail(program.executable_path.error());
    const std::string handler = handler_file_name(*program.executable_path);
    ORM_TRY(auto output,
            run_tool(tools, "xdg-mime", {"query", "default", mime_type(protocol)}, true));
    // Searched for rather than compared, since a line break after the name would defeat equality.
    // Invalid bytes are replaced here because handler_file_name replaced them in the name as well.
    return utf8::replace_invalid(output).find(handler) != std::string::npos;
}

Status register_scheme(std::string_view protocol, const ProgramIdentity& program,
                       DesktopTools& tools, const xdg::Getenv& env) {
    if (auto valid = check_scheme(protocol); !valid) return valid;
    if (!program.executable_path) return fail(program.executable_path.error());
    const std::string handler = handler_file_name(*program.executable_path);
    // Tests the raw path. launch_path below replaces invalid bytes, so a test on its result could
    // no longer detect them, and the entry would name a file that does not exist.
    if (!launchable_path(program.appimage ? *program.appimage : *program.executable_path))
        return fail(std::string(unlaunchable_path_message));
    const std::string command =
        launch_command(launch_path(program.appimage, *program.executable_path));

    const auto data_home = xdg::data_home(env);
    if (!data_home) return fail(std::string(unknown_path_message));
    const std::filesystem::path applications = std::filesystem::path(*data_home) / "applications";
    std::error_code error;
    // Folders that already exist are no error.
    std::filesystem::create_directories(applications, error);
    if (error) return fail(error.message());

    const std::string mime = mime_type(protocol);
    const auto entry_path = applications / handler;
    auto entry = KeyFile::read_file(entry_path, KeyFile::Comments::Keep);
    // When no entry could be read, a fresh one is written; one that was read is written back only
    // if the merge changed it, so registering again leaves the file alone.
    if (!entry) {
        if (auto written = new_handler_entry(program.product_name, handler, command, mime)
                               .write_file(entry_path);
            !written)
            return written;
    } else if (update_handler_entry(*entry, mime, command) == EntryUpdate::Rewrite) {
        if (auto written = entry->write_file(entry_path); !written) return written;
    }

    // Runs after the entry is on disk, because the tool scans that folder. If either tool cannot
    // be started, the call fails but the written entry stays.
    ORM_TRY_STATUS(run_tool(tools, "update-desktop-database", {applications.string()}, false));
    ORM_TRY_STATUS(run_tool(tools, "xdg-mime", {"default", handler, mime}, false));
    return {};
}

Status unregister_scheme(std::string_view protocol, const ProgramIdentity& program,
                         const xdg::Getenv& env) {
    if (auto valid = check_scheme(protocol); !valid) return valid;
    const auto config_home = xdg::config_home(env);
    if (!config_home) return fail(std::string(unknown_path_message));
    const auto list_path = std::filesystem::path(*config_home) / "mimeapps.list";
    ORM_TRY(auto mimeapps, KeyFile::read_file(list_path, KeyFile::Comments::Keep));
    if (!program.executable_path) return fail(program.executable_path.error());
    // The result is not needed: the list is written back whether or not a line was dropped. The
    // handler entry file itself is kept.
    remove_association(mimeapps, mime_type(protocol), handler_file_name(*program.executable_path));
    return mimeapps.write_file(list_path);
}

}  // namespace orm::deep_link
