// SPDX-License-Identifier: Apache-2.0
#include "tests/support/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/support/process.hpp"

namespace orm::test {

namespace {

// Finds, measures and steers windows over one Xlib connection, which the class holds as a void
// pointer that dpy casts back. Titles, process ids and icons are read through property, and window
// searches filter the list from top_levels. X errors are swallowed by a process-wide handler, so
// failures show only in return values. Xlib buffers requests: methods that change a window flush
// them, and those reading geometry or pixels sync first.
Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// Copies a window property into a vector and frees Xlib's buffer, with the item width and count
// returned through format and items. A missing property or a failed request gives nullopt. The
// length limit is in 32-bit units, so at most 4 MiB is read.
std::optional<std::vector<unsigned char>> property(Display* display, Window window,
                                                   const char* name, Atom type, int& format,
                                                   unsigned long& items) {
    Atom actual_type;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, atom, 0, 1 << 20, False, type, &actual_type, &format,
                           &items, &remaining, &data) != Success ||
        !data) {
        return std::nullopt;
    }
    // Xlib hands out 32-bit items as C longs, so where long has 8 bytes, two items take 16 bytes
    // rather than 8.
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    std::vector<unsigned char> out(data, data + items * unit);
    XFree(data);
    return out;
}

}  // namespace

X11Client::X11Client() {
    // Windows come and go while we look at them; a vanished window is not a test failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = XOpenDisplay(nullptr);
    if (!display_) throw std::runtime_error("cannot open X display");
}

X11Client::~X11Client() {
    XCloseDisplay(dpy(display_));
}

// Prefers the UTF-8 name and falls back to the older WM_NAME; a window with neither gives an empty
// string.
std::string X11Client::title(unsigned long window) {
    int format = 0;
    unsigned long items = 0;
    auto utf8 = property(dpy(display_), window, "_NET_WM_NAME",
                         XInternAtom(dpy(display_), "UTF8_STRING", False), format, items);
    if (utf8) return std::string(utf8->begin(), utf8->end());
    auto plain = property(dpy(display_), window, "WM_NAME", XA_STRING, format, items);
    return plain ? std::string(plain->begin(), plain->end()) : std::string();
}

namespace {

struct TopLevel {
    Window window;
    long pid;
    XWindowAttributes attributes;
};

// The mapped top-level windows that name their process.
std::vector<TopLevel> top_levels(Display* display) {
    std::vector<TopLevel> out;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
        return out;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // A window can vanish after the tree was read; the call then returns 0 and the window is
        // skipped.
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        int format = 0;
        unsigned long items = 0;
        auto owner = property(display, children[i], "_NET_WM_PID", XA_CARDINAL, format, items);
        // Exactly one item is required, which also ensures the vector holds the full long copied
        // below.
        if (!owner || items != 1) continue;
        long owner_pid = 0;
        std::memcpy(&owner_pid, owner->data(), sizeof owner_pid);
        out.push_back({children[i], owner_pid, attributes});
    }
    if (children) XFree(children);
    return out;
}

}  // namespace

