// SPDX-License-Identifier: Apache-2.0
#include "features/deep_link/core/handler_entry.hpp"

#include "base/json_decode.hpp"
#include "base/url/url.hpp"
#include "base/utf8.hpp"

namespace orm::deep_link {

namespace {

// Builds and edits the text of a handler desktop entry and of the association list, leaving file
// access to the caller. A scheme becomes a MIME type, the executable path becomes a file name and
// a quoted command, and these pieces go into a new entry or are merged into one already read.
// After a merge the returned EntryUpdate tells whether the entry has to be written back.
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

Status check_scheme(std::string_view protocol) {
    // The empty test comes first because front() on an empty view is undefined. "my+app" passes,
    // "1app" fails on its first character.
    bool valid = !protocol.empty() && is_ascii_letter(protocol.front());
    for (const char c : protocol) {
        valid =
            valid && (is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.');
    }
    if (valid) return {};
    // Quoted as JSON, so whatever came in stays on one line.
    return fail("invalid URL scheme " + json::Value(utf8::replace_invalid(protocol)).dump() +
                ": a scheme is a letter followed by letters, digits, \"+\", \"-\" or \".\"");
}

std::string mime_type(std::string_view scheme) {
    return "x-scheme-handler/" + std::string(scheme);
}

std::string handler_file_name(std::string_view executable_path) {
    std::string_view name = executable_path;
    // "/usr/bin/orm" gives "orm-handler.desktop"; a path without a slash is used whole.
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    return utf8::replace_invalid(name) + "-handler.desktop";
}

std::string launch_path(const std::optional<std::string>& appimage,
                        std::string_view executable_path) {
    return utf8::replace_invalid(appimage ? std::string_view(*appimage) : executable_path);
}

bool launchable_path(std::string_view path) {
    while (!path.empty()) {
        const auto character = utf8::decode_first(path);
        // A length of 0 has to end the loop: removing no bytes would test the same position
        // forever.
        if (character.length == 0 || character.code < 0x20 || character.code == 0x7F) return false;
        path.remove_prefix(character.length);
    }
    return true;
}

std::string launch_command(std::string_view launch_path) {
    std::string quoted = "\"";
    for (const char c : launch_path) {
        // For example, /opt/a$b%c becomes "/opt/a\$b%%c" %u. The closing quote comes before %u,
        // which keeps the field code outside the quoted path.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\" %u";
}

KeyFile new_handler_entry(std::string_view product_name, std::string_view handler_file_name,
                          std::string_view launch_command, std::string_view mime) {
    KeyFile entry;
    const auto add = [&entry](std::string_view key, std::string_view value) {
        // Keys and the section are fixed names, which the writer always accepts.
        (void)entry.append(desktop_entry_section, key, value);
    };
    add("Type", "Application");
    add("Name", product_name.empty() ? handler_file_name : product_name);
    add("Exec", launch_command);
    add("Terminal", "false");
    add("MimeType", mime);
    add("NoDisplay", "true");
    return entry;
}

EntryUpdate update_handler_entry(KeyFile& entry, std::string_view mime,
                                 std::string_view launch_command) {
    if (!entry.has_section(desktop_entry_section)) return EntryUpdate::Unchanged;
    bool changed = false;

    // The value is taken out and put back below in both cases, so the entry holds it once whatever
    // the outcome. Only the first of several values is kept.
    const auto mime_types = entry.remove(desktop_entry_section, "MimeType");
    const std::string old_list = mime_types.empty() ? std::string() : mime_types.front();
    bool listed = false;
    // Items end at a ";" that is not escaped as "\;".
    for (std::size_t start = 0, at = 0; at <= old_list.size(); ++at) {
        // Steps over the backslash and the character after it, so "a\;b;c" splits into "a\;b" and
        // "c".
        if (at < old_list.size() && old_list[at] == '\\') {
            ++at;
            continue;
        }
        // The loop runs one step past the text so that a last item without a closing ";" is
        // compared too: in "a;b", "b" is checked when at is 3.
        if (at < old_list.size() && old_list[at] != ';') continue;
        listed = listed || std::string_view(old_list).substr(start, at - start) == mime;
        start = at + 1;
    }
    if (listed) {
        (void)entry.append(desktop_entry_section, "MimeType", old_list);
    } else {
        (void)entry.append(desktop_entry_section, "MimeType", std::string(mime) + ";" + old_list);
        changed = true;
    }

    // A missing Exec counts as a change, just like a different one.
    const auto execs = entry.remove(desktop_entry_section, "Exec");
    if (!execs.empty() && execs.front() == launch_command) {
        (void)entry.append(desktop_entry_section, "Exec", execs.front());
    } else {
        (void)entry.append(desktop_entry_section, "Exec", launch_command);
        changed = true;
    }
    return changed ? EntryUpdate::Rewrite : EntryUpdate::Unchanged;
}

bool remove_association(KeyFile& mimeapps, std::string_view mime,
                        std::string_view handler_file_name) {
    const auto current = mimeapps.get(default_applications_section, mime);
    // Another program's default for this MIME type stays untouched.
    if (!current || *current != handler_file_name) return false;
    mimeapps.remove(default_applications_section, mime);
    return true;
}

}  // namespace orm::deep_link
