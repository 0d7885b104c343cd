// SPDX-License-Identifier: Apache-2.0
#include "base/key_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/random.hpp"

namespace orm {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}
bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Resolves the escape whose backslash is at raw[i]; returns how many input bytes it used, or 0
// when it is not an escape this format knows (the backslash is then an ordinary character).
std::size_t resolve_escape(std::string_view raw, std::size_t i, std::string& out) {
    if (i + 1 >= raw.size()) return 0;
    const char c = raw[i + 1];
    switch (c) {
        case '\\':
        case '"':
        case '\'':
        case '#':
        case '=':
        case ':':
            out += c;
            return 2;
        case 's':
            out += ' ';
            return 2;
        case '0':
            out += '\0';
            return 2;
        case 'a':
            out += '\a';
            return 2;
        case 'b':
            out += '\b';
            return 2;
        case 't':
            out += '\t';
            return 2;
        case 'r':
            out += '\r';
            return 2;
        case 'n':
            out += '\n';
            return 2;
        case 'x': {
            if (i + 6 > raw.size()) return 0;
            std::uint32_t cp = 0;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                const int h = hex_value(raw[k]);
                if (h < 0) return 0;
                cp = cp * 16 + static_cast<std::uint32_t>(h);
            }
            if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
            append_utf8(out, cp);
            return 6;
        }
        default:
            return 0;
    }
}

// Quoted parts and escaped characters are kept exactly; only bare text at either end is trimmed.
std::string parse_value(std::string_view raw) {
    std::string out;
    std::size_t kept_begin = std::string::npos;  // first byte of out that trimming must not touch
    std::size_t kept_end = 0;                    // one past the last such byte
    const auto keep = [&](std::size_t from) {
        if (out.size() == from) return;
        if (kept_begin == std::string::npos) kept_begin = from;
        kept_end = out.size();
    };
    std::size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\\') {
            const std::size_t from = out.size();
            if (const std::size_t used = resolve_escape(raw, i, out); used > 0) {
                keep(from);
                i += used;
                continue;
            }
            out += c;
            ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            std::size_t close = i + 1;
            while (close < raw.size() && raw[close] != c)
                close += raw[close] == '\\' ? std::size_t{2} : std::size_t{1};
            if (close < raw.size()) {
                const std::size_t from = out.size();
                for (std::size_t k = i + 1; k < close;) {
                    if (raw[k] == '\\') {
                        if (const std::size_t used = resolve_escape(raw, k, out); used > 0) {
                            k += used;
                            continue;
                        }
                    }
                    out += raw[k++];
                }
                keep(from);
                i = close + 1;
                continue;
            }
            // An unmatched quote is an ordinary character.
        }
        out += c;
        ++i;
    }
    std::size_t begin = 0;
    const std::size_t lead_limit = kept_begin == std::string::npos ? out.size() : kept_begin;
    while (begin < lead_limit && is_space(out[begin])) ++begin;
    std::size_t end = out.size();
    while (end > std::max(begin, kept_end) && is_space(out[end - 1])) --end;
    return out.substr(begin, end - begin);
}

std::string escape_value(std::string_view value, bool quotes_as_given) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string body;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\':
                // "\;" is a list item's own semicolon and reads back as itself.
                body += i + 1 < value.size() && value[i + 1] == ';' ? "\\" : "\\\\";
                break;
            case '"':
            case '\'':
                // Two equal quotes would read as a quoted part and be dropped; a lone one stays.
                if (!quotes_as_given && value.find(c, i + 1) != std::string_view::npos)
                    body += '\\';
                body += c;
                break;
            case '\0':
                body += "\\0";
                break;
            case '\a':
                body += "\\a";
                break;
            case '\b':
                body += "\\b";
                break;
            case '\t':
                body += "\\t";
                break;
            case '\r':
                body += "\\r";
                break;
            case '\n':
                body += "\\n";
                break;
            default:
                if (is_control(c)) {
                    const auto byte = static_cast<unsigned char>(c);
                    body += "\\x00";
                    body += hex[byte >> 4];
                    body += hex[byte & 0xF];
                } else {
                    body += c;
                }
        }
    }
    // Spaces at either end would be trimmed on reading, so they are written as escapes.
    std::size_t lead = 0;
    while (lead < body.size() && body[lead] == ' ') ++lead;
    std::size_t trail = 0;
    while (trail < body.size() - lead && body[body.size() - 1 - trail] == ' ') ++trail;
    std::string out;
    for (std::size_t k = 0; k < lead; ++k) out += "\\x0020";
    out.append(body, lead, body.size() - lead - trail);
    for (std::size_t k = 0; k < trail; ++k) out += "\\x0020";
    return out;
}

