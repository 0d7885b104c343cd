// SPDX-License-Identifier: Apache-2.0
#include "tests/bundle/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

// Starts children with an explicit environment and makes sure they can be ended together with
// their helpers. run collects output through two pipes until both close or time runs out, then
// kills what remains and reaps the child. spawn returns at once with the streams on /dev/null, and
// its caller must end the child with stop_group. Both place the child in a process group whose id
// is its own pid, so one signal to the negative pid reaches the whole group.
extern char** environ;

namespace orm::bundle_test {

namespace {

// Called in the forked child once standard error is the pipe, so the text ends up in
// RunResult::err. errno is read before the writes can change it, and _exit avoids flushing stdio
// buffers copied from the parent.
[[noreturn]] void child_fail(const char* what) {
    const char* text = std::strerror(errno);
    (void)!write(2, what, std::strlen(what));
    (void)!write(2, ": ", 2);
    (void)!write(2, text, std::strlen(text));
    (void)!write(2, "\n", 1);
    _exit(127);
}

}  // namespace

int spawn(const std::vector<std::string>& argv_text, const Environment& env) {
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    // Pointers are taken only after env_text is complete, because a growing vector may move its
    // strings. The strings must outlive the execve call.
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv_text;
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    // In the parent this also returns -1 when fork failed, a value that must not be given to
    // stop_group.
    if (pid != 0) return pid;
    setpgid(0, 0);
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

// The signal goes to the group, but only the direct child is reaped here. The wait is repeated
// when a signal interrupts it.
void stop_group(int pid) {
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads the kernel's list for the thread whose id equals the pid, the first thread of the process.
// If the file cannot be opened the result is empty.
std::vector<int> children_of(int pid) {
    std::vector<int> children;
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    int child = 0;
    while (list >> child) children.push_back(child);
    return children;
}

Environment current_environment() {
    Environment env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        // Splits at the first equals sign, so A=b=c gives the name A and the value b=c.
        auto eq = text.find('=');
        if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
    }
    return env;
}

RunResult run(const RunOptions& options) {
    RunResult result;
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec removes the original pipe ends from the started program. The copies dup2 makes
    // as 1 and 2 do not inherit the flag and stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return result;

    std::vector<std::string> env_text;
    for (const auto& [name, value] : options.env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = options.argv;
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int memory_fd = -1;
    if (options.execute_from_memory) {
        std::ifstream in(options.argv.at(0), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        const std::string bytes = content.str();
        memory_fd = memfd_create("bundle-test", MFD_CLOEXEC);
        if (memory_fd < 0 ||
            write(memory_fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            return result;
        }
    }

    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        setpgid(0, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            close(null_fd);
        }
        if (options.cwd && chdir(options.cwd->c_str()) != 0) child_fail("chdir");
        // Set after the redirections, since the limit refuses new descriptors but leaves open ones
        // usable.
        if (options.max_open_files) {
            rlimit limit{static_cast<rlim_t>(*options.max_open_files),
                         static_cast<rlim_t>(*options.max_open_files)};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) child_fail("setrlimit");
        }
        if (memory_fd >= 0) {
            fexecve(memory_fd, argv.data(), envp.data());
            child_fail("fexecve");
        }
        execve(argv[0], argv.data(), envp.data());
        child_fail("execve");
    }
    if (memory_fd >= 0) close(memory_fd);
    // As long as the parent held the write ends itself, reading would never reach end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);

    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    std::optional<std::chrono::steady_clock::time_point> exited_at;
    int status = 0;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            result.timed_out = !exited_at;
            break;
        }
        // Helpers the child left behind may hold the pipes open; give them a moment, no more.
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, so its process group id cannot be reused meanwhile.
        if (!exited_at &&
            waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            // waitid also returns 0 while the child is still running and then leaves si_pid at 0,
            // hence the comparison above.
            exited_at = now;
            // With a limit of 20 seconds, a child that exits after 5 moves the deadline to 7, and
            // one that exits after 19 leaves it at 20. Reaching the deadline after the exit does
            // not count as a time-out.
            deadline = std::min(deadline, now + std::chrono::seconds(2));
        }
        // Wakes up every 100 ms even without output, so that the exit and the deadline are
        // noticed.
        if (poll(fds, 2, 100) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips entries with a negative descriptor, so the other pipe can be read on
                // its own.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    // The child runs in its own process group; whatever of it is left goes now.
    kill(-pid, SIGKILL);
    for (auto& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    // A child that had already exited was left unreaped until here, so its real status is still
    // available after the kill.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!result.timed_out && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    return result;
}

RunResult run(std::vector<std::string> argv, Environment env, std::chrono::seconds timeout,
              std::optional<std::string> cwd) {
    RunOptions options;
    options.argv = std::move(argv);
    options.env = std::move(env);
    options.timeout = timeout;
    options.cwd = std::move(cwd);
    return run(options);
}

}  // namespace orm::bundle_test
