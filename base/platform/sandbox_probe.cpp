// SPDX-License-Identifier: Apache-2.0
#include "base/platform/sandbox_probe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

// Finds out whether the web engine's sandbox can start by making a trial run. refusal checks the
// two programs and the length of the socket path first, then spawns bwrap around the proxy's
// --version and judges by the exit status. The child's standard error comes back through a pipe
// and, cut down by first_line, becomes the reason when the trial fails. One deadline covers both
// reading the pipe and waiting for the child, and a child that outlives it is killed and reaped.
extern char** environ;

namespace orm::sandbox {

namespace {

// Enough for bwrap's own one-line complaint; anything longer is read and dropped.
constexpr std::size_t kept_output = 4096;
constexpr std::size_t reason_length = 240;
// The engine's D-Bus proxy listens on <runtime folder>/webkitgtk/bus-proxy-XXXXXX; with a longer
// socket path than this the proxy fails and the engine aborts (measured: a path of 107 bytes,
// which sun_path would still hold, fails too).
constexpr std::string_view proxy_socket = "/webkitgtk/bus-proxy-XXXXXX";
// The suffix in proxy_socket has 27 characters, so a runtime folder path of up to 79 passes: 79 +
// 27 = 106.
constexpr std::size_t longest_socket_path = 106;

std::optional<std::string> not_runnable(const std::string& path, const char* role) {
    // posix_spawn does no PATH search, and a relative path would depend on the current folder.
    if (path.empty() || path.front() != '/') return std::string(role) + " has no absolute path";
    if (access(path.c_str(), X_OK) == 0) return std::nullopt;
    // Saved at once, because building the strings below may change errno.
    const int error = errno;
    if (error == ENOENT) return path + " not found";
    return path + " cannot be run (" + std::strerror(error) + ")";
}

// The first line with text, on one line and of bounded length, for the warning.
std::string first_line(std::string_view output) {
    std::string line;
    for (char c : output) {
        if (c == '\n' || c == '\r') {
            // Leading lines that are empty or hold only blanks are dropped; the first one with
            // text ends the loop.
            if (line.find_first_not_of(' ') != std::string::npos) break;
            line.clear();
            continue;
        }
        // Without the cast, bytes above 0x7f, as in UTF-8 text, could be negative and would pass
        // for control characters.
        const auto byte = static_cast<unsigned char>(c);
        line += (byte < 0x20 || byte == 0x7f) ? ' ' : c;
    }
    // For a line of blanks only, find_first_not_of gives npos; std::min turns that into the line's
    // length, so everything is erased.
    line.erase(0, std::min(line.size(), line.find_first_not_of(' ')));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.size() > reason_length) line.resize(reason_length);
    return line;
}

// Closes its descriptor at the end of the scope, which covers the early returns in refusal; -1
// means there is nothing to close.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::vector<std::string> current_environment() {
    std::vector<std::string> copy;
    // environ may be null, for instance after clearenv; the copy is then empty.
    for (char** entry = environ; entry && *entry; ++entry) copy.emplace_back(*entry);
    return copy;
}

std::optional<std::string> refusal(const Programs& programs,
                                   const std::vector<std::string>& environment,
                                   std::chrono::milliseconds timeout) {
    if (auto reason = not_runnable(programs.bwrap, "bwrap")) return reason;
    if (auto reason = not_runnable(programs.dbus_proxy, "xdg-dbus-proxy")) return reason;
    if (programs.runtime_dir.size() + proxy_socket.size() > longest_socket_path) {
        return "the runtime folder's path is too long for the D-Bus proxy's sockets (" +
               first_line(programs.runtime_dir) + ")";
    }

    // The namespaces the engine asks of bwrap for its web process; where user namespaces are
    // refused one of these fails just as it would for the engine.
    std::vector<std::string> args = {programs.bwrap,
                                     "--unshare-pid",
                                     "--unshare-ipc",
                                     "--unshare-uts",
                                     "--unshare-net",
                                     "--die-with-parent",
                                     "--ro-bind",
                                     "/",
                                     "/",
                                     "--",
                                     programs.dbus_proxy,
                                     "--version"};
    // argv points into args and envp into environment, so the strings must stay unchanged until
    // posix_spawn returns. Both arrays need the closing null pointer.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    int pipe_fds[2];
    // Close-on-exec keeps the two pipe ends out of the child; the copy that dup2 makes on its
    // standard error does not inherit the flag.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::string("no pipe for bwrap: ") + std::strerror(errno);
    Fd read_end{pipe_fds[0]};
    Fd write_end{pipe_fds[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The version text goes nowhere, so the pipe carries only complaints.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.fd, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, programs.bwrap.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno.
    if (spawned != 0) return programs.bwrap + " cannot be started (" + std::strerror(spawned) + ")";
    // While the parent holds a write end, read would never report the end of output.
    close(write_end.fd);
    // Keeps the destructor from closing the same number twice, when it may already belong to
    // another file.
    write_end.fd = -1;

    std::string output;
    bool timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Computed anew in each round, so signals and small reads cannot stretch the total wait. A
        // rest below 1 ms truncates to 0 and counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd watch{read_end.fd, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            // Zero from poll means the deadline passed; a negative result only ends the reading
            // and leaves the verdict to the exit status.
            timed_out = ready == 0;
            break;
        }
        char buffer[1024];
        const ssize_t got = read(read_end.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // end of output: bwrap and what it ran are done
        // Reading goes on beyond the limit, since a child blocked on a full pipe would not exit.
        if (output.size() < kept_output) {
            output.append(buffer,
                          std::min(static_cast<std::size_t>(got), kept_output - output.size()));
        }
    }
    int status = 0;
    // A program that closed its output may still linger; the deadline holds for it too.
    while (!timed_out) {
        // WNOHANG returns at once, so the deadline can be checked between tries.
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            timed_out = true;
            break;
        }
        usleep(2000);
    }
    if (timed_out) {
        // SIGKILL cannot be caught, so the blocking waitpid that follows can collect the child and
        // leave no zombie.
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (timed_out) {
        return "bwrap did not finish within " + std::to_string(timeout.count()) + " ms";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    std::string reason = first_line(output);
    // A child that fails silently still needs a reason, such as "bwrap exited with status 1".
    if (reason.empty()) {
        reason = WIFEXITED(status)
                     ? "bwrap exited with status " + std::to_string(WEXITSTATUS(status))
                     : "bwrap ended by signal " + std::to_string(WTERMSIG(status));
    }
    return reason;
}

// Running the reason through first_line again keeps the warning on one line whatever the caller
// passes.
std::string unconfined_warning(std::string_view reason) {
    return "Ormentaplan: the web content runs without its sandbox, which cannot start on this "
           "system: " +
           first_line(reason);
}

}  // namespace orm::sandbox
