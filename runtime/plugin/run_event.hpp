// SPDX-License-Identifier: Apache-2.0
#pragma once
// Happenings the application reports to its plugins and window-event listeners.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orm {

// Describes happenings as plain values: the alternative a variant holds says what happened, and
// its fields carry the details. Window happenings are paired with a label and wrapped in
// run_event::Window, so they reach Plugin::on_run_event through the same type as Ready,
// ExitRequested and Exit. The hook replies with a RunEventAnswer.
struct PhysicalSize {
    int width = 0;
    int height = 0;
};
struct PhysicalPosition {
    int x = 0;
    int y = 0;
};

namespace window_event {
struct Resized {
    PhysicalSize size;
};
struct Moved {
    PhysicalPosition position;
};
struct CloseRequested {};
struct Destroyed {};
struct Focused {
    bool focused = false;
};
struct ScaleFactorChanged {
    double scale_factor = 1;
    PhysicalSize size;
};
struct ThemeChanged {
    bool dark = false;
};
struct DragEnter {
    std::vector<std::string> paths;
    PhysicalPosition position;
};
// No paths here: a listener that needs them while dragging keeps those from DragEnter.
struct DragOver {
    PhysicalPosition position;
};
struct DragDrop {
    std::vector<std::string> paths;
    PhysicalPosition position;
};
struct DragLeave {};
}  // namespace window_event

using WindowEventKind =
    std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
                 window_event::Destroyed, window_event::Focused, window_event::ScaleFactorChanged,
                 window_event::ThemeChanged, window_event::DragEnter, window_event::DragOver,
                 window_event::DragDrop, window_event::DragLeave>;

struct WindowEvent {
    std::string label;
    // Left unset, this holds the first alternative, Resized with a size of 0 by 0.
    WindowEventKind kind;
};

namespace run_event {
struct Ready {};
struct ExitRequested {
    std::optional<int> code;
};
struct Exit {};
struct Window {
    WindowEvent event;
};
}  // namespace run_event

using RunEvent =
    std::variant<run_event::Ready, run_event::ExitRequested, run_event::Exit, run_event::Window>;

enum class RunEventAnswer { Continue, PreventExit };

}  // namespace orm