std::optional<unsigned long> X11Client::find_window(const std::string& wanted, int pid,
                                                    std::chrono::milliseconds timeout) {
    std::optional<unsigned long> found;
    wait_until(
        [&] {
            // The window list is read afresh on each attempt, so a window opened during the wait
            // is found too.
            for (const auto& top : top_levels(dpy(display_))) {
                if ((pid < 0 || descends_from(static_cast<int>(top.pid), pid)) &&
                    title(top.window) == wanted) {
                    found = top.window;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

// Matches the process id exactly, unlike find_window, which also accepts windows of descendant
// processes.
int X11Client::count_windows(int pid) {
    int found = 0;
    for (const auto& top : top_levels(dpy(display_))) {
        // The engine's own helper windows are 10 x 10 and unnamed by us; count real ones.
        if (top.pid == pid && top.attributes.width > 10 && !title(top.window).empty()) ++found;
    }
    return found;
}

X11Geometry X11Client::geometry(unsigned long window) {
    Display* display = dpy(display_);
    XSync(display, False);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    Window child;
    // Translating the window's own origin gives its place on the root; the x and y in its
    // attributes are relative to its parent.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

X11SizeHints X11Client::size_hints(unsigned long window) {
    XSizeHints hints{};
    long supplied = 0;
    X11SizeHints out;
    // Hints can exist without a minimum size, so the flag decides whether the two fields mean
    // anything.
    if (XGetWMNormalHints(dpy(display_), window, &hints, &supplied) && (hints.flags & PMinSize)) {
        out.has_min = true;
        out.min_width = hints.min_width;
        out.min_height = hints.min_height;
    }
    return out;
}

std::optional<std::pair<unsigned long, unsigned long>> X11Client::icon_size(unsigned long window) {
    int format = 0;
    unsigned long items = 0;
    auto data = property(dpy(display_), window, "_NET_WM_ICON", XA_CARDINAL, format, items);
    // Icon data starts with width and height, followed by the pixels: a lone 48 x 48 icon has 2 +
    // 2304 = 2306 items. Fewer than two items leave no size to read.
    if (!data || items < 2) return std::nullopt;
    long values[2];
    std::memcpy(values, data->data(), sizeof values);
    return std::make_pair(static_cast<unsigned long>(values[0]),
                          static_cast<unsigned long>(values[1]));
}

void X11Client::request_close(unsigned long window) {
    Display* display = dpy(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is how a close request reaches the program.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

void X11Client::resize(unsigned long window, int width, int height) {
    XResizeWindow(dpy(display_), window, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    XFlush(dpy(display_));
}

void X11Client::raise(unsigned long window) {
    XRaiseWindow(dpy(display_), window);
    XFlush(dpy(display_));
}

namespace {

// Each mask's highest 8 bits, whatever the visual's depth.
std::uint32_t rgb_of(XImage* image, unsigned long value) {
    // Shifts the channel down to bit 0, then scales it to 8 bits. With mask 0xF800, shift is 11
    // and width 5, so a full channel of 31 becomes 31 << 3 = 248, not 255. A 10-bit channel drops
    // its two lowest bits: 1023 >> 2 = 255. Colour checks on shallow visuals need to allow for
    // that gap.
    auto channel = [value](unsigned long mask) -> std::uint32_t {
        // An empty mask has no set bit, so the search for the lowest one below would never end.
        if (mask == 0) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        unsigned long bits = mask >> shift;
        std::uint32_t v = static_cast<std::uint32_t>((value & mask) >> shift);
        int width = 0;
        while (bits) {
            ++width;
            bits >>= 1;
        }
        return width >= 8 ? v >> (width - 8) : v << (8 - width);
    };
    return channel(image->red_mask) << 16 | channel(image->green_mask) << 8 |
           channel(image->blue_mask);
}

}  // namespace

std::optional<std::uint32_t> X11Client::pixel(unsigned long window, int x, int y) {
    Display* display = dpy(display_);
    // Waits until the server has handled earlier requests, such as a raise, before the image is
    // taken.
    XSync(display, False);
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    // XGetImage fails when the point lies outside the window or the window is not viewable; the
    // caller gets nullopt instead of a colour.
    if (!image) return std::nullopt;
    const std::uint32_t rgb = rgb_of(image, XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return rgb;
}

int X11Client::count_pixels(unsigned long window, int x, int y, int width, int height,
                            const std::function<bool(std::uint32_t)>& match) {
    Display* display = dpy(display_);
    XSync(display, False);
    // One image covers the whole rectangle, so the pixels come from a single request instead of
    // one round trip each.
    XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // -1 keeps a failed capture apart from 0, which means that no pixel matched.
    if (!image) return -1;
    int count = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column)
            count += match(rgb_of(image, XGetPixel(image, column, row))) ? 1 : 0;
    }
    XDestroyImage(image);
    return count;
}

}  // namespace orm::test
