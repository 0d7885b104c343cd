// SPDX-License-Identifier: Apache-2.0
#pragma once
// The start-up timeline of a benchmark program: named points with their wall-clock time, written
// to the file named by ORMENTAPLAN_BENCH_TIMELINE as "point<TAB>microseconds since the epoch<TAB>
// the recording thread's CPU microseconds<TAB>its user-space instructions since the first point"
// (-1 unless ORMENTAPLAN_BENCH_INSTRUCTIONS is 1: the counter itself slows the start-up down).
// Every point is recorded on the main thread.
// The bare window and the program's benchmark build record through this one file, so every point
// means the same in both.

namespace bench_timeline {

// Records `point` when the variable is set. At "webview" it also starts watching the engine:
// "web-process" (a web process is about to start), "load-started", "committed" and "finished"
// of the first load, and "first-draw", the first time a web view is drawn after that commit.
// With ORMENTAPLAN_BENCH_STALLS naming a file, it also ticks the main loop every 5 ms from then
// on and writes each stall, a gap of 25 ms or more between ticks, as "start<TAB>length" in
// microseconds (start since the epoch).
void record(const char* point) noexcept;

}  // namespace bench_timeline
