// SPDX-License-Identifier: Apache-2.0
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "tests/support/temp_dir.hpp"

// Runs child processes in process groups of their own and looks up other processes through /proc.
// ChildProcess forks in its constructor with output going to numbered files; wait() reaps the
// child and keeps the result in status_, on which running(), terminate() and the destructor
// depend. The /proc helpers rest on parent_pid(): child_pids() scans for matching parents,
// web_process_of() walks down the tree with it, and descends_from() walks up.
extern char** environ;

namespace orm::test {

Environment current_environment() {
    Environment env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // Splits at the first equals sign, so "A=b=c" becomes A with the value "b=c"; an entry
        // without one is skipped.
        if (eq)
            env.emplace(std::string(*e, static_cast<std::size_t>(eq - *e)), std::string(eq + 1));
    }
    return env;
}

ChildProcess::ChildProcess(std::vector<std::string> argv, const Environment& env,
                           const std::filesystem::path& output_dir,
                           std::optional<std::filesystem::path> working_dir) {
    // Shared by all instances, so children with the same output_dir still write to different
    // files.
    static int counter = 0;
    const std::string tag = std::to_string(++counter);
    stdout_path_ = output_dir / ("stdout-" + tag + ".txt");
    stderr_path_ = output_dir / ("stderr-" + tag + ".txt");
    std::vector<std::string> env_strings;
    for (const auto& [key, value] : env) env_strings.push_back(key + "=" + value);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        setpgid(0, 0);
        // Opened before the chdir below, so a relative output_dir means the same directory here as
        // in the parent.
        const int out = open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (working_dir && chdir(working_dir->c_str()) != 0) _exit(126);
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        // The program is searched for in the PATH of the test process, not in the one from env.
        execvpe(args[0], args.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent. wait() reports
        // 127 for a failed exec and 126 for a failed chdir.
        _exit(127);
    }
    // Done on both sides of the fork: whichever process runs first, the group exists before
    // terminate() can signal it.
    setpgid(pid_, pid_);
}

ChildProcess::~ChildProcess() {
    if (running()) terminate();
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so later calls must answer from the stored status.
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status_;
        }
        // Checked after waitpid, so a zero timeout still polls once, which running() needs.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        struct timespec ts {
            0, 10'000'000
        };
        nanosleep(&ts, nullptr);
    }
}

bool ChildProcess::running() {
    return !wait(std::chrono::milliseconds(0));
}

void ChildProcess::terminate() {
    if (!running()) return;
    // The negative pid addresses the whole group, so processes the child started in it get the
    // signal too.
    kill(-pid_, SIGTERM);
    if (!wait(std::chrono::seconds(3))) {
        kill(-pid_, SIGKILL);
        wait(std::chrono::seconds(3));
    }
}

std::string ChildProcess::stdout_text() const {
    return read_file(stdout_path_);
}
std::string ChildProcess::stderr_text() const {
    return read_file(stderr_path_);
}

namespace {

// The parent of a process, or 0 once it is gone.
int parent_pid(const std::filesystem::path& proc_entry) {
    const std::string stat = read_file(proc_entry / "stat");
    // The fields after the command name, which is in parentheses and may hold spaces.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    int ppid = 0;
    char state = 0;
    // For "42 (a) b) S 7" the search from the end finds the last parenthesis, leaving S as the
    // state and 7 as the parent.
    return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 ? ppid : 0;
}

}  // namespace

std::vector<int> child_pids(int parent) {
    std::vector<int> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only all-digit names are processes; this also keeps stoi below from throwing on names
        // such as "self".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (parent_pid(entry.path()) == parent) children.push_back(std::stoi(name));
    }
    return children;
}

std::string proc_link(int pid, const std::string& entry) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/" + entry, error)
        .string();
}

std::optional<int> web_process_of(int program_pid) {
    using namespace std::chrono_literals;
    std::optional<int> found;
    wait_until(
        [&] {
            // Every poll walks the tree afresh from the program, as processes may appear or go
            // between polls. The seen set and its limit of 256 keep one walk finite while pids
            // change.
            std::vector<int> pending{program_pid};
            std::set<int> seen;
            while (!pending.empty() && seen.size() < 256) {
                const int pid = pending.back();
                pending.pop_back();
                if (!seen.insert(pid).second) continue;
                if (pid != program_pid &&
                    std::filesystem::path(proc_link(pid, "exe")).filename() == "WebKitWebProcess") {
                    found = pid;
                    return true;
                }
                for (int child : child_pids(pid)) pending.push_back(child);
            }
            return false;
        },
        30s);
    return found;
}

bool descends_from(int pid, int ancestor) {
    // Stops at pid 1, at 0 for a process that is gone, or after 64 steps. With parents 30, 20, 10,
    // descends_from(30, 10) holds on the third check.
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        if (pid == ancestor) return true;
        pid = parent_pid(std::filesystem::path("/proc") / std::to_string(pid));
    }
    return false;
}

int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel choose; this reads the choice back. Once the socket is
    // closed another process may take the port before the caller does.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace orm::test
