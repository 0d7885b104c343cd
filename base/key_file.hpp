// SPDX-License-Identifier: Apache-2.0
#pragma once
// INI-style key files ("[Section]" headers and key=value lines), as desktop entries and
// mimeapps.list are written.
//
// Reading: sections and keys keep their order and repeats; a part of a value in double or single
// quotes is taken without its quotes, backslash escapes are resolved, unquoted text is trimmed.
// Writing: every section, key and value again in order, one empty line between sections;
// backslashes and control characters are escaped so that no value can start a new line.
// Comments and blank lines are dropped unless the file is read with `Comments::Keep`. Read that
// way, the file is written back byte for byte except for the lines a change touched: other
// programs and the user wrote it, with their own spacing, line ends and escapes.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orm {

class KeyFile {
  public:
    struct Entry {
        std::string key;
        std::string value;
        // Appended text keeps its quotes when written (a launch command's path); a value read
        // from a file has them escaped instead, so it reads back the same.
        bool quotes_as_given = false;
        // The line as read (Comments::Keep), written back as it was while the entry stands.
        std::optional<std::string> raw = std::nullopt;
        friend bool operator==(const Entry& a, const Entry& b) {
            return a.key == b.key && a.value == b.value;
        }
    };
    // A comment or blank line as read, standing before entry number `before` of its section
    // (at the section's end when `before` is the number of entries).
    struct Comment {
        std::size_t before = 0;
        std::string line;
        friend bool operator==(const Comment&, const Comment&) = default;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        std::vector<std::string> above;  // kept lines above the header
        std::vector<Comment> comments;   // kept lines among the entries
        std::optional<std::string> raw_header =
            std::nullopt;  // the header line as read (Comments::Keep)
        friend bool operator==(const Section&, const Section&) = default;
    };
    enum class Comments { Drop, Keep };

    static Result<KeyFile> parse(std::string_view text, Comments comments = Comments::Drop);
    // Fails with the system's message when the file cannot be read, or the parse message.
    static Result<KeyFile> read_file(const std::filesystem::path& path,
                                     Comments comments = Comments::Drop);

    std::string to_string() const;
    // Replaces the file atomically (temporary file beside it, fsync, rename), so a failure
    // leaves the old content whole. A new file gets `new_file_mode` less the umask; an
    // existing one keeps its mode. A symbolic link is followed and its target replaced.
    Status write_file(const std::filesystem::path& path, mode_t new_file_mode = 0666) const;

    // Keys that stand before the first section header.
    const std::vector<Entry>& preamble() const { return preamble_; }
    const std::vector<Section>& sections() const { return sections_; }

    bool has_section(std::string_view name) const;
    // The first value of `key` in the section(s) named `name`.
    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    // Removes every `key` of the section(s) named `name` and returns the values removed, in order.
    // Kept lines above a removed key stay, above the key that followed it.
    std::vector<std::string> remove(std::string_view section, std::string_view key);
    // Adds key=value at the end of the first section named `section`, creating the section at the
    // end of the file if there is none; kept lines at the section's end stay below it. Fails for
    // a key or name that could not be read back.
    Status append(std::string_view section, std::string_view key, std::string_view value);

    friend bool operator==(const KeyFile&, const KeyFile&) = default;

  private:
    std::vector<Entry> preamble_;
    std::vector<Comment> preamble_comments_;
    std::vector<Section> sections_;
    // The last line as read when the text did not end with a line feed (Comments::Keep).
    std::optional<std::string> unterminated_;
};

}  // namespace orm
