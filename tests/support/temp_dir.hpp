// SPDX-License-Identifier: Apache-2.0
#pragma once
// A private folder for one test, removed with everything in it.

#include <filesystem>
#include <string>

namespace orm::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
// `content` written with its runs of 4 KiB zero blocks left as holes, as a sparse file.
void write_sparse_file(const std::filesystem::path& path, const std::string& content);

}  // namespace orm::test
