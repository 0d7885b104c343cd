// SPDX-License-Identifier: Apache-2.0
#include "app/application.hpp"

#include <gtk/gtk.h>
#include <libintl.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "base/random.hpp"
#include "base/timeline.hpp"
#include "bundle/core/bundle_catalogues.hpp"
#include "bundle/core/bundle_environment.hpp"
#include "features/deep_link/deep_link_plugin.hpp"
#include "features/notification/notification_delivery.hpp"
#include "features/notification/notification_plugin.hpp"
#include "features/updater/updater_plugin.hpp"
#include "host/bridge/channel_plugin.hpp"
#include "host/commands/command_families.hpp"
#include "host/gobject_ptr.hpp"
#include "host/main_loop.hpp"
#include "host/webview/sandbox.hpp"
#include "host/webview/web_process_catalogues.hpp"
#include "host/window/display_loss.hpp"
#include "host/window/session_end.hpp"

namespace orm {

namespace {

// Set explicitly so that the stack size does not depend on the process's own stack limit.
constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;
// Thread names are cut to 15 bytes by the kernel; the full name is kept for diagnostics.
constexpr const char* context_thread_name = "generated shell context creation";

// Ends the process at once from whichever thread calls it. _Exit runs no exit handlers or static
// destructors, so the message is flushed by hand first.
[[noreturn]] void fatal(const std::string& message, int status = 101) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(status);
}

// Carries the inputs to the context thread and the outcome back. The result starts as a failure,
// so a job that never ran cannot be taken for a finished one.
struct ContextJob {
    const BuildInputs* inputs = nullptr;
    Result<std::shared_ptr<const BuildContext>> result = fail("not run");
};

// Thread entry point. Exceptions are turned into a failed result here because one that left this
// function would terminate the process instead of reaching the joining thread.
void* build_context_thread(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    // Shortened here because pthread_setname_np rejects a longer name with an error rather than
    // cutting it. The first 15 characters give "generated shell".
    const std::string short_name = std::string(context_thread_name).substr(0, 15);
    pthread_setname_np(pthread_self(), short_name.c_str());
    try {
        job->result = BuildContext::create(*job->inputs);
    } catch (const std::exception& e) {
        job->result = fail(e.what());
    } catch (...) {
        job->result = fail("unknown failure");
    }
    return nullptr;
}

// Blocks until the context exists. The job lives on this stack frame, which is sound because the
// thread is joined before the function returns; the join also makes the result visible here
// without a lock.
std::shared_ptr<const BuildContext> produce_build_context(const BuildInputs& inputs) {
    ContextJob job;
    job.inputs = &inputs;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_thread_stack);
    pthread_t thread;
    // pthread_create returns its error code and does not set errno, so that returned value is what
    // strerror gets below.
    const int error = pthread_create(&thread, &attributes, build_context_thread, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    pthread_join(thread, nullptr);
    if (!job.result) fatal("the generated Shell `Context` panicked during creation");
    return std::move(job.result).value();
}

void initialize_gtk() {
    // GTK must not see the command line: its options are not ours to honour.
    host::GErrorOut error;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, error.out())) {
        fatal("Failed to initialize gtk backend!: " +
              (error ? error.message() : std::string("cannot open display")));
    }
    if (!gdk_display_get_default()) {
        fatal("GdkDisplay not found. This usually means `gkt_init` hasn't called yet.");
    }
    host::report_display_loss();
}

// A program that sees the bundle variables but was not started from a mounted bundle says so,
// and keeps using both values.
void warn_about_bundle_environment(const EnvironmentSnapshot& environment) {
    // Either variable alone is enough to go on with the check; with neither set there is nothing
    // to compare.
    if (!environment.appdir && !environment.appimage) return;
    std::error_code error;
    // The error_code overload keeps a failed read from throwing; the check then gets an empty
    // executable path.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so both cases give "/tmp".
    const std::string temp_dir = tmp && *tmp ? tmp : "/tmp";
    if (auto warning =
            check_bundle_environment(error ? std::string() : executable.string(), temp_dir,
                                     environment.appdir, environment.appimage)) {
        log::warn(*warning);
    }
}

