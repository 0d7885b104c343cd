// SPDX-License-Identifier: Apache-2.0
#include "tests/tools/release/release_tools.hpp"

#include <random>
#include <stdexcept>

#include "tests/features/updater/signing.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::test {

// Trailing newlines go first, so the text after the last remaining newline is the last printed
// line. "done\nORMENTAPLAN_UPDATER_PUBKEY=abc\n" gives "abc"; the same line followed by other text
// gives "".
std::string ToolRun::printed_pubkey() const {
    const std::string prefix = "ORMENTAPLAN_UPDATER_PUBKEY=";
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto start = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    const auto last = text.substr(start);
    return last.starts_with(prefix) ? last.substr(prefix.size()) : std::string();
}

ToolRun run_release_tool(const std::string& tool, const std::vector<std::string>& args,
                         const std::filesystem::path& dir, const std::string& password,
                         const std::vector<std::string>& prefix) {
    // Counts over the whole process, so two runs in one `dir` keep their logs apart: tool-run-1,
    // tool-run-2.
    static int runs = 0;
    const auto logs = dir / ("tool-run-" + std::to_string(++runs));
    std::filesystem::create_directories(logs);
    const std::string path = std::string(ORMENTAPLAN_SOURCE_DIR) + "/tools/release/" + tool;
    std::vector<std::string> argv;
    auto env = current_environment();
    if (password.empty()) {
        argv = {path};
    } else {
        env["RELEASE_TEST_PASSWORD"] = password;
        // sh takes `path` as $0 and the arguments appended below as "$@". The password travels in
        // the environment, so it needs no shell quoting.
        argv = {
            "sh", "-c",
            R"(printf '%s\n%s\n' "$RELEASE_TEST_PASSWORD" "$RELEASE_TEST_PASSWORD" | "$0" "$@")",
            path};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    // Inserted last and at the front, so the prefix also wraps the shell that feeds the password.
    argv.insert(argv.begin(), prefix.begin(), prefix.end());
    ChildProcess child(argv, env, logs, dir);
    const auto status = child.wait(std::chrono::seconds(60));
    if (!status) throw std::runtime_error(tool + " did not finish");
    return {*status, child.stdout_text(), child.stderr_text()};
}

std::string fake_appimage(const std::filesystem::path& work, const ReleaseBuild& build) {
    static int made = 0;
    const auto root = work / ("appimage-" + std::to_string(++made));
    std::filesystem::create_directories(root / "AppDir/usr/bin");
    std::mt19937 engine(build.seed);
    // Split in two literals because E is a hex digit and would be read as part of the \x7f escape.
    std::string program =
        "\x7f"
        "ELF";
    while (program.size() < build.size / 2) program.push_back(static_cast<char>(engine()));
    if (build.marker) {
        program += "ORMENTAPLAN-RELEASE-MARKER\nversion=" + build.version +
                   "\npubkey=" + build.pubkey + "\n";
        if (!build.endpoint.empty()) program += "endpoint=" + build.endpoint + "\n";
        // The NUL ends the marker's text before the random bytes that follow.
        program.push_back('\0');
    }
    while (program.size() < build.size) program.push_back(static_cast<char>(engine()));
    write_file(root / "AppDir/usr/bin/ormentaplan-desktop", program);
    // Growing the file adds zeros without writing them; a program of 300000 bytes with a hole of
    // 1000 becomes 301000 long.
    if (build.hole > 0) {
        std::filesystem::resize_file(root / "AppDir/usr/bin/ormentaplan-desktop",
                                     program.size() + build.hole);
    }
    write_file(root / "AppDir/AppRun", "#!/bin/sh\n");
    const auto image = root / "image.squashfs";
    if (run_program({"mksquashfs", (root / "AppDir").string(), image.string(), "-noappend",
                     "-quiet", "-all-root", "-comp", "gzip"},
                    root) != 0) {
        throw std::runtime_error("mksquashfs failed");
    }
    // Any ELF file ends where its section headers do, as the runtime's own size is found.
    std::string runtime = read_file("/usr/bin/true");
    // Overwrites three bytes in place, so the ELF file keeps its length and its header's offsets
    // stay right.
    runtime.replace(8, 3, "AI\x02", 3);
    return runtime + read_file(image);
}

// The same seed gives the same bytes; the four bytes of ELF magic count towards `size`.
std::string elf_image(std::size_t size, unsigned seed) {
    std::mt19937 engine(seed);
    std::string out =
        "\x7f"
        "ELF";
    while (out.size() < size) out.push_back(static_cast<char>(engine()));
    return out;
}

}  // namespace orm::test
