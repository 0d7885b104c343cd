// SPDX-License-Identifier: Apache-2.0
#include "features/notification/notification_delivery.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "features/notification/core/notification_commands.hpp"

namespace orm::notification {
namespace {

using namespace std::chrono_literals;
using host::GErrorOut;
using host::GObjectPtr;
using host::GVariantPtr;

// A bus for this test process alone. It has no service directories, so nothing is ever
// started on demand and "no notification service" really means none.
class PrivateBus {
  public:
    // Writes a minimal configuration, starts the daemon from it and reads back the address it
    // prints. A problem on the way is stored in failure_ and not asserted, because a fatal
    // GoogleTest assertion cannot return from a constructor; the environment's SetUp turns the
    // text into a failure.
    PrivateBus() {
        dir_ = host::take_string(g_dir_make_tmp("notification-bus-XXXXXX", nullptr));
        const std::string config = dir_ + "/bus.conf";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the daemon is started to read it.
        std::ofstream(config)
            << "<busconfig><type>session</type><listen>unix:dir=" << dir_
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        const std::string config_arg = "--config-file=" + config;
        // With --nofork the daemon stays the direct child, so the kill and wait in the destructor
        // reach the bus itself. --print-address=1 sends the address to standard output, which is
        // the pipe read below.
        const char* argv[] = {"dbus-daemon", config_arg.c_str(),  "--nofork",
                              "--nopidfile", "--print-address=1", nullptr};
        GErrorOut error;
        daemon_ = GObjectPtr<GSubprocess>::adopt(
            g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, error.out()));
        if (!daemon_) {
            failure_ = "cannot start dbus-daemon: " + error.message();
            return;
        }
        auto lines = GObjectPtr<GDataInputStream>::adopt(
            g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get())));
        // Blocks until the daemon has printed a whole line, so no delay or retry is needed before
        // the first client connects.
        address_ = host::take_string(
            g_data_input_stream_read_line(lines.get(), nullptr, nullptr, error.out()));
        // A daemon that exits without printing gives end of stream, which sets no error, so the
        // text is checked and not the error.
        if (address_.empty()) failure_ = "dbus-daemon printed no address " + error.message();
    }

    // The daemon is killed and reaped before its folder is deleted, since its socket lives in
    // there. The error code overload keeps a failed removal from throwing out of a destructor.
    ~PrivateBus() {
        if (daemon_) {
            g_subprocess_force_exit(daemon_.get());
            g_subprocess_wait(daemon_.get(), nullptr, nullptr);
        }
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

    const std::string& address() const { return address_; }
    // Empty means the bus is running; address() is of use only then.
    const std::string& failure() const { return failure_; }
    std::string directory() const { return dir_; }

  private:
    std::string dir_;
    std::string address_;
    std::string failure_;
    GObjectPtr<GSubprocess> daemon_;
};

// Borrowed from the environment below: null until the bus has started and null again before it is
// destroyed.
PrivateBus* g_bus = nullptr;

// Started before any test (and so before any worker thread reads the environment), and made
// the session bus of this process.
class PrivateBusEnvironment : public testing::Environment {
  public:
    // The fatal assertion returns before the variable and g_bus are set. GoogleTest then runs no
    // tests, so none can reach the desktop's real bus.
    void SetUp() override {
        bus_ = std::make_unique<PrivateBus>();
        ASSERT_TRUE(bus_->failure().empty()) << bus_->failure();
        // The final 1 overwrites an address inherited from the user's session, which would
        // otherwise receive the test notifications.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
        g_bus = bus_.get();
    }
    void TearDown() override {
        g_bus = nullptr;
        bus_.reset();
    }

  private:
    std::unique_ptr<PrivateBus> bus_;
};

// The variable exists for its initializer, which registers the environment during static
// initialization, before the tests are run. GoogleTest takes ownership of the object and deletes
// it.
[[maybe_unused]] testing::Environment* const bus_environment =
    testing::AddGlobalTestEnvironment(new PrivateBusEnvironment);

