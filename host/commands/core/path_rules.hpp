// SPDX-License-Identifier: Apache-2.0
#pragma once
// POSIX path text rules of the path family. Nothing here touches the file system.
//   normalize, join, resolve: resolve "." and ".." and collapse repeated "/"; a relative path
//     keeps the ".." that climb above its start, an absolute path stops at "/".
//   dirname, basename, extname: split by components, where trailing "/" and inner "."
//     components do not count; a path without the part asked for is an error.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orm::paths {

inline constexpr std::string_view no_parent_message = "path does not have a parent";
inline constexpr std::string_view no_extension_message = "path does not have an extension";
inline constexpr std::string_view no_basename_message = "path does not have a basename";

// "" is "."; a trailing "/" is kept ("a/b/" stays "a/b/", "./" stays "./").
std::string normalize(std::string_view path);

// The non-empty parts joined by "/" and normalised; no parts at all give ".". A later
// absolute part does not reset the path ("a" + "/b" is "a/b").
std::string join(std::span<const std::string> parts);

// Right to left until an absolute part, then onto the current directory (asked only when no
// part is absolute); normalised, without trailing "/" unless it is "/".
Result<std::string> resolve(std::span<const std::string> parts,
                            const std::function<Result<std::string>()>& current_dir);

// The path without its last component: "/a/b" is "/a", "/a" is "/", "a" is "". Fails for ""
// and "/".
Result<std::string> dirname(std::string_view path);

// The last component when it is a name ("a/b/" is "b", "a/." is "a"), with `ext` removed
// from its end when given and present. Fails for "", "/", "." and a last "..".
Result<std::string> basename(std::string_view path, std::optional<std::string_view> ext = {});

// The text after the last "." of the basename, without the dot: "a.tar.gz" is "gz", "a." is
// "". Fails without a basename, without a dot, and for a leading dot only (".bashrc").
Result<std::string> extname(std::string_view path);

bool is_absolute(std::string_view path);

// `base` with `path` appended as one more component; an absolute `path` replaces `base`, an
// empty one adds nothing.
std::string push(std::string base, std::string_view path);

}  // namespace orm::paths
