// SPDX-License-Identifier: Apache-2.0
#include "features/deep_link/desktop_tools.hpp"

#include <gio/gio.h>

#include "host/gobject_ptr.hpp"

namespace orm::features {

namespace {

// A tool that answers a query prints a line or two; more than this is not kept.
constexpr std::size_t max_captured_output = 64 * 1024;

class SubprocessTools final : public deep_link::DesktopTools {
  public:
    Result<std::string> run(const std::string& program, const std::vector<std::string>& args,
                            bool capture) override {
        std::vector<const char*> argv{program.c_str()};
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        auto flags = G_SUBPROCESS_FLAGS_STDIN_PIPE;
        if (capture) flags = static_cast<GSubprocessFlags>(flags | G_SUBPROCESS_FLAGS_STDOUT_PIPE);
        host::GErrorOut error;
        auto process = host::GObjectPtr<GSubprocess>::adopt(
            g_subprocess_newv(argv.data(), flags, error.out()));
        if (!process) return fail(error.message());

        // No input: the tool sees end of file at once.
        g_output_stream_close(g_subprocess_get_stdin_pipe(process.get()), nullptr, nullptr);
        std::string output;
        if (capture) {
            GInputStream* out = g_subprocess_get_stdout_pipe(process.get());
            char buffer[4096];
            while (true) {
                const gssize n = g_input_stream_read(out, buffer, sizeof buffer, nullptr, nullptr);
                if (n <= 0) break;
                // Read to the end regardless, so a talkative tool never blocks on a full pipe.
                const auto room = max_captured_output - output.size();
                output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
            }
        }
        // The exit status is not ours to judge; only waiting matters.
        g_subprocess_wait(process.get(), nullptr, nullptr);
        return output;
    }
};

}  // namespace

std::shared_ptr<deep_link::DesktopTools> make_subprocess_tools() {
    return std::make_shared<SubprocessTools>();
}

}  // namespace orm::features
