// SPDX-License-Identifier: Apache-2.0
#include "bundle/packaging/elf_patch.hpp"

#include <elf.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace orm::packaging {

namespace {

// Copies the bytes out, since a structure in the file may lie at an offset unsuited to direct
// access through a T pointer.
template <class T>
std::optional<T> read_struct(std::span<const unsigned char> image, std::size_t offset) {
    // The offset is compared first so that the subtraction cannot wrap around; offset + sizeof(T)
    // could overflow with a huge offset from a damaged header.
    if (offset > image.size() || image.size() - offset < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

// The prefix has 24 characters, so three capital letters and a NUL must follow: 28 bytes in all.
bool is_marker_at(std::span<const unsigned char> image, std::size_t offset) {
    if (image.size() - offset < bundle_kind_marker_length + 1) return false;
    if (std::memcmp(image.data() + offset, bundle_kind_marker_prefix.data(),
                    bundle_kind_marker_prefix.size()) != 0) {
        return false;
    }
    for (std::size_t i = bundle_kind_marker_prefix.size(); i < bundle_kind_marker_length; ++i) {
        unsigned char c = image[offset + i];
        if (c < 'A' || c > 'Z') return false;
    }
    return image[offset + bundle_kind_marker_length] == '\0';
}

}  // namespace

Result<std::size_t> find_symbol_offset(std::span<const unsigned char> image,
                                       std::string_view name) {
    auto header = read_struct<Elf64_Ehdr>(image, 0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_ident[EI_DATA] != ELFDATA2LSB) {
        return fail("not a 64-bit little-endian ELF file");
    }
    // The loop below steps by sizeof(Elf64_Shdr), which is right only if the file uses the same
    // entry size.
    if (header->e_shentsize != sizeof(Elf64_Shdr)) return fail("unexpected section header size");
    std::vector<Elf64_Shdr> sections;
    for (std::size_t i = 0; i < header->e_shnum; ++i) {
        auto section = read_struct<Elf64_Shdr>(image, header->e_shoff + i * sizeof(Elf64_Shdr));
        if (!section) return fail("truncated section headers");
        sections.push_back(*section);
    }
    // The full table goes first. Stripping usually removes it but keeps .dynsym, which the loader
    // needs.
    for (Elf64_Word type : {Elf64_Word{SHT_SYMTAB}, Elf64_Word{SHT_DYNSYM}}) {
        for (const auto& table : sections) {
            if (table.sh_type != type || table.sh_entsize != sizeof(Elf64_Sym) ||
                table.sh_link >= sections.size()) {
                continue;
            }
            const auto& strings = sections[table.sh_link];
            for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size;
                 at += sizeof(Elf64_Sym)) {
                auto symbol = read_struct<Elf64_Sym>(image, table.sh_offset + at);
                if (!symbol) return fail("truncated symbol table");
                if (symbol->st_name >= strings.sh_size) continue;
                std::size_t name_at = strings.sh_offset + symbol->st_name;
                if (name_at >= image.size()) continue;
                // The name ends at its NUL, the end of the string table or the end of the image,
                // whichever comes first, so strnlen stays inside the buffer.
                std::size_t limit = std::min(image.size(), strings.sh_offset + strings.sh_size);
                const char* start = reinterpret_cast<const char*>(image.data() + name_at);
                std::string_view symbol_name(start, strnlen(start, limit - name_at));
                if (symbol_name != name) continue;
                // Undefined symbols and reserved indexes such as SHN_ABS belong to no listed
                // section. The search goes on, as a later entry may hold the definition.
                if (symbol->st_shndx == SHN_UNDEF || symbol->st_shndx >= sections.size()) continue;
                const auto& home = sections[symbol->st_shndx];
                // A SHT_NOBITS section such as .bss takes up memory but no file space, so there
                // would be nothing to patch.
                if (home.sh_type == SHT_NOBITS || symbol->st_value < home.sh_addr ||
                    symbol->st_value - home.sh_addr >= home.sh_size) {
                    return fail("symbol " + std::string(name) + " has no bytes in the file");
                }
                // Converts an address to a file offset: value 0x4010 in a section with address
                // 0x4000 and file offset 0x3000 lies at 0x3010.
                return static_cast<std::size_t>(symbol->st_value - home.sh_addr + home.sh_offset);
            }
        }
    }
    return fail("symbol " + std::string(name) + " not found");
}

Result<std::size_t> find_bundle_kind_marker(std::span<const unsigned char> image) {
    auto by_symbol = find_symbol_offset(image, bundle_kind_marker_symbol);
    if (by_symbol) {
        // A symbol that points at other text is an error and does not lead to the scan, which
        // could pick an unrelated copy.
        if (!is_marker_at(image, *by_symbol)) return fail("the marker symbol holds no marker text");
        return *by_symbol;
    }
    // A stripped file has no symbol table: then the marker text must be unambiguous.
    std::optional<std::size_t> found;
    std::string_view prefix = bundle_kind_marker_prefix;
    // The strict bound leaves room for the NUL after the 27 characters.
    for (std::size_t at = 0; at + bundle_kind_marker_length < image.size(); ++at) {
        if (image[at] != static_cast<unsigned char>(prefix[0])) continue;
        // Only the start of a string counts, not the tail of a longer one.
        if (at > 0 && image[at - 1] != '\0') continue;
        if (!is_marker_at(image, at)) continue;
        if (found)
            return fail("the marker text occurs more than once and the file has no marker symbol");
        // The scan continues after a hit, because only a full pass shows that there is no second
        // one.
        found = at;
    }
    if (!found) return fail("no bundle-kind marker in the file");
    return *found;
}

Status rewrite_bundle_kind_marker(std::vector<unsigned char>& image, std::string_view text) {
    if (text.size() != bundle_kind_marker_length) {
        return fail("the marker text must be " + std::to_string(bundle_kind_marker_length) +
                    " bytes");
    }
    // The search runs after the length check and before the copy, so a failure leaves the image as
    // it was.
    auto offset = find_bundle_kind_marker(image);
    if (!offset) return fail(offset.error());
    std::memcpy(image.data() + *offset, text.data(), text.size());
    return {};
}

Result<std::size_t> relocate_path_prefix(std::vector<unsigned char>& image, std::string_view from,
                                         std::string_view to) {
    if (from.empty() || from.size() != to.size()) {
        return fail("the replacement must be as long as the prefix it replaces");
    }
    std::size_t count = 0;
    // The strict bound keeps the byte after the prefix, read below, inside the image.
    for (std::size_t at = 0; at + from.size() < image.size(); ++at) {
        if (at > 0 && image[at - 1] != '\0') continue;
        if (std::memcmp(image.data() + at, from.data(), from.size()) != 0) continue;
        unsigned char after = image[at + from.size()];
        // The prefix must end at a path component: replacing "/usr/lib" changes "/usr/lib/x" but
        // leaves "/usr/lib64" alone.
        if (after != '\0' && after != '/') continue;
        std::memcpy(image.data() + at, to.data(), to.size());
        ++count;
        // Moves to the byte after the prefix, and the loop's own step then passes it. With an
        // 8-byte prefix at 100 the scan resumes at 109, so a string starting right after a NUL at
        // 108 is still examined.
        at += from.size();
    }
    return count;
}

Result<std::vector<unsigned char>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open " + path + ": " + std::strerror(errno));
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (in.bad()) return fail("cannot read " + path);
    return bytes;
}

Status write_file_in_place(const std::string& path, const std::vector<unsigned char>& image) {
    // The mode is read first, because the rename puts a new file in place of the old one.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return fail("cannot stat " + path + ": " + std::strerror(errno));
    // A sibling is on the same file system, which rename needs; readers of the path see either the
    // old file or the new one.
    const std::string temporary = path + ".patching";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        if (!out) return fail("cannot write " + temporary);
    }
    // The mode is set before the rename, so the file does not appear under its final name with
    // default permissions. The mask drops the file-type bits.
    if (chmod(temporary.c_str(), info.st_mode & 07777) != 0 ||
        std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return fail("cannot replace " + path + ": " + std::strerror(errno));
    }
    return {};
}

}  // namespace orm::packaging
