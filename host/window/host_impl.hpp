// SPDX-License-Identifier: Apache-2.0
#pragma once
// The window host's own state: the windows by label and the web views they hold. Only the
// window area's files see it. Main thread only.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/events/core/host_events.hpp"
#include "host/webview/webview_host.hpp"
#include "host/window/host.hpp"
#include "host/window/window.hpp"

namespace orm::host {

class Host::Impl final : public WebviewDelegate {
  public:
    Impl(HostDelegate& delegate, events::HostEventRelay* events);
    ~Impl() override;

    HostDelegate& delegate() const { return delegate_; }
    WebviewHost& webviews() { return webviews_; }
    const WebviewHost& webviews() const { return webviews_; }
    Lease::Guard guard() const { return lease_.guard(); }

    Window* find_window(std::string_view label) const;
    std::vector<std::string> window_labels() const;
    bool no_windows() const { return windows_.empty(); }
    // Takes a window whose GTK window is being destroyed out of the table.
    std::unique_ptr<Window> take_window(std::string_view label);

    Status create_window(const WindowConfig& config, const RgbaImage& icon,
                         WebviewAttributes webview);

    // A window event travels to the pages' listeners first, then to the delegate.
    void raise_window_event(const WindowEvent& event, bool& prevent_close) {
        if (events_ && events_->window_event(event)) prevent_close = true;
        delegate_.window_event(event, prevent_close);
    }
    void emit_window_event(const std::string& label, WindowEventKind kind) {
        bool ignored = false;
        raise_window_event(WindowEvent{label, std::move(kind)}, ignored);
    }

    // WebviewDelegate
    void webview_created(std::string_view webview_label) override;
    void webview_destroyed(std::string_view window_label, std::string_view webview_label) override;
    bool allow_navigation(std::string_view webview_label, std::string_view url) override;
    void page_load(std::string_view webview_label, std::string_view url,
                   PageLoadEvent event) override;
    void window_event(std::string_view window_label, WindowEventKind kind) override;
    void download_finished(std::string_view webview_label, const DownloadReport& report) override;

  private:
    void connect_window_signals(Window& window);
    void connect_drag_signals(WebView& webview);

    HostDelegate& delegate_;
    events::HostEventRelay* events_;
    // Before the web views: a window's GTK window goes after the handlers on its web views.
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    WebviewHost webviews_;
    gulong theme_handler_ = 0;
    // Ends first with the host; answers that outlive it must not touch it.
    Lease lease_;
};

}  // namespace orm::host
