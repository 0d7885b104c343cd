// SPDX-License-Identifier: Apache-2.0
// Packaging helper: records the bundle kind in an executable and relocates compiled-in paths of
// shared libraries, both as same-length edits in place.
//
//   ormentaplan-bundle-patch marker <file> [<27-byte text>]   (prints the marker without a text)
//   ormentaplan-bundle-patch relocate <file> <prefix> <replacement>

#include <cstdio>
#include <string>
#include <string_view>

#include "bundle/packaging/elf_patch.hpp"

namespace {

int usage() {
    std::fputs(
        "usage: ormentaplan-bundle-patch marker <file> [<text>]\n"
        "       ormentaplan-bundle-patch relocate <file> <prefix> <replacement>\n",
        stderr);
    return 2;
}

int fail(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "ormentaplan-bundle-patch: %s: %s\n", file.c_str(), message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    namespace packaging = orm::packaging;
    if (argc < 3) return usage();
    const std::string_view command = argv[1];
    const std::string file = argv[2];
    auto image = packaging::read_file(file);
    if (!image) return fail(file, image.error());

    if (command == "marker" && argc == 3) {
        auto offset = packaging::find_bundle_kind_marker(*image);
        if (!offset) return fail(file, offset.error());
        std::fwrite(image->data() + *offset, 1, packaging::bundle_kind_marker_length, stdout);
        std::fputc('\n', stdout);
        return 0;
    }
    if (command == "marker" && argc == 4) {
        auto done = packaging::rewrite_bundle_kind_marker(*image, argv[3]);
        if (!done) return fail(file, done.error());
    } else if (command == "relocate" && argc == 5) {
        auto count = packaging::relocate_path_prefix(*image, argv[3], argv[4]);
        if (!count) return fail(file, count.error());
        if (*count == 0) return fail(file, std::string("no string starts with ") + argv[3]);
    } else {
        return usage();
    }
    auto written = packaging::write_file_in_place(file, *image);
    if (!written) return fail(file, written.error());
    return 0;
}
