// SPDX-License-Identifier: Apache-2.0
// A minimal web-view program for the bundle tests: loads one page, then prints as JSON whether it
// loaded, which helper processes the engine started and where their code came from.

#include <dirent.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "runtime/bundle_kind/bundle_kind.hpp"

namespace {

// Shows a small page in a GTK web view, reads its text back through JavaScript and prints the
// findings as one JSON object. The callbacks for a finished load, a failed load, a lost web
// process and the time limit all lead to finish, which adds the process details and exits with 0,
// 3, 4 or 5 respectively. The report is global because the callbacks capture nothing and receive
// null as user data. "loaded" becomes true only once the script has returned a value, so status 0
// alone does not prove it.
nlohmann::json report = {{"loaded", false}};

// Gives an empty string when the path cannot be resolved, for example because the process has
// ended in the meantime.
std::string real_path(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? buffer : "";
}

// The process name stands in parentheses and may itself contain spaces or parentheses, so parsing
// starts after the last one. From "42 (a) b) S 7" the rest is "S 7", which gives the parent 7. If
// the process is already gone the line is empty and the result is -1, which matches no pid.
long parent_of(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    std::getline(stat, text);
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    long parent = -1;
    rest >> state >> parent;
    return parent;
}

// The objects a process has mapped whose file name contains `needle`.
nlohmann::json mapped(const std::string& pid, const std::string& needle) {
    // A library is usually mapped in several segments with a line for each, so a path is added
    // only once. The pid may also be "self", and an unreadable map gives an empty array.
    nlohmann::json paths = nlohmann::json::array();
    std::ifstream maps("/proc/" + pid + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string path = line.substr(slash);
        if (path.find(needle) != std::string::npos &&
            std::find(paths.begin(), paths.end(), path) == paths.end()) {
            paths.push_back(path);
        }
    }
    return paths;
}

// Does not return, so the return values after its calls only satisfy the callback signatures. The
// scan has to run before the exit, while the helper processes are still there to be inspected.
void finish(int status) {
    nlohmann::json children = nlohmann::json::array();
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            std::string pid = entry->d_name;
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            // Keeps direct children only; a process started by a helper in turn is not listed.
            if (parent_of(pid) != getpid()) continue;
            children.push_back(
                {{"exe", real_path("/proc/" + pid + "/exe")},
                 {"webkit", mapped(pid, "libwebkit2gtk-4.1.so")},
                 {"injected_bundle", mapped(pid, "libwebkit2gtkinjectedbundle.so")}});
        }
        closedir(proc);
    }
    report["children"] = children;
    report["webkit"] = mapped("self", "libwebkit2gtk-4.1.so");
    report["marker"] = orm::bundle_kind_marker();
    std::cout << report.dump() << std::endl;
    std::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);

    // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK needs for its
    // cast. The signal fires at several stages of a load, and only the last one runs the script.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         webkit_web_view_evaluate_javascript(
                             web_view, "document.getElementById('probe').textContent", -1, nullptr,
                             nullptr, nullptr,
                             +[](GObject* source, GAsyncResult* result, gpointer) {
                                 // Returns null when the script failed. The report then keeps
                                 // "loaded" as false and has no text, while the exit status is
                                 // still 0.
                                 JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                                     WEBKIT_WEB_VIEW(source), result, nullptr);
                                 if (value != nullptr) {
                                     char* text = jsc_value_to_string(value);
                                     report["loaded"] = true;
                                     report["text"] = text;
                                     g_free(text);
                                     g_object_unref(value);
                                 }
                                 finish(0);
                             },
                             nullptr);
                     }),
                     nullptr);
    g_signal_connect(
        view, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) {
            report["error"] = error->message;
            finish(3);
            return TRUE;
        }),
        nullptr);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
                         report["error"] = "web process terminated";
                         finish(4);
                     }),
                     nullptr);
    // Ends a load that never reports back. A caller whose own limit is below 40 seconds would kill
    // the probe before this report is printed.
    g_timeout_add_seconds(
        40,
        +[](gpointer) -> gboolean {
            report["error"] = "timed out";
            finish(5);
            return G_SOURCE_REMOVE;
        },
        nullptr);

    gtk_widget_show_all(window);
    // Loading starts only after the signals are connected, so no event is missed. The page comes
    // from a string and needs no network, and its id is the one the script looks up.
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p id=probe>bundled page</p>",
                              "about:blank");
    // Nothing calls gtk_main_quit, so the loop runs until finish ends the process.
    gtk_main();
    return 0;
}
