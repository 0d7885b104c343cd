// SPDX-License-Identifier: Apache-2.0
#include "host/commands/core/path_rules.hpp"

#include <vector>

namespace orm::paths {

namespace {

// Yields the non-empty pieces between slashes, so "/a//b/" gives "a" and "b". Whether the path
// began or ended with "/" is lost here, and callers that care must look at the path themselves.
std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Resolves "." and ".." over the segments; above the start of a relative path ".." stays.
std::string normalize_segments(std::string_view path, bool absolute) {
    std::vector<std::string_view> kept;
    for (const std::string_view segment : split(path)) {
        if (segment == ".") continue;
        if (segment == "..") {
            // Only a real name can be cancelled. In "a/../../b" the first ".." removes "a", the
            // second finds nothing and is kept, giving "../b"; a kept ".." must not be removed by
            // the next one. For an absolute path the extra ".." is dropped, so "/../a" keeps only
            // "a".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(segment);
            }
            continue;
        }
        kept.push_back(segment);
    }
    // The result has no slash at either end, even for an absolute path; callers add the root and
    // any trailing slash.
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i != 0) out += '/';
        out += kept[i];
    }
    return out;
}

// Components as the split rules count them: a leading root, a "." only at the start of a
// relative path, every ".." and every name.
struct Components {
    bool root = false;
    std::vector<std::string_view> parts;
};

Components components(std::string_view path) {
    Components out;
    out.root = !path.empty() && path.front() == '/';
    bool first = true;
    for (const std::string_view segment : split(path)) {
        // Keeps "." only as the first segment of a relative path: "./a" has the parts "." and "a",
        // while "a/./b" and "/./a" lose theirs.
        if (segment == "." && !(first && !out.root && path.starts_with("."))) {
            first = false;
            continue;
        }
        first = false;
        out.parts.push_back(segment);
    }
    return out;
}

// Gives the last part only if it is a name. In "a/." the inner "." has already been dropped by
// components, so the answer is "a".
std::optional<std::string_view> file_name(std::string_view path) {
    const Components c = components(path);
    if (c.parts.empty()) return std::nullopt;
    const std::string_view last = c.parts.back();
    if (last == "." || last == "..") return std::nullopt;
    return last;
}

}  // namespace

std::string normalize(std::string_view path) {
    // Must come first, since front() and back() need a non-empty path.
    if (path.empty()) return ".";
    const bool absolute = path.front() == '/';
    const bool trailing = path.back() == '/';
    std::string body = normalize_segments(path, absolute);
    // The order of these steps matters. "a/../" has an empty body, becomes "." and then "./"; "/"
    // keeps its empty body, so no slash is appended and the result is "/" and not "//".
    if (body.empty() && !absolute) body = ".";
    if (!body.empty() && trailing) body += '/';
    return absolute ? "/" + body : body;
}

std::string join(std::span<const std::string> parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        // A part with its own leading slash gives a double one here, "a//b" for "a" and "/b",
        // which normalize then collapses.
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    if (joined.empty()) return ".";
    return normalize(joined);
}

Result<std::string> resolve(std::span<const std::string> parts,
                            const std::function<Result<std::string>()>& current_dir) {
    std::vector<std::string_view> taken;
    bool absolute = false;
    for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
        if (it->empty()) continue;
        taken.push_back(*it);
        absolute = it->front() == '/';
    }
    std::string cwd;
    if (!absolute) {
        ORM_TRY(auto dir, current_dir());
        cwd = std::move(dir);
        taken.push_back(cwd);
    }
    std::string combined;
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        combined += *it;
        combined += '/';
    }
    return "/" + normalize_segments(combined, true);
}

Result<std::string> dirname(std::string_view path) {
    Components c = components(path);
    // Without parts the path is "", "/" or a form such as "//", none of which has a parent. A ".."
    // counts as a part, so "a/.." gives "a".
    if (c.parts.empty()) return fail(std::string(no_parent_message));
    c.parts.pop_back();
    std::string out = c.root ? "/" : "";
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
        if (i != 0) out += '/';
        out += c.parts[i];
    }
    return out;
}

Result<std::string> basename(std::string_view path, std::optional<std::string_view> ext) {
    const auto name = file_name(path);
    if (!name) return fail(std::string(no_basename_message));
    std::string_view out = *name;
    // The suffix may be the whole name: ".txt" with ext ".txt" gives an empty string, not an
    // error.
    if (ext && out.ends_with(*ext)) out.remove_suffix(ext->size());
    return std::string(out);
}

Result<std::string> extname(std::string_view path) {
    const auto name = file_name(path);
    if (!name) return fail(std::string(no_extension_message));
    const std::size_t dot = name->rfind('.');
    // A dot at position 0 marks a hidden file, not an extension, but ".a.b" still gives "b"
    // because the last dot is the one tested.
    if (dot == std::string_view::npos || dot == 0) return fail(std::string(no_extension_message));
    return std::string(name->substr(dot + 1));
}

bool is_absolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

// Unlike join, lets an absolute `path` win, and does not normalise the result.
std::string push(std::string base, std::string_view path) {
    if (path.empty()) return base;
    if (path.front() == '/') return std::string(path);
    if (!base.empty() && base.back() != '/') base += '/';
    base += path;
    return base;
}

}  // namespace orm::paths