// A bundle carries the catalogues of the libraries it carries, for machines that lack them; the
// libraries themselves would look only in the system's folder. Binding is repeated once the
// engine is up, as it binds its own domain on its first use.
void bind_bundled_catalogues(const EnvironmentSnapshot& environment) {
    if (!environment.appdir || environment.appdir->empty()) return;
    const std::string bundle_dir = *environment.appdir + std::string(bundle_locale_dir);
    std::error_code error;
    if (!std::filesystem::is_directory(bundle_dir, error)) return;
    // GLib binds its domain on its first translation, which must not come after ours.
    g_free(g_format_size(0));
    std::vector<std::string> languages;
    for (const char* const* name = g_get_language_names(); *name; ++name)
        languages.emplace_back(*name);
    const auto exists = [](const std::string& path) {
        std::error_code ignored;
        return std::filesystem::is_regular_file(path, ignored);
    };
    host::WebProcessCatalogues web_processes{
        .extension_dir = {}, .locale_dir = bundle_dir, .domains = {}};
    // A bundle without the extension leaves the web processes to the engine's own binding.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (std::string extension_dir = *environment.appdir + std::string(bundle_web_extension_dir);
        !error && runs_from_bundle(executable.string(), *environment.appdir) &&
        std::filesystem::is_directory(extension_dir, error)) {
        web_processes.extension_dir = std::move(extension_dir);
    }
    for (const std::string_view domain : bundled_text_domains) {
        const std::string name(domain);
        if (!use_bundled_catalogue(domain, languages, system_locale_dir, bundle_dir, exists))
            continue;
        bindtextdomain(name.c_str(), bundle_dir.c_str());
        bind_textdomain_codeset(name.c_str(), "UTF-8");
        web_processes.domains.push_back(name);
    }
    // The engine's web processes bind its domain to the system's folder unless told otherwise.
    host::use_web_process_catalogues(std::move(web_processes));
}

[[noreturn]] void exit_process(int status) {
    // A null stream flushes all open output streams, which _Exit is not required to do.
    std::fflush(nullptr);
    // Objects still alive are not torn down one by one, and running workers do not hold us up.
    std::_Exit(status);
}

}  // namespace

Application::Application(std::shared_ptr<const BuildContext> context,
                         std::shared_ptr<PluginRegistry> plugins, std::string invoke_key)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      invoke_key_(std::move(invoke_key)),
      channel_queue_(std::make_shared<ChannelDataQueue>()),
      host_(*this, &host_events_),
      script_sink_(host_.webviews()),
      events_(script_sink_),
      host_events_(events_),
      bridge_(std::make_shared<host::Bridge>(invoke_key_, context_->permissions, plugins_,
                                             channel_queue_, host_)),
      webview_factory_({context_, invoke_key_, plugins_, bridge_->ipc_scheme_handler(),
                        bridge_->posted_message_handler()}) {}

// Each plugin sees the event even after one has answered PreventExit, and a later Continue does
// not undo that answer. Answers [Continue, PreventExit, Continue] therefore give PreventExit.
RunEventAnswer Application::deliver(const RunEvent& event) {
    RunEventAnswer answer = RunEventAnswer::Continue;
    for (const auto& plugin : plugins_->plugins()) {
        if (plugin->on_run_event(*this, event) == RunEventAnswer::PreventExit)
            answer = RunEventAnswer::PreventExit;
    }
    return answer;
}

Status Application::handle_ready() {
    timeline::mark("ready");
    for (const auto& window : context_->config.app.windows) {
        if (!window.create) continue;
        if (auto status = host_.create_window(window, context_->default_window_icon,
                                              webview_factory_.attributes(window));
            !status) {
            return status;
        }
    }
    bind_bundled_catalogues(environment_);
    deliver(run_event::Ready{});
    return {};
}

// The exit event goes first so that plugins can still reach their resources while handling it.
void Application::handle_exit() {
    deliver(run_event::Exit{});
    resources_.clear_all();
}

void Application::window_created(std::string_view window_label) {
    for (const auto& plugin : plugins_->plugins()) plugin->on_window_created(window_label);
}

void Application::webview_created(std::string_view webview_label) {
    for (const auto& plugin : plugins_->plugins()) plugin->on_webview_created(webview_label);
}

// Releases what was stored under this webview's label; the remaining tables wait for handle_exit.
void Application::webview_destroyed(std::string_view webview_label) {
    resources_.drop(webview_label);
}

// The first refusal decides and later plugins are not asked, unlike in deliver. If no plugin
// refuses, the navigation goes ahead.
bool Application::allow_navigation(std::string_view webview_label, std::string_view url) {
    for (const auto& plugin : plugins_->plugins()) {
        if (!plugin->on_navigation(webview_label, url)) return false;
    }
    return true;
}

