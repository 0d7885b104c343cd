// SPDX-License-Identifier: Apache-2.0
#include "tests/bundle/bundle_fixture.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orm::bundle_test {

// Builds the folders and files that the bundle tests run against and reads back what a started
// program printed. A test makes a temporary folder, fills it with launcher files copied from the
// assembled bundle, and may add a folder of tool links to use as a search path. An unset or empty
// TMPDIR falls back to /tmp, and links are resolved so that paths compare equal to those a program
// reports about itself.
fs::path temp_root() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::canonical(tmp && *tmp ? tmp : "/tmp");
}

TempDir::TempDir(const std::string& prefix, const fs::path& parent) {
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string
    // and holds the real name afterwards. The parent folder must already exist.
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void write_file(const fs::path& path, const std::string& content, fs::perms mode) {
    fs::create_directories(path.parent_path());
    {
        // The inner scope closes the stream, so the content is flushed before the permissions
        // change and before a caller uses the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    fs::permissions(path, mode);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string desktop_entry_with_exec(const std::string& exec_line) {
    std::istringstream original(read_file(fs::path(BUNDLE_APPDIR) / desktop_entry_name));
    std::string text;
    std::string line;
    bool replaced = false;
    while (std::getline(original, line)) {
        // Every line starting with Exec= is replaced, not just the first. A file with none is an
        // error, because the caller's command would otherwise be silently missing.
        if (line.starts_with("Exec=")) {
            line = "Exec=" + exec_line;
            replaced = true;
        }
        text += line + "\n";
    }
    if (!replaced) throw std::runtime_error("the bundle's desktop entry has no Exec= line");
    return text;
}

void build_chain_bundle(const fs::path& root, const std::string& exec_line, const fs::path& program,
                        const std::string& program_name) {
    const fs::path appdir = BUNDLE_APPDIR;
    fs::create_directories(root / "apprun-hooks");
    for (const char* file : {"AppRun", "AppRun.wrapped", "apprun-hooks/gtk-environment.sh"}) {
        // copy_file carries the permission bits over, which keeps the launcher files executable.
        fs::copy_file(appdir / file, root / file, fs::copy_options::overwrite_existing);
    }
    write_file(root / desktop_entry_name, desktop_entry_with_exec(exec_line));
    fs::create_directories(root / "usr/bin");
    if (!program.empty()) {
        fs::copy_file(program, root / "usr/bin" / program_name,
                      fs::copy_options::overwrite_existing);
    }
}

fs::path make_tools_dir(const fs::path& parent) {
    fs::path tools = parent / "tools";
    fs::create_directories(tools);
    for (const char* tool : {"bash", "readlink", "dirname", "grep"}) {
        fs::path target = fs::path("/usr/bin") / tool;
        if (!fs::exists(target)) target = fs::path("/bin") / tool;
        fs::create_symlink(target, tools / tool);
    }
    return tools;
}

nlohmann::json parse_report(const std::string& out) {
    // Trailing newlines are skipped before the last line is cut out. For "a\n{}\n\n" the end is 3,
    // the newline before it is at 1 and the start is 2, so "{}" is parsed. Output that is empty or
    // only newlines gives null.
    auto end = out.find_last_not_of('\n');
    if (end == std::string::npos) return nullptr;
    auto newline = out.rfind('\n', end);
    auto start = newline == std::string::npos ? 0 : newline + 1;
    // The final false turns parse exceptions off; bad input comes back as a discarded value, which
    // is turned into null below.
    auto report = nlohmann::json::parse(out.substr(start, end + 1 - start), nullptr, false);
    return report.is_discarded() ? nlohmann::json(nullptr) : report;
}

}  // namespace orm::bundle_test
