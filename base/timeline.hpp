// SPDX-License-Identifier: Apache-2.0
#pragma once
// Named points of the start-up, for the benchmark build: without a recorder installed a mark is
// one atomic load and nothing else, so the product pays nothing and prints nothing.

namespace orm::timeline {

// Called on the thread that reached the point; `point` is a string literal.
using Recorder = void (*)(const char* point) noexcept;

void set_recorder(Recorder recorder) noexcept;
void mark(const char* point) noexcept;

}  // namespace orm::timeline