// Opens a new connection instead of the process-wide shared one, so the caller gets a unique bus
// name of its own and may close it. A failure is recorded without stopping the test and gives an
// empty pointer, which the caller has to check.
GObjectPtr<GDBusConnection> connect(const std::string& address) {
    GErrorOut error;
    auto connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    EXPECT_TRUE(connection) << error.message();
    return connection;
}

// Asks the bus daemon itself, on the caller's connection. A call that brings no reply counts as no
// owner.
bool name_has_owner(GDBusConnection* connection, const std::string& name) {
    const GVariantPtr reply(g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    // g_variant_get writes a gboolean, which is an int, through this pointer; a C++ bool would be
    // too small for it.
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned != FALSE;
}

// The "in" arguments add up to (susssasa{sv}i) and the "out" argument to (u). GDBus checks calls
// against this before it runs the handler, so a call with other types is never recorded.
constexpr const char* notifications_xml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

// Owns the notification service's name and records each "Notify" call it gets. Calls are
// answered in the thread-default main context of the thread that made the server.
class FakeNotificationServer {
  public:
    // How a call is answered after it has been recorded. Hold leaves it open until answer_held(),
    // which lets a test look at the state while a delivery is still waiting.
    enum class Reply { Id, WrongType, Error, Hold };

    // Holds its own reference to the parameters and a copy of the sender's unique bus name, so
    // both outlive the callback that received them.
    struct Call {
        GVariantPtr parameters;
        std::string sender;
        GDBusMessageFlags flags;
    };

    FakeNotificationServer(const std::string& address, Reply reply) : reply_(reply) {
        connection_ = connect(address);
        // connect() has already recorded the failure; registration_ stays 0, which the destructor
        // checks.
        if (!connection_) return;
        GErrorOut error;
        node_ = NodeInfoPtr(g_dbus_node_info_new_for_xml(notifications_xml, error.out()));
        static const GDBusInterfaceVTable vtable = {
            &FakeNotificationServer::on_method_call, nullptr, nullptr, {}};
        // GDBus remembers the current thread-default main context here, so the fixture's context
        // must be pushed before a server is made. The handler gets a raw pointer to this object,
        // which therefore must not move and must unregister before it goes.
        registration_ = g_dbus_connection_register_object(
            connection_.get(), notifications_object_path, node_->interfaces[0], &vtable, this,
            nullptr, error.out());
        EXPECT_NE(registration_, 0u) << error.message();
        // The name is requested after the object is registered; the other way round, a client
        // could find the name and reach a connection that has no such object yet.
        const GVariantPtr owned(g_dbus_connection_call_sync(
            connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", notifications_bus_name, 4u /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
        guint32 answer = 0;
        if (owned) g_variant_get(owned.get(), "(u)", &answer);
        // 1 is the bus's answer for a primary owner. If another server still held the name, the
        // flag above would make the request fail instead of queueing it; if the call itself
        // failed, answer is still 0.
        EXPECT_EQ(answer, 1u) << "not the primary owner " << error.message();
    }

    // Held calls are answered first, because workers wait for them and their invocations would
    // leak. Closing the connection explicitly gives up the bus name now, and not when the last
    // reference happens to go, so that another server can claim it.
    ~FakeNotificationServer() {
        answer_held();
        if (registration_ != 0)
            g_dbus_connection_unregister_object(connection_.get(), registration_);
        if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }

    // Grows only while the test thread runs its main context, so no lock is needed. A reference to
    // an element lasts until the next call arrives.
    const std::vector<Call>& calls() const { return calls_; }
    GDBusConnection* connection() const { return connection_.get(); }

    // Answers every held call with a notification id.
    void answer_held() {
        for (GDBusMethodInvocation* invocation : held_) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
        }
        // Answering took over the reference to each invocation, so the pointers are dropped here.
        // The destructor's own call then finds nothing to answer twice.
        held_.clear();
    }

  private:
    // GDBusNodeInfo is reference counted but is not a GObject, so GObjectPtr cannot hold it.
    struct NodeInfoUnref {
        void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
    };
    using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, NodeInfoUnref>;

    // Runs in the test thread while it pumps its context. GDBus hands over one reference to the
    // invocation, and each branch has to dispose of it once: the return functions consume it,
    // WrongType drops it by hand and Hold parks it in held_.
    static void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar*,
                               const gchar*, const gchar*, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer user_data) {
        auto* self = static_cast<FakeNotificationServer*>(user_data);
        GDBusMessage* message = g_dbus_method_invocation_get_message(invocation);
        self->calls_.push_back(
            {GVariantPtr(g_variant_ref(parameters)), sender, g_dbus_message_get_flags(message)});
        switch (self->reply_) {
            case Reply::Id:
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 42u));
                break;
            case Reply::Error:
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.Failed", "rejected by the test");
                break;
            case Reply::WrongType: {
                // Sent by hand: GDBus itself refuses to answer with a type the method does not
                // declare.
                auto reply =
                    GObjectPtr<GDBusMessage>::adopt(g_dbus_message_new_method_reply(message));
                g_dbus_message_set_body(reply.get(), g_variant_new("(s)", "not an id"));
                g_dbus_connection_send_message(connection, reply.get(),
                                               G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
                // The reply bypassed the invocation, so nothing has consumed its reference yet.
                GObjectPtr<GDBusMethodInvocation>::adopt(invocation).reset();
                break;
            }
            case Reply::Hold:
                self->held_.push_back(invocation);
                break;
        }
    }

    Reply reply_;
    GObjectPtr<GDBusConnection> connection_;
    NodeInfoPtr node_;
    // 0 stands for "not registered"; GDBus does not use it as an id.
    guint registration_ = 0;
    std::vector<Call> calls_;
    std::vector<GDBusMethodInvocation*> held_;
};

