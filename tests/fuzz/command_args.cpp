// SPDX-License-Identifier: Apache-2.0
// Binding the rich arguments of commands from one JSON invoke body: notification options, event
// targets and names, and the updater's check and download arguments.

#include "runtime/plugin/command_args.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/url/url.hpp"
#include "features/notification/core/notification_data.hpp"
#include "features/notification/core/notify_arguments.hpp"
#include "features/updater/core/release_download.hpp"
#include "features/updater/core/update_check.hpp"
#include "host/events/core/event_commands.hpp"
#include "runtime/plugin/invocation.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orm;
using commands::CommandArgs;

namespace {

// Options that do not bind are an ordinary outcome for random input and end the function. Once
// they do bind, the icon must be the given one or, if none was given, the fallback name passed in.
void bind_notification(const InvokeBody& body) {
    const CommandArgs args("notify", body);
    auto options = args.required<notification::NotificationData>("options");
    if (!options) return;
    const auto notify = notification::make_notify_arguments(*options, "ormentaplan", "Ormentaplan");
    fuzz::require(notify.app_icon == options->icon.value_or("ormentaplan"), "icon fallback lost");
}

void bind_events(const InvokeBody& body) {
    const CommandArgs args("listen", body);
    if (auto listen = events::ListenArgs::read(args)) {
        // What a listener registered with reads back the same.
        const json::Value written = listen->target.to_json();
        // A decode that fails counts as a loss just like a different target, since the JSON was
        // written by the target itself.
        auto again = json::decode<events::EventTarget>(written);
        fuzz::require(again && *again == listen->target, "event target does not read back");
    }
    (void)events::UnlistenArgs::read(CommandArgs("unlisten", body));
    if (auto emit = events::EmitArgs::read(CommandArgs("emit", body))) (void)emit->payload.value();
    (void)events::EmitToArgs::read(CommandArgs("emit_to", body));
}

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// Each optional argument has two layers: the outer result says whether binding worked, the inner
// optional whether the argument was there. Both are tested before `**` reaches the value.
void bind_updater(const InvokeBody& body) {
    const CommandArgs check("check", body);
    auto headers = check.optional<HeaderPairs>("headers");
    auto timeout = check.optional<std::uint64_t>("timeout");
    auto proxy = check.optional<std::string>("proxy");
    (void)check.optional<std::string>("target");
    (void)check.optional<bool>("allowDowngrades");
    if (headers && *headers) {
        if (auto applied = updater::apply_check_headers(**headers)) {
            // Whatever the input pairs were, each header in a successful result must have a valid
            // name and value; a bad pair has to make the whole call fail or be left out.
            for (const auto& header : *applied) {
                fuzz::require(
                    updater::is_header_name(header.name) && updater::is_header_value(header.value),
                    "a check header passed that is not one");
            }
        }
        (void)updater::apply_download_headers(**headers);
    }
    (void)timeout;
    if (proxy && *proxy) (void)Url::parse(**proxy);

    const CommandArgs download("download", body);
    (void)download.required<std::uint32_t>("rid");
    if (auto channel = download.required<std::string>("onEvent")) (void)parse_channel_id(*channel);
}

}  // namespace

// Every binder reads the same body, so one input can reach several commands. Text that is not a
// usable body is skipped, and 0 is returned in all cases; broken rules are reported through
// fuzz::require instead.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto body = InvokeBody::parse_json(fuzz::as_text(data, size));
    if (!body) return 0;
    bind_notification(*body);
    bind_events(*body);
    bind_updater(*body);
    return 0;
}
