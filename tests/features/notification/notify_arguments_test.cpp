// SPDX-License-Identifier: Apache-2.0
#include "features/notification/core/notify_arguments.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "features/notification/core/notification_commands.hpp"

namespace orm::notification {
namespace {

// Checks how decoded notification options and two settings, the program name and the product name,
// become the arguments of a Notify call. Options are written as JSON and decoded by the helper
// below, so absent, null and empty values take the same path as real input. Most cases call
// make_notify_arguments directly; the command tests go through notify() with a sender that merely
// stores what it is given. No bus is involved.
constexpr const char* exe = "ormentaplan-desktop";

NotificationData options(std::string_view text) {
    auto doc = json::Document::parse(text);
    EXPECT_TRUE(doc) << text;
    auto data = json::decode<NotificationData>(doc->root());
    // The error is read only if decoding failed, because a successful result has none to give.
    EXPECT_TRUE(data) << text << ": " << (data ? "" : data.error());
    return data ? *data : NotificationData{};
}

// Compares the whole structure, so an extra hint or action would fail as well.
TEST(NotifyArguments, OnlyTitleAndBodyGiveTheBaseCall) {
    NotifyArguments expected;
    expected.app_name = exe;
    expected.replaces_id = 0;
    expected.app_icon = exe;
    expected.summary = "Hi";
    expected.body = "B";
    expected.expire_timeout = -1;
    EXPECT_EQ(make_notify_arguments(options(R"({"title": "Hi", "body": "B"})"), exe, "Ormentaplan"),
              expected);
}

// Absent and null options fall back to the product name or the program name, while an empty string
// is a value and is kept. With a product called P, {} gives the summary P, but a title of "" gives
// an empty summary.
TEST(NotifyArguments, FallsBackOnlyForAbsentValues) {
    struct Case {
        const char* options;
        const char* product_name;
        const char* summary;
        const char* body;
        const char* icon;
    };
    const Case cases[] = {
        {R"({})", "Ormentaplan", "Ormentaplan", "", exe},
        {R"({})", "", "", "", exe},
        {R"({"title": null, "body": null, "icon": null})", "Ormentaplan", "Ormentaplan", "", exe},
        {R"({"title": ""})", "Ormentaplan", "", "", exe},
        {R"({"icon": ""})", "Ormentaplan", "Ormentaplan", "", ""},
        // The summary key is not the notification's summary.
        {R"({"summary": "S", "largeBody": "L"})", "Ormentaplan", "Ormentaplan", "", exe},
        {R"({"body": ""})", "Ormentaplan", "Ormentaplan", "", exe},
        // Icons are passed on unchanged, whatever they name.
        {R"({"icon": "dialog-information"})", "P", "P", "", "dialog-information"},
        {R"({"icon": "/usr/share/icons/a b.png"})", "P", "P", "", "/usr/share/icons/a b.png"},
        {R"({"icon": "file:///tmp/x.png"})", "P", "P", "", "file:///tmp/x.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " product=" + c.product_name);
        const NotifyArguments args = make_notify_arguments(options(c.options), exe, c.product_name);
        EXPECT_EQ(args.app_name, exe);
        EXPECT_EQ(args.summary, c.summary);
        EXPECT_EQ(args.body, c.body);
        EXPECT_EQ(args.app_icon, c.icon);
        EXPECT_TRUE(args.actions.empty());
        EXPECT_TRUE(args.hints.empty());
        EXPECT_EQ(args.replaces_id, 0u);
        EXPECT_EQ(args.expire_timeout, -1);
    }
}

TEST(NotifyArguments, SoundBecomesTheOnlyHint) {
    using Hints = std::map<std::string, std::string>;
    EXPECT_EQ(make_notify_arguments(options(R"({"sound": "message-new-instant"})"), exe, "P").hints,
              (Hints{{"sound-name", "message-new-instant"}}));
    EXPECT_EQ(make_notify_arguments(options(R"({"sound": ""})"), exe, "P").hints,
              (Hints{{"sound-name", ""}}));
    // A null sound counts as absent, and silent adds no hint of its own.
    EXPECT_EQ(make_notify_arguments(options(R"({"sound": null, "silent": true})"), exe, "P").hints,
              Hints{});
}

TEST(NotifyArguments, ExecutableFileNameIsTheRunningProgram) {
    // Tied to the name of the test binary, so renaming that target means changing this line too.
    EXPECT_EQ(executable_file_name(), "notification_core_test");
}

TEST(NotificationCommands, NotifyHandsOverTheArgumentsAndAnswersNull) {
    std::vector<NotifyArguments> sent;
    // Stores the arguments in the calling thread, so sent can be read as soon as notify() returns.
    const NotificationSender sender = [&](NotifyArguments args) {
        sent.push_back(std::move(args));
    };
    const NotifySettings settings{exe, "Ormentaplan"};

    EXPECT_EQ(notify(options(R"({"body": "B", "sound": "bell"})"), settings, sender),
              json::Value(nullptr));
    ASSERT_EQ(sent.size(), 1u);
    // The command is compared with the direct conversion, so the mapping rules stay covered by the
    // tests above.
    EXPECT_EQ(sent[0], make_notify_arguments(options(R"({"body": "B", "sound": "bell"})"), exe,
                                             "Ormentaplan"));
    EXPECT_EQ(sent[0].summary, "Ormentaplan");

    // A schedule is only checked: the notification still goes out now.
    const auto scheduled =
        options(R"({"title": "Later", "schedule": {"at": {"date": "2099-01-01T00:00:00Z"}}})");
    EXPECT_EQ(notify(scheduled, settings, sender), json::Value(nullptr));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].summary, "Later");
}

// Both commands take no input, so the answers cannot depend on a user's choice or a stored state.
TEST(NotificationCommands, PermissionAnswersAreAlwaysGranted) {
    EXPECT_EQ(request_permission(), json::Value("granted"));
    EXPECT_EQ(is_permission_granted(), json::Value(true));
}

}  // namespace
}  // namespace orm::notification
