// SPDX-License-Identifier: Apache-2.0
#include "bench/timeline/recorder.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace bench_timeline {

namespace {

int output = -2;        // not opened yet; -1 when there is nowhere to write
int instructions = -1;  // this thread's user-space instruction counter, when the kernel lends one
bool load_started = false, committed = false, drawn = false, finished = false;
bool process_seen = false;

bool enabled() {
    if (output == -2) {
        const char* path = std::getenv("ORMENTAPLAN_BENCH_TIMELINE");
        output = path && *path ? ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
        // A live hardware counter slowed this start-up by a fifth in a virtual machine: only
        // on request, in runs whose wall-clock figures are not compared.
        const char* counting = std::getenv("ORMENTAPLAN_BENCH_INSTRUCTIONS");
        if (output >= 0 && counting && std::strcmp(counting, "1") == 0) {
            perf_event_attr attr{};
            attr.size = sizeof attr;
            attr.type = PERF_TYPE_HARDWARE;
            attr.config = PERF_COUNT_HW_INSTRUCTIONS;
            attr.exclude_kernel = 1;
            attr.exclude_hv = 1;
            instructions = static_cast<int>(
                syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
        }
    }
    return output >= 0;
}

long long micros(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Wall clock, then the main thread's CPU time and instructions: the last two stay readable on a
// busy machine, where the wall clock mostly measures the other programs.
void write_point(const char* point) {
    const long long wall = micros(CLOCK_REALTIME);
    const long long cpu = micros(CLOCK_THREAD_CPUTIME_ID);
    long long count = -1;
    if (instructions >= 0 && ::read(instructions, &count, sizeof count) != sizeof count) count = -1;
    char line[160];
    const int n =
        std::snprintf(line, sizeof line, "%s\t%lld\t%lld\t%lld\n", point, wall, cpu, count);
    if (n > 0 && ::write(output, line, static_cast<size_t>(n)) < 0) output = -1;
}

gboolean on_view_draw(GtkWidget* view, cairo_t*, gpointer) {
    if (!drawn) write_point("first-draw");
    drawn = true;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_view_draw), nullptr);
    return FALSE;
}

gboolean on_load_changed(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count < 2) return TRUE;
    switch (static_cast<WebKitLoadEvent>(g_value_get_enum(&values[1]))) {
        case WEBKIT_LOAD_STARTED:
            if (!load_started) write_point("load-started");
            load_started = true;
            break;
        case WEBKIT_LOAD_COMMITTED:
            if (!committed) {
                write_point("committed");
                // GTK emits "draw" (and runs its hooks) only for widgets with a handler.
                g_signal_connect_after(g_value_get_object(&values[0]), "draw",
                                       G_CALLBACK(on_view_draw), nullptr);
            }
            committed = true;
            break;
        case WEBKIT_LOAD_FINISHED:
            if (!finished) write_point("finished");
            finished = true;
            break;
        case WEBKIT_LOAD_REDIRECTED:
            break;
    }
    return !finished;
}

gboolean on_web_process(GSignalInvocationHint*, guint, const GValue*, gpointer) {
    if (!process_seen) write_point("web-process");
    process_seen = true;
    return FALSE;
}

int stalls = -1;
long long last_tick = 0;

gboolean on_tick(gpointer) {
    const long long now = micros(CLOCK_REALTIME);
    if (last_tick && now - last_tick >= 25000) {
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%lld\t%lld\n", last_tick, now - last_tick);
        if (n > 0 && ::write(stalls, line, static_cast<size_t>(n)) < 0) return G_SOURCE_REMOVE;
    }
    last_tick = now;
    return G_SOURCE_CONTINUE;
}

void watch_stalls() {
    const char* path = std::getenv("ORMENTAPLAN_BENCH_STALLS");
    if (!path || !*path) return;
    stalls = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (stalls >= 0) g_timeout_add(5, on_tick, nullptr);
}

void hook(GType type, const char* signal, GSignalEmissionHook callback) {
    g_type_class_ref(type);  // kept for the run, so the hook stays
    const guint id = g_signal_lookup(signal, type);
    if (id) g_signal_add_emission_hook(id, 0, callback, nullptr, nullptr);
}

}  // namespace

void record(const char* point) noexcept {
    const bool timeline = enabled();
    if (timeline) write_point(point);
    if (std::strcmp(point, "webview") != 0) return;
    // By now the engine's classes exist: hooking them costs next to nothing and moves no work.
    if (timeline) {
        hook(WEBKIT_TYPE_WEB_VIEW, "load-changed", on_load_changed);
        hook(WEBKIT_TYPE_WEB_CONTEXT, "initialize-web-extensions", on_web_process);
    }
    // Stalls are asked for on their own, with or without the timeline.
    watch_stalls();
}

}  // namespace bench_timeline
