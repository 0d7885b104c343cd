// SPDX-License-Identifier: Apache-2.0
// Linked into the program's benchmark build only: its start-up marks go to the timeline.
#include "base/timeline.hpp"
#include "bench/timeline/recorder.hpp"

namespace {

[[maybe_unused]] const bool installed = [] {
    orm::timeline::set_recorder(&bench_timeline::record);
    return true;
}();

}  // namespace