void Application::page_load(std::string_view webview_label, std::string_view url,
                            PageLoadEvent event) {
    for (const auto& plugin : plugins_->plugins()) plugin->on_page_load(webview_label, url, event);
}

// prevent_close is only ever raised here, so a value already set by the caller survives a Continue
// answer.
void Application::window_event(const WindowEvent& event, bool& prevent_close) {
    // The host asks for an answer on close requests only.
    if (deliver(run_event::Window{event}) == RunEventAnswer::PreventExit) prevent_close = true;
}

// A PreventExit answer leaves the loop running with no window open. Otherwise gtk_main returns in
// run(), which goes on to handle_exit.
void Application::all_windows_destroyed() {
    if (deliver(run_event::ExitRequested{}) == RunEventAnswer::PreventExit) return;
    gtk_main_quit();
}

void Application::download_finished(std::string_view, const host::DownloadReport& report) {
    auto notice = host::download_notice(report);
    notification::send_notice(std::move(notice.summary), std::move(notice.body));
}

void run(const BuildInputs& inputs, int argc, char** argv) {
    timeline::mark("run");
    // Whether the engine's sandbox can run is known by the time the first web context is made.
    host::start_sandbox_probe();
    // Drawn before anything can inject a page script, which carries it.
    auto invoke_key =
        inputs.invoke_key ? Result<std::string>(*inputs.invoke_key) : random::z85_token(16);
    if (!invoke_key) fatal("failed to create the invoke key: " + invoke_key.error());

    // The program's own features are registered first and set up last, once the core families
    // and the environment snapshot exist.
    auto plugins = std::make_shared<PluginRegistry>();
    plugins->register_plugin(features::make_deep_link_plugin());
    plugins->register_plugin(features::make_notification_plugin());
    plugins->register_plugin(features::make_updater_plugin());
    const auto program_plugins = plugins->plugins();

    // A thread of its own with a large stack, so building the context never depends on the main
    // thread's stack size.
    auto context = produce_build_context(inputs);
    timeline::mark("build-context");
    auto app = std::make_unique<Application>(context, plugins, std::move(*invoke_key));

    // GTK belongs to the thread that runs the main loop.
    initialize_gtk();
    timeline::mark("gtk");

    // The core families need the host and the event system, and nothing of the features.
    auto fail_run = [](const std::string& error) {
        fatal("error running Ormentaplan desktop app: " + error);
    };
    auto register_and_setup = [&](std::shared_ptr<Plugin> plugin) {
        Plugin& p = *plugin;
        plugins->register_plugin(std::move(plugin));
        if (auto status = p.setup(*app, nullptr); !status) {
            fail_run("failed to initialize plugin `" + std::string(p.name()) +
                     "`: " + status.error());
        }
    };
    app->set_environment(EnvironmentSnapshot::capture(argc, argv));
    bind_bundled_catalogues(app->environment());
    const host::CommandFamilyDeps deps{.context = context,
                                       .events = app->events(),
                                       .resources = app->resources(),
                                       .host = app->host(),
                                       .environment = app->environment(),
                                       .webviews = app->webview_factory()};
    for (auto& plugin : host::make_command_families(deps)) register_and_setup(std::move(plugin));

    // Channel data is fetched through its own plugin, set up after the families it serves.
    warn_about_bundle_environment(app->environment());
    register_and_setup(host::make_channel_plugin(app->channel_queue()));

    // Features in registry order, each with its configuration section; the deep-link feature reads
    // the command line now.
    for (const auto& plugin : program_plugins) {
        if (auto status = plugin->setup(*app, context->config.plugin_config(plugin->name()));
            !status) {
            fail_run("failed to initialize plugin `" + std::string(plugin->name()) +
                     "`: " + status.error());
        }
    }

    timeline::mark("plugins");

    // Work posted from now on runs on this thread's loop.
    host::mark_main_thread();
    if (!g_main_context_acquire(g_main_context_default())) exit_process(1);
    host::close_windows_on_session_end(app->host(), [] { gtk_main_quit(); });

    // Windows are built on the loop's first iteration, once GTK runs.
    Application* running = app.get();
    host::post_to_main([running] {
        if (auto status = running->handle_ready(); !status)
            fatal("Failed to setup app: " + status.error());
    });
    gtk_main();

    running->handle_exit();
    exit_process(0);
}

}  // namespace orm
