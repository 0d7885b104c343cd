// SPDX-License-Identifier: Apache-2.0
#pragma once
// Shared pieces of the bundle tests: temporary folders, small bundles built from the assembled
// bundle directory's launcher files, and a search path with only the tools the chain needs.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/bundle/process.hpp"

namespace orm::bundle_test {

namespace fs = std::filesystem;

// The temporary directory (TMPDIR or /tmp) with symbolic links resolved.
fs::path temp_root();

class TempDir {
  public:
    explicit TempDir(const std::string& prefix, const fs::path& parent = temp_root());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

void write_file(const fs::path& path, const std::string& content, fs::perms mode = fs::perms(0644));
std::string read_file(const fs::path& path);

// The launcher chain of the assembled bundle (AppRun, hook, AppRun.wrapped) at `root`, with a
// desktop entry whose Exec= line is `exec_line` and, when given, `program` copied to usr/bin.
void build_chain_bundle(const fs::path& root, const std::string& exec_line,
                        const fs::path& program = {}, const std::string& program_name = {});

// The desktop entry of the assembled bundle with its Exec= line replaced.
std::string desktop_entry_with_exec(const std::string& exec_line);

// A folder holding links to the few tools AppRun and its hook use, and nothing else.
fs::path make_tools_dir(const fs::path& parent);

// The last line of a probe's output, as JSON (null when it is not JSON).
nlohmann::json parse_report(const std::string& out);

inline constexpr const char* desktop_entry_name = "ormentaplan-desktop.desktop";
inline constexpr const char* env_probe_name = "bundle-env-probe";

}  // namespace orm::bundle_test