bool readable_key(std::string_view key) {
    if (key != trim(key)) return false;
    if (!key.empty() && (key.front() == '[' || key.front() == ';' || key.front() == '#'))
        return false;
    return std::none_of(key.begin(), key.end(), [](char c) { return c == '=' || is_control(c); });
}

bool readable_section_name(std::string_view name) {
    return name == trim(name) && std::none_of(name.begin(), name.end(), is_control);
}

std::string os_error(int err) {
    return std::strerror(err);
}

Status write_in_place(const std::filesystem::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(os_error(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return fail(os_error(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(os_error(err));
    }
    if (::close(fd) != 0) return fail(os_error(errno));
    return {};
}

}  // namespace

Result<KeyFile> KeyFile::parse(std::string_view text, Comments comments) {
    KeyFile file;
    const bool keep = comments == Comments::Keep;
    std::vector<std::string> pending;  // kept lines not yet placed
    const auto place_before_entry = [&](std::vector<Comment>& into, std::size_t index) {
        for (std::string& line : pending) into.push_back({index, std::move(line)});
        pending.clear();
    };
    std::size_t line_no = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        const std::string_view as_read = line;
        if (keep && eol == text.size()) file.unterminated_ = std::string(as_read);
        pos = eol + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            if (keep) pending.emplace_back(as_read);
            continue;
        }
        if (line.front() == '[') {
            const std::string_view header = trim(line);
            if (header.size() < 2 || header.back() != ']') {
                return fail("line " + std::to_string(line_no) +
                            ": section header is not closed by `]`");
            }
            // Without its header line as read, the writer puts one empty line before a header
            // itself; keeping the one read as well would add a line on every rewrite.
            const bool separated = !file.preamble_.empty() || !file.sections_.empty();
            if (!keep && separated && !pending.empty() && trim(pending.front()).empty())
                pending.erase(pending.begin());
            file.sections_.push_back({std::string(trim(header.substr(1, header.size() - 2))),
                                      {},
                                      std::move(pending),
                                      {},
                                      keep ? std::optional<std::string>(as_read) : std::nullopt});
            pending.clear();
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            return fail("line " + std::to_string(line_no) +
                        ": expected `key=value` or a `[section]` header");
        }
        Entry entry{std::string(trim(line.substr(0, eq))), parse_value(line.substr(eq + 1))};
        if (keep) entry.raw = std::string(as_read);
        if (file.sections_.empty()) {
            place_before_entry(file.preamble_comments_, file.preamble_.size());
            file.preamble_.push_back(std::move(entry));
        } else {
            Section& section = file.sections_.back();
            place_before_entry(section.comments, section.entries.size());
            section.entries.push_back(std::move(entry));
        }
    }
    if (file.sections_.empty()) {
        place_before_entry(file.preamble_comments_, file.preamble_.size());
    } else {
        Section& last = file.sections_.back();
        place_before_entry(last.comments, last.entries.size());
    }
    return file;
}

Result<KeyFile> KeyFile::read_file(const std::filesystem::path& path, Comments comments) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error(errno));
    std::string text;
    char buf[8192];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return fail(os_error(err));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return parse(text, comments);
}

std::string KeyFile::to_string() const {
    std::string out;
    const auto write_entries = [&out](const std::vector<Entry>& entries,
                                      const std::vector<Comment>& comments) {
        auto comment = comments.begin();
        for (std::size_t i = 0; i <= entries.size(); ++i) {
            for (; comment != comments.end() && comment->before <= i; ++comment)
                out += comment->line + "\n";
            if (i == entries.size()) break;
            if (entries[i].raw) {
                out += *entries[i].raw + "\n";
            } else {
                out += entries[i].key + "=" +
                       escape_value(entries[i].value, entries[i].quotes_as_given) + "\n";
            }
        }
    };
    write_entries(preamble_, preamble_comments_);
    bool first = preamble_.empty();
    for (const Section& s : sections_) {
        // A section read with its header line keeps the lines that stood above it, blank ones
        // included; a new one gets an empty line of its own.
        if (!first && !s.raw_header) out += "\n";
        first = false;
        for (const std::string& line : s.above) out += line + "\n";
        out += s.raw_header ? *s.raw_header + "\n" : "[" + s.name + "]\n";
        write_entries(s.entries, s.comments);
    }
    if (unterminated_ && out.size() > unterminated_->size() && out.ends_with(*unterminated_ + "\n"))
        out.pop_back();
    return out;
}

