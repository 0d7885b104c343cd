// SPDX-License-Identifier: Apache-2.0
#include "tests/support/temp_dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace orm::test {

// Gives a test its own uniquely named scratch folder, removed on destruction, and reads and writes
// whole files as raw bytes. Both writers create missing parent folders first and replace what the
// file held. The sparse writer throws on a failed open or write, while reading a file that cannot
// be opened gives an empty string.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ormentaplan-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a filesystem error from being thrown out of a destructor,
    // which would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_sparse_file(const std::filesystem::path& path, const std::string& content) {
    constexpr std::size_t block = 4096;
    std::filesystem::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + path.string());
    // Setting the full length first makes the file one hole, so skipped blocks, trailing ones
    // included, still read back as zeros.
    bool ok = ::ftruncate(fd, static_cast<off_t>(content.size())) == 0;
    for (std::size_t at = 0; ok && at < content.size(); at += block) {
        const std::string_view piece = std::string_view(content).substr(at, block);
        // The last piece may be short: 10000 bytes give pieces at 0, 4096 and 8192, the last 1808
        // bytes long.
        if (piece.find_first_not_of('\0') == std::string_view::npos) continue;
        ok = ::pwrite(fd, piece.data(), piece.size(), static_cast<off_t>(at)) ==
             static_cast<ssize_t>(piece.size());
    }
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace orm::test
