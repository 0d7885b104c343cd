// SPDX-License-Identifier: Apache-2.0
// A background task that throws is named in a warning on standard error, and the pool keeps
// running the tasks after it.

#include "host/worker_pool.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace orm::host {
namespace {

// Standard error goes to a pipe while this lives, so a line written by a worker can be awaited.
class StderrPipe {
  public:
    StderrPipe() {
        EXPECT_EQ(pipe(fds_), 0);
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(fds_[1], STDERR_FILENO);
    }
    ~StderrPipe() {
        fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(fds_[0]);
        close(fds_[1]);
    }
    // The next line, or what came before the pool went quiet for ten seconds.
    std::string next_line() {
        std::string line;
        char c = 0;
        pollfd readable{fds_[0], POLLIN, 0};
        while (poll(&readable, 1, 10000) == 1 && read(fds_[0], &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

  private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
};

TEST(WorkerPool, AThrowingTaskIsReportedWithItsName) {
    struct Case {
        const char* name;
        void (*body)();
        const char* reported;
    };
    const Case cases[] = {
        {"plugin:fs|write_file", [] { throw std::runtime_error("disk full"); },
         "warning: background task `plugin:fs|write_file` failed: disk full"},
        {"notification delivery", [] { throw 42; },
         "warning: background task `notification delivery` failed: unknown exception"},
    };
    StderrPipe pipe;
    for (const Case& c : cases) {
        run_in_background(c.name, c.body);
        EXPECT_EQ(pipe.next_line(), c.reported);
    }
}

}  // namespace
}  // namespace orm::host
