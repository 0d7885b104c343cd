// SPDX-License-Identifier: Apache-2.0
#pragma once
// Scripts for pages: the event system's way to a web view's top frame.

#include <string>
#include <string_view>

#include "host/events/core/event_system.hpp"
#include "host/webview/webview_host.hpp"

namespace orm::host {

class PageScriptDelivery final : public events::PageScriptSink {
  public:
    explicit PageScriptDelivery(WebviewHost& host) : host_(host) {}
    Status evaluate(std::string_view webview_label, std::string script) override;

  private:
    WebviewHost& host_;
};

}  // namespace orm::host
