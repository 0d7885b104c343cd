// SPDX-License-Identifier: Apache-2.0
#include "features/notification/notification_plugin.hpp"

#include "features/notification/core/notification_commands.hpp"
#include "features/notification/core/notification_script.hpp"
#include "features/notification/notification_delivery.hpp"
#include "host/commands/command_plugin.hpp"
#include "runtime/plugin/app_handle.hpp"

namespace orm::features {

namespace {

// Connects three page commands and the page script to the notification code. The constructor
// registers the handlers, setup then fills in the names and the remote-check flag they and the
// script depend on, and notify requests are handed on for background delivery. Setup therefore has
// to run before page_scripts is asked and before a command arrives.
class NotificationPlugin final : public host::CommandPlugin {
  public:
    NotificationPlugin()
        : CommandPlugin("notification", {}),
          settings_(std::make_shared<notification::NotifySettings>()) {
        // The handler captures this shared pointer by value and not `this`, so it keeps the
        // settings alive by itself and still sees what setup writes later.
        auto settings = settings_;
        add("notify", host::RunOn::Worker, [settings](Invocation& call) {
            auto options = call.arg<notification::NotificationData>("options");
            if (!options) return call.reject(options.error());
            call.resolve(notification::notify(
                *options, *settings, [](notification::NotifyArguments arguments) {
                    notification::send_notification(std::move(arguments));
                }));
        });
        add("request_permission", host::RunOn::Worker,
            [](Invocation& call) { call.resolve(notification::request_permission()); });
        add("is_permission_granted", host::RunOn::Worker,
            [](Invocation& call) { call.resolve(notification::is_permission_granted()); });
    }

    Status setup(AppHandle& app, const json::Value&) override {
        settings_->executable_name = notification::executable_file_name();
        settings_->product_name = app.context().config.identity.product_name;
        const auto& permissions = app.context().permissions;
        // Without a permission set this is false, and remote pages then skip the start check.
        remote_start_check_ =
            permissions && permissions->grants_remote(notification::start_check_command);
        return {};
    }

    std::vector<std::string> page_scripts() const override {
        return {notification::notification_page_script(remote_start_check_)};
    }

  private:
    // Written once at set-up, before any page can invoke; read by workers afterwards.
    std::shared_ptr<notification::NotifySettings> settings_;
    bool remote_start_check_ = false;
};

}  // namespace

std::shared_ptr<Plugin> make_notification_plugin() {
    return std::make_shared<NotificationPlugin>();
}

}  // namespace orm::features
