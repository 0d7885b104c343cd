// SPDX-License-Identifier: Apache-2.0
#pragma once
// In-place, same-length edits of ELF files made while assembling the bundle: the bundle-kind
// marker and path prefixes compiled into shared libraries.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orm::packaging {

inline constexpr std::string_view bundle_kind_marker_symbol = "ormentaplan_bundle_kind_marker";
inline constexpr std::string_view bundle_kind_marker_prefix = "__SHELL_BUNDLE_TYPE_VAR_";
inline constexpr std::size_t bundle_kind_marker_length = 27;

// File offset of the bytes of a defined data symbol, found through .symtab or .dynsym.
Result<std::size_t> find_symbol_offset(std::span<const unsigned char> image, std::string_view name);

// File offset of the 27-byte bundle-kind marker: the marker symbol when the file has a symbol
// table, else the only NUL-terminated 27-byte marker text in the file.
Result<std::size_t> find_bundle_kind_marker(std::span<const unsigned char> image);

// Overwrites the marker with `text` (27 bytes), leaving every other byte alone.
Status rewrite_bundle_kind_marker(std::vector<unsigned char>& image, std::string_view text);

// Replaces `from` by `to` (same length) wherever it starts a NUL-terminated string and is
// followed by NUL or '/'. Returns the number of replacements.
Result<std::size_t> relocate_path_prefix(std::vector<unsigned char>& image, std::string_view from,
                                         std::string_view to);

Result<std::vector<unsigned char>> read_file(const std::string& path);
// Replaces the file through a temporary sibling, keeping its permission bits.
Status write_file_in_place(const std::string& path, const std::vector<unsigned char>& image);

}  // namespace orm::packaging
