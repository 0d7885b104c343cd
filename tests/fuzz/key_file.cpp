// SPDX-License-Identifier: Apache-2.0
// A key file (desktop entry, mimeapps.list): read, write, read again must give the same file,
// with every key and value, and writing it again the same text; read keeping comments, the
// text written is the text read.

#include "base/key_file.hpp"

#include "tests/fuzz/fuzz_support.hpp"

using namespace orm;

namespace {

void round_trip(std::string_view text, KeyFile::Comments comments) {
    auto first = KeyFile::parse(text, comments);
    if (!first) return;
    const std::string written = first->to_string();
    // Read keeping comments, an unchanged file is written back byte for byte.
    if (comments == KeyFile::Comments::Keep)
        fuzz::require(written == text, "an unchanged file was written differently");
    auto second = KeyFile::parse(written, comments);
    fuzz::require(second.has_value(), "a written key file does not read back");
    fuzz::require(second->preamble() == first->preamble(), "keys before the sections changed");
    fuzz::require(second->sections() == first->sections(), "sections or entries changed");
    fuzz::require(*second == *first, "the key file changed");
    fuzz::require(second->to_string() == written, "writing again gives another text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    round_trip(text, KeyFile::Comments::Drop);
    round_trip(text, KeyFile::Comments::Keep);
    return 0;
}
