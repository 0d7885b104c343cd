#pragma once
// Runs the release tools (tools/release) the way a release engineer does, with their output kept.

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
ToolRun run_release_tool(const std::string& tool, const std::vector<std::string>& args,
                         const std::filesystem::path& dir, const std::string& password = {});

// `size` bytes that start like an ELF file (what the tool takes for an AppImage), the rest random
// from `seed`.
std::string elf_image(std::size_t size, unsigned seed);

}  // namespace orm::test