bool KeyFile::has_section(std::string_view name) const {
    return std::any_of(sections_.begin(), sections_.end(),
                       [&](const Section& s) { return s.name == name; });
}

std::optional<std::string> KeyFile::get(std::string_view section, std::string_view key) const {
    for (const Section& s : sections_) {
        if (s.name != section) continue;
        for (const Entry& e : s.entries) {
            if (e.key == key) return e.value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> KeyFile::remove(std::string_view section, std::string_view key) {
    std::vector<std::string> removed;
    for (Section& s : sections_) {
        if (s.name != section) continue;
        // kept_before[i]: how many kept entries stand before old entry i, which is where the
        // lines above entry i move to.
        std::vector<std::size_t> kept_before(s.entries.size() + 1);
        std::vector<Entry> kept;
        for (std::size_t i = 0; i < s.entries.size(); ++i) {
            kept_before[i] = kept.size();
            if (s.entries[i].key == key) {
                removed.push_back(std::move(s.entries[i].value));
            } else {
                kept.push_back(std::move(s.entries[i]));
            }
        }
        kept_before[s.entries.size()] = kept.size();
        for (Comment& c : s.comments) c.before = kept_before[std::min(c.before, s.entries.size())];
        s.entries = std::move(kept);
    }
    return removed;
}

Status KeyFile::append(std::string_view section, std::string_view key, std::string_view value) {
    if (!readable_section_name(section))
        return fail("invalid key-file section name `" + std::string(section) + "`");
    if (!readable_key(key)) return fail("invalid key-file key `" + std::string(key) + "`");
    auto it = std::find_if(sections_.begin(), sections_.end(),
                           [&](const Section& s) { return s.name == section; });
    if (it == sections_.end()) {
        sections_.push_back({std::string(section), {}, {}, {}});
        it = std::prev(sections_.end());
    }
    const std::size_t end = it->entries.size();
    it->entries.push_back({std::string(key), std::string(value), true});
    for (Comment& c : it->comments) {
        if (c.before >= end) c.before = it->entries.size();
    }
    return {};
}

Status KeyFile::write_file(const std::filesystem::path& path, mode_t new_file_mode) const {
    std::filesystem::path target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;
    }
    std::optional<mode_t> existing_mode;
    bool regular = false;
    if (::stat(target.c_str(), &st) == 0) {
        existing_mode = st.st_mode & 07777;
        regular = S_ISREG(st.st_mode);
        // A file the user may not write is not replaced behind their back, however writable
        // its folder is: it fails as truncating it would.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 &&
            (errno == EACCES || errno == EROFS || errno == EPERM))
            return fail(os_error(errno));
    }

    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::uint8_t bytes[6];
        ORM_TRY_STATUS(random::fill(bytes));
        std::string suffix;
        for (const std::uint8_t b : bytes) suffix += alphabet[b % (sizeof alphabet - 1)];
        temp = dir / ("." + target.filename().string() + "." + suffix);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
        if (fd < 0 && (errno == EACCES || errno == EPERM) && regular) {
            // The folder takes no new file, but the file itself may be written: in place, then,
            // as an editor would, since it cannot be replaced whole.
            return write_in_place(target, to_string());
        }
        if (fd < 0 && errno != EEXIST) return fail(os_error(errno));
    }
    if (fd < 0) return fail(os_error(EEXIST));

    const auto abandon = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return fail(os_error(err));
    };
    if (existing_mode && ::fchmod(fd, *existing_mode) != 0) return abandon(errno);
    const std::string text = to_string();
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return abandon(errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return abandon(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return abandon(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(errno);
    // Makes the rename itself durable; the new content is already complete either way.
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace orm
