// SPDX-License-Identifier: Apache-2.0
#pragma once
// Looks at and pokes the program's window the way a window manager would.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orm::test {

struct X11Geometry {
    int x = 0, y = 0;  // of the client area, in root coordinates
    int width = 0, height = 0;
};

struct X11SizeHints {
    int min_width = 0, min_height = 0;
    bool has_min = false;
};

class X11Client {
  public:
    X11Client();  // connects to $DISPLAY
    ~X11Client();
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;

    // A mapped top-level window with this title of the process or of one it started, such as a
    // program run under bwrap (any process for pid -1).
    std::optional<unsigned long> find_window(const std::string& title, int pid,
                                             std::chrono::milliseconds timeout);
    // Mapped top-level windows of the process that carry a title.
    int count_windows(int pid);
    X11Geometry geometry(unsigned long window);
    X11SizeHints size_hints(unsigned long window);
    std::string title(unsigned long window);
    // Width and height of the first icon in _NET_WM_ICON.
    std::optional<std::pair<unsigned long, unsigned long>> icon_size(unsigned long window);
    // The window manager's close request: WM_PROTOCOLS / WM_DELETE_WINDOW.
    void request_close(unsigned long window);
    void resize(unsigned long window, int width, int height);
    // Puts the window above its siblings, so nothing of another test covers it.
    void raise(unsigned long window);
    // The colour on screen at (x, y) of the window's client area, as 0xRRGGBB.
    std::optional<std::uint32_t> pixel(unsigned long window, int x, int y);
    // How many pixels of the client area's rectangle have a colour (0xRRGGBB) that `match` takes.
    int count_pixels(unsigned long window, int x, int y, int width, int height,
                     const std::function<bool(std::uint32_t)>& match);

  private:
    void* display_ = nullptr;
};

}  // namespace orm::test
