// SPDX-License-Identifier: Apache-2.0
// The URL parser: any text, alone and against a base. What it writes reads back as the same URL.

#include "base/url/url.hpp"

#include "tests/fuzz/fuzz_support.hpp"

using namespace orm;

namespace {

void stable(const Result<Url>& url) {
    if (!url) return;
    auto again = Url::parse(url->href());
    fuzz::require(again.has_value(), "a written URL does not read back");
    fuzz::require(again->href() == url->href(), "a written URL reads back differently");
    fuzz::require(again->origin() == url->origin(), "the origin changed");
    fuzz::require(again->pathname() == url->pathname() && again->search() == url->search() &&
                      again->hash() == url->hash() && again->host() == url->host(),
                  "a component changed");
    (void)url->username();
    (void)url->password();
    (void)url->port_number();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    stable(Url::parse(text));
    static const Url special = Url::parse("https://user:pass@example.org:8080/a/b?q#f").value();
    static const Url opaque = Url::parse("sc:opaque/path?q").value();
    static const Url file = Url::parse("file:///C:/dir/file").value();
    stable(Url::parse(text, &special));
    stable(Url::parse(text, &opaque));
    stable(Url::parse(text, &file));
    return 0;
}