// The outcome a worker reports; shared so a late report never touches a finished test.
struct Outcome {
    std::mutex mutex;
    std::optional<Status> status;

    bool ready() {
        std::lock_guard lock(mutex);
        return status.has_value();
    }
    // May be called only after ready() has returned true, since an empty optional must not be
    // dereferenced. The result is a copy, so it can be used without the lock.
    Status get() {
        std::lock_guard lock(mutex);
        return *status;
    }
};

// Gives each test a main context of its own. The fake server runs in it, so it answers only while
// the test pumps, which makes the moment of an answer the test's choice.
class Delivery : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(g_bus, nullptr);
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
    }
    // The server goes first, while the context it is registered in still exists; the context has
    // to be popped before its reference is dropped.
    void TearDown() override {
        server_.reset();
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    // The new server is built before the assignment destroys an old one, and the bus name has room
    // for one owner. A test that starts several has to reset server_ in between.
    FakeNotificationServer& start_server(FakeNotificationServer::Reply reply) {
        server_ = std::make_unique<FakeNotificationServer>(g_bus->address(), reply);
        return *server_;
    }

    // A sender for `notify` that delivers on the session bus and records each outcome.
    NotificationSender sender(std::vector<std::shared_ptr<Outcome>>& outcomes) {
        // The vector is held by reference and touched when notify() calls the sender. The report
        // holds its Outcome by shared pointer instead, because it may arrive from another thread
        // at any later time.
        return [&outcomes](NotifyArguments args) {
            auto outcome = std::make_shared<Outcome>();
            outcomes.push_back(outcome);
            send_notification(std::move(args), [outcome](Status status) {
                std::lock_guard lock(outcome->mutex);
                outcome->status = std::move(status);
            });
        };
    }

    // Runs this test's main context until `ready` holds; false after the timeout.
    bool pump_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout = 10s) {
        // The condition is tested before the deadline, so one that already holds succeeds without
        // pumping.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Iterates without blocking: an outcome is set by another thread that does not wake
            // this context, so a blocking iteration could sleep past it. Once the context is
            // drained, the short sleep keeps the loop from spinning.
            while (g_main_context_iteration(context_, FALSE)) {
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    static NotificationData options(std::string_view text) {
        auto doc = json::Document::parse(text);
        auto data = json::decode<NotificationData>(doc->root());
        // A decoding error is recorded, and default options are returned so that the optional is
        // never dereferenced empty.
        EXPECT_TRUE(data) << text;
        return data ? *data : NotificationData{};
    }

    GMainContext* context_ = nullptr;
    std::unique_ptr<FakeNotificationServer> server_;
};

TEST_F(Delivery, NotifyCallCarriesTheEightArgumentsInOrder) {
    FakeNotificationServer& server = start_server(FakeNotificationServer::Reply::Id);
    std::vector<std::shared_ptr<Outcome>> outcomes;
    // The running test's file name serves as name and icon, which is why both are expected to be
    // notification_delivery_test below. The product name does not show, as a title is given.
    const NotifySettings settings{executable_file_name(), "Ormentaplan"};

    EXPECT_EQ(notify(options(R"({"title": "Hi", "body": "B", "sound": "bell"})"), settings,
                     sender(outcomes)),
              json::Value(nullptr));
    ASSERT_TRUE(pump_until([&] { return outcomes.at(0)->ready(); }));
    ASSERT_TRUE(outcomes[0]->get()) << outcomes[0]->get().error();
    // The fake records a call before it answers, so a reported outcome means the call is already
    // in the list.
    ASSERT_EQ(server.calls().size(), 1u);

    const auto& call = server.calls()[0];
    EXPECT_EQ(call.flags, G_DBUS_MESSAGE_FLAGS_NONE)
        << "a reply is expected and auto-start is allowed";
    ASSERT_STREQ(g_variant_get_type_string(call.parameters.get()), "(susssasa{sv}i)");
    const char* app_name = nullptr;
    // Starts at 99, and the timeout at 0, because the expected values are 0 and -1: an argument
    // that was never written would show.
    guint32 replaces_id = 99;
    const char* app_icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 expire_timeout = 0;
    // The & strings are borrowed from the parameters and must not be freed. The @ containers come
    // with new references, which the two owners below take over.
    g_variant_get(call.parameters.get(), "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces_id,
                  &app_icon, &summary, &body, &actions, &hints, &expire_timeout);
    const GVariantPtr actions_owner(actions);
    const GVariantPtr hints_owner(hints);
    EXPECT_STREQ(app_name, "notification_delivery_test");
    EXPECT_EQ(replaces_id, 0u);
    EXPECT_STREQ(app_icon, "notification_delivery_test");
    EXPECT_STREQ(summary, "Hi");
    EXPECT_STREQ(body, "B");
    EXPECT_EQ(g_variant_n_children(actions), 0u);
    EXPECT_EQ(g_variant_n_children(hints), 1u);
    // The lookup unwraps the variant of a{sv}, so the type checked next is that of the hint
    // itself.
    const GVariantPtr sound(g_variant_lookup_value(hints, "sound-name", nullptr));
    ASSERT_TRUE(sound);
    EXPECT_STREQ(g_variant_get_type_string(sound.get()), "s");
    EXPECT_STREQ(g_variant_get_string(sound.get(), nullptr), "bell");
    EXPECT_EQ(expire_timeout, -1);
}

TEST_F(Delivery, EachNotificationUsesItsOwnConnectionAndClosesIt) {
    // Both calls are in flight at once, so a connection shared between deliveries would show.
    FakeNotificationServer& server = start_server(FakeNotificationServer::Reply::Hold);
    std::vector<std::shared_ptr<Outcome>> outcomes;
    const NotifySettings settings{"app", ""};
    notify(options(R"({"title": "one"})"), settings, sender(outcomes));
    notify(options(R"({"title": "two"})"), settings, sender(outcomes));
    ASSERT_TRUE(pump_until([&] { return server.calls().size() == 2; }));
    // The bus gives each connection its own unique name, so different senders mean different
    // connections.
    EXPECT_NE(server.calls()[0].sender, server.calls()[1].sender);
    server.answer_held();
    ASSERT_TRUE(pump_until([&] { return outcomes[0]->ready() && outcomes[1]->ready(); }));
    EXPECT_TRUE(outcomes[0]->get());
    EXPECT_TRUE(outcomes[1]->get());
    for (const auto& call : server.calls()) {
        // The bus notices a closed connection in its own time, so the name is polled until it is
        // gone and not checked once.
        EXPECT_TRUE(pump_until([&] { return !name_has_owner(server.connection(), call.sender); }))
            << call.sender << " is still on the bus";
    }
}

// The fake can only answer while this thread pumps, so a notify() that waited for the service
// would never return with a reply here.
TEST_F(Delivery, NotifyAnswersBeforeTheServiceReplies) {
    FakeNotificationServer& server = start_server(FakeNotificationServer::Reply::Hold);
    std::vector<std::shared_ptr<Outcome>> outcomes;
    EXPECT_EQ(notify(options(R"({"title": "Hi"})"), NotifySettings{"app", "P"}, sender(outcomes)),
              json::Value(nullptr));
    ASSERT_TRUE(pump_until([&] { return server.calls().size() == 1; }));
    EXPECT_FALSE(outcomes[0]->ready()) << "the worker is still waiting for the reply";
    server.answer_held();
    ASSERT_TRUE(pump_until([&] { return outcomes[0]->ready(); }));
    EXPECT_TRUE(outcomes[0]->get());
}

TEST_F(Delivery, FailuresStayOnTheWorker) {
    struct Case {
        const char* name;
        std::optional<FakeNotificationServer::Reply> reply;  // none: no service on the bus
        const char* error_part;
    };
    const Case cases[] = {
        {"no service", std::nullopt, "ServiceUnknown"},
        {"rejected call", FakeNotificationServer::Reply::Error, "rejected by the test"},
        {"malformed reply", FakeNotificationServer::Reply::WrongType, "(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply) start_server(*c.reply);
        std::vector<std::shared_ptr<Outcome>> outcomes;
        // The answer is null in each case: a failed delivery shows in the outcome alone.
        EXPECT_EQ(
            notify(options(R"({"title": "Hi"})"), NotifySettings{"app", "P"}, sender(outcomes)),
            json::Value(nullptr));
        ASSERT_TRUE(pump_until([&] { return outcomes.at(0)->ready(); }));
        const Status status = outcomes[0]->get();
        ASSERT_FALSE(status);
        EXPECT_NE(status.error().find(c.error_part), std::string::npos) << status.error();
        // Gives up the bus name before the next case claims it.
        server_.reset();
    }
}

// Calls the delivery directly in the test thread, with an address inside the private bus's folder
// where no socket exists. Empty arguments are enough, as connecting fails before anything is sent.
TEST_F(Delivery, NoBusAtAllIsAFailureAndNothingMore) {
    const Status status =
        deliver_notification(NotifyArguments{}, "unix:path=" + g_bus->directory() + "/no-such-bus");
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("cannot connect to the session bus"), std::string::npos)
        << status.error();
}

TEST(NotifyParameters, KeepsTextValidForTheBus) {
    NotifyArguments args;
    args.app_name = "exe-\xff\xfe";  // file names need not be UTF-8
    args.app_icon = "icon";
    args.summary = "Grüße";
    args.hints = {{"sound-name", "bell"}};
    const GVariantPtr parameters = make_notify_parameters(args);
    ASSERT_TRUE(parameters);
    // The pointer must own a full reference; a floating one would be taken over by the first call
    // the parameters are passed to.
    EXPECT_FALSE(g_variant_is_floating(parameters.get()));
    EXPECT_STREQ(g_variant_get_type_string(parameters.get()), "(susssasa{sv}i)");
    const char* app_name = nullptr;
    const char* summary = nullptr;
    g_variant_get_child(parameters.get(), 0, "&s", &app_name);
    g_variant_get_child(parameters.get(), 3, "&s", &summary);
    // The bytes FF and FE never occur in UTF-8. The test asks for valid text that keeps its
    // readable start, and leaves open what stands in for the bad bytes.
    EXPECT_TRUE(g_utf8_validate(app_name, -1, nullptr));
    EXPECT_EQ(std::string(app_name).rfind("exe-", 0), 0u);
    EXPECT_STREQ(summary, "Grüße");
}

}  // namespace
}  // namespace orm::notification
