// SPDX-License-Identifier: Apache-2.0
#pragma once
// Runs the release tools (tools/release) the way a release engineer does, with their output kept.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orm::test {

struct ToolRun {
    int status = -1;
    std::string out, err;
    // The value after "ORMENTAPLAN_UPDATER_PUBKEY=" on the last line of the output, or "".
    std::string printed_pubkey() const;
};

// `tool` is "make-release" or "make-key"; it runs in `dir`. A non-empty `password` is typed into
// minisign's prompt (its standard input), twice, as a person confirming a new password would.
// `prefix` runs the tool under another program (such as prlimit).
ToolRun run_release_tool(const std::string& tool, const std::vector<std::string>& args,
                         const std::filesystem::path& dir, const std::string& password = {},
                         const std::vector<std::string>& prefix = {});

// What a packed program was built with, as its release marker records it.
struct ReleaseBuild {
    std::string version = "0.2.0";
    std::string pubkey;  // base64 of the key file compiled in; empty: built without a key
    bool marker = true;  // false: a program that carries no release marker at all
    std::size_t size = 300000;
    unsigned seed = 1;
    // The compiled-in update endpoint; empty: a marker from before the endpoint was recorded.
    std::string endpoint = "https://updates.example/api/{{target}}/{{current_version}}";
    std::uint64_t hole = 0;  // zeros the program ends with, left as a hole
};

// An AppImage laid out as the appimage target packs one: a type-2 runtime (a real ELF file with
// the AppImage magic at offset 8) followed by a squashfs image whose usr/bin/ormentaplan-desktop
// holds the release marker of `build` among about `build.size` random bytes. `work` is scratch.
std::string fake_appimage(const std::filesystem::path& work, const ReleaseBuild& build);

// `size` bytes that start like an ELF file and are no AppImage, the rest random from `seed`.
std::string elf_image(std::size_t size, unsigned seed);

}  // namespace orm::test
