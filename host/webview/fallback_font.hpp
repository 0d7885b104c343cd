// SPDX-License-Identifier: Apache-2.0
#pragma once
// Our own pages carry a font of their own on a machine where the font system finds none, so
// their text still shows.

#include <span>

namespace orm::host {

// The embedded font's bytes (TrueType); empty in builds without one.
std::span<const unsigned char> fallback_font_data();

// Once a process, before the first page of our own: hands the notice pages the embedded font
// when no font family is available.
void provide_fallback_font();

}  // namespace orm::host
