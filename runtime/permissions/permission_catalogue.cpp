// SPDX-License-Identifier: Apache-2.0
#include "runtime/permissions/permission_catalogue.hpp"

#include <algorithm>

namespace orm {
namespace {

using Names = std::vector<std::string>;

// The allow-permission of every command, in command order.
Names allow_all(const Names& commands) {
    Names out;
    out.reserve(commands.size());
    for (const auto& command : commands) {
        // Uses the same naming function as make_catalogue_plugin, so each name in the set has a
        // matching permission as long as the same command list is passed to both.
        out.push_back(single_command_permission_name("allow-", command));
    }
    return out;
}

// Lists each plugin with its commands and the permissions of its "default" set. A command missing
// from that set still gets its allow and deny permissions, but has to be granted by name. The set
// names are plain text that nothing here checks against the commands, so a renamed command needs
// its entry in the set changed too.
PermissionCatalogue build_catalogue() {
    std::vector<CataloguePlugin> plugins;
    // Appends to plugins by reference, so the order of the calls below is the order of the
    // catalogue. The key is what find() looks up; the plugin name is kept apart from it and may be
    // absent.
    const auto add = [&plugins](std::string key, std::optional<std::string> plugin, Names commands,
                                Names default_set) {
        std::vector<PermissionSet> sets;
        // Each plugin added here gets exactly one set, named "default".
        sets.push_back(PermissionSet{"default", std::move(default_set)});
        plugins.push_back(make_catalogue_plugin(std::move(key), std::move(plugin),
                                                std::move(commands), std::move(sets)));
    };

    // The default set covers 7 of the 14 commands, mainly those that read application details and
    // the two listener commands. Hiding or showing the application, its theme and the data stores
    // are left out.
    add("core:app", "app",
        {"app_hide", "app_show", "bundle_type", "default_window_icon",
         "fetch_data_store_identifiers", "identifier", "name", "register_listener",
         "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
         "shell_version", "version"},
        {"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
         "allow-bundle-type", "allow-register-listener", "allow-remove-listener"});

    // All four commands are in the default set, so a command added here needs a second entry there
    // to be included.
    add("core:event", "event", {"emit", "emit_to", "listen", "unlisten"},
        {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"});

    add("core:image", "image", {"from_bytes", "from_path", "new", "rgba", "size"},
        {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"});

    // Held in a variable because the list is used twice: as the commands and as the source of the
    // default set.
    const Names menu = {"append",
                        "create_default",
                        "get",
                        "insert",
                        "is_checked",
                        "is_enabled",
                        "items",
                        "new",
                        "popup",
                        "prepend",
                        "remove",
                        "remove_at",
                        "set_accelerator",
                        "set_as_app_menu",
                        "set_as_help_menu_for_nsapp",
                        "set_as_window_menu",
                        "set_as_windows_menu_for_nsapp",
                        "set_checked",
                        "set_enabled",
                        "set_icon",
                        "set_text",
                        "text"};
    // menu is copied, not moved, since allow_all reads it within the same call and the order in
    // which arguments are evaluated is not fixed. A command added to the list joins the default
    // set by itself.
    add("core:menu", "menu", menu, allow_all(menu));

    // The default set names all eight commands, only in a different order; the order has no effect
    // on lookup by name.
    add("core:path", "path",
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
         "resolve_directory"},
        {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
         "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"});

    add("core:resources", "resources", {"close"}, {"allow-close"});

    const Names tray = {"get_by_id",
                        "new",
                        "remove_by_id",
                        "set_icon",
                        "set_icon_as_template",
                        "set_menu",
                        "set_show_menu_on_left_click",
                        "set_temp_dir_path",
                        "set_title",
                        "set_tooltip",
                        "set_visible"};
    // As with the menu, each tray command is allowed by default.
    add("core:tray", "tray", tray, allow_all(tray));

    // Only 4 of the 18 commands are in the default set: listing web views, reading position and
    // size, and internal_toggle_devtools. Creating, closing, moving or navigating focus between
    // web views must be granted separately.
    add("core:webview", "webview",
        {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
         "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
         "set_webview_background_color", "set_webview_focus", "set_webview_position",
         "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
         "webview_position", "webview_show", "webview_size"},
        {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
         "allow-internal-toggle-devtools"});

    // The default set holds the commands that read state, such as the is_ queries, sizes and
    // monitors, plus internal_toggle_maximize. No set_ command is in it, and neither are close,
    // destroy or the public toggle_maximize, so a new command that changes a window should be left
    // out to keep this split.
    add("core:window", "window",
        {"available_monitors",
         "center",
         "close",
         "create",
         "current_monitor",
         "cursor_position",
         "destroy",
         "get_all_windows",
         "hide",
         "inner_position",
         "inner_size",
         "internal_toggle_maximize",
         "is_always_on_top",
         "is_closable",
         "is_decorated",
         "is_enabled",
         "is_focused",
         "is_fullscreen",
         "is_maximizable",
         "is_maximized",
         "is_minimizable",
         "is_minimized",
         "is_resizable",
         "is_visible",
         "maximize",
         "minimize",
         "monitor_from_point",
         "outer_position",
         "outer_size",
         "primary_monitor",
         "request_user_attention",
         "scale_factor",
         "set_always_on_bottom",
         "set_always_on_top",
         "set_background_color",
         "set_badge_count",
         "set_badge_label",
         "set_closable",
         "set_content_protected",
         "set_cursor_grab",
         "set_cursor_icon",
         "set_cursor_position",
         "set_cursor_visible",
         "set_decorations",
         "set_effects",
         "set_enabled",
         "set_focus",
         "set_focusable",
         "set_fullscreen",
         "set_icon",
         "set_ignore_cursor_events",
         "set_max_size",
         "set_maximizable",
         "set_min_size",
         "set_minimizable",
         "set_overlay_icon",
         "set_position",
         "set_progress_bar",
         "set_resizable",
         "set_shadow",
         "set_simple_fullscreen",
         "set_size",
         "set_size_constraints",
         "set_skip_taskbar",
         "set_theme",
         "set_title",
         "set_title_bar_style",
         "set_visible_on_all_workspaces",
         "show",
         "start_dragging",
         "start_resize_dragging",
         "theme",
         "title",
         "toggle_maximize",
         "unmaximize",
         "unminimize"},
        {"allow-get-all-windows",    "allow-scale-factor",
         "allow-inner-position",     "allow-outer-position",
         "allow-inner-size",         "allow-outer-size",
         "allow-is-fullscreen",      "allow-is-minimized",
         "allow-is-maximized",       "allow-is-focused",
         "allow-is-decorated",       "allow-is-resizable",
         "allow-is-maximizable",     "allow-is-minimizable",
         "allow-is-closable",        "allow-is-visible",
         "allow-is-enabled",         "allow-title",
         "allow-current-monitor",    "allow-primary-monitor",
         "allow-monitor-from-point", "allow-available-monitors",
         "allow-cursor-position",    "allow-theme",
         "allow-is-always-on-top",   "allow-internal-toggle-maximize"});

    // Only reading the current link is allowed by default; register and unregister change state
    // and stay out, and so does is_registered.
    add("deep-link", "deep-link", {"get_current", "is_registered", "register", "unregister"},
        {"allow-get-current"});

    const Names notification = {"batch",
                                "cancel",
                                "check_permissions",
                                "create_channel",
                                "delete_channel",
                                "get_active",
                                "get_pending",
                                "is_permission_granted",
                                "list_channels",
                                "notify",
                                "permission_state",
                                "register_action_types",
                                "register_listener",
                                "remove_active",
                                "request_permission",
                                "show"};
    // The whole list goes into the default set, including request_permission and the commands that
    // cancel or remove notifications.
    add("notification", "notification", notification, allow_all(notification));

    add("updater", "updater", {"check", "download", "download_and_install", "install"},
        {"allow-check", "allow-download", "allow-install", "allow-download-and-install"});

    // A group with no commands and no plugin name, so it gets no permissions of its own. Its
    // default set refers to the default sets of the nine "core:" entries above, written as key,
    // colon, set name. A new "core:" plugin has to be added here to be part of it; deep-link,
    // notification and updater are not.
    add("core", std::nullopt, {},
        {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
         "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
         "core:tray:default"});

    return PermissionCatalogue(std::move(plugins));
}

}  // namespace

// Compares the full permission name, prefix included, such as "allow-emit-to". The pointer refers
// into this plugin's own vector, so it is valid only while the plugin lives and the vector is
// unchanged; null means no such name.
const Permission* CataloguePlugin::find_permission(std::string_view name) const {
    const auto found = std::find_if(permissions.begin(), permissions.end(),
                                    [name](const Permission& p) { return p.name == name; });
    return found == permissions.end() ? nullptr : &*found;
}

// Same lookup and same pointer lifetime as find_permission, but over the sets, so a set and a
// permission with the same name would not hide each other.
const PermissionSet* CataloguePlugin::find_set(std::string_view name) const {
    const auto found = std::find_if(sets.begin(), sets.end(),
                                    [name](const PermissionSet& s) { return s.name == name; });
    return found == sets.end() ? nullptr : &*found;
}

std::string single_command_permission_name(std::string_view prefix, std::string_view command) {
    std::string name(prefix);
    name.append(command);
    // Starts after the prefix so that only the command part changes: "allow-" with "app_hide"
    // gives "allow-app-hide". Commands that differ only in "_" and "-" would therefore end up with
    // the same name, and find_permission would return the first.
    std::replace(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), '_', '-');
    return name;
}

// Derives two permissions from each command, so the caller supplies only commands and sets. The
// sets are stored as given, without a check that the names in them exist.
CataloguePlugin make_catalogue_plugin(std::string key, std::optional<std::string> plugin_name,
                                      std::vector<std::string> commands,
                                      std::vector<PermissionSet> sets) {
    CataloguePlugin plugin;
    plugin.key = std::move(key);
    plugin.plugin_name = std::move(plugin_name);
    // Two entries per command, one to allow and one to deny; the 22 menu commands give 44.
    plugin.permissions.reserve(commands.size() * 2);
    for (const auto& command : commands) {
        // The permission's name has hyphens, but the command inside keeps its underscores, as it
        // must equal the command's real name.
        plugin.permissions.push_back(
            Permission{single_command_permission_name("allow-", command), {command}, {}});
        // The same command goes into the last list instead of the middle one, which is what sets
        // deny apart from allow.
        plugin.permissions.push_back(
            Permission{single_command_permission_name("deny-", command), {}, {command}});
    }
    // Moved only now, because the loop above still reads the commands.
    plugin.commands = std::move(commands);
    plugin.sets = std::move(sets);
    return plugin;
}

// Needs the full key, so "core:menu" is found and "menu" is not. With a repeated key the first
// entry wins. The pointer borrows from the catalogue.
const CataloguePlugin* PermissionCatalogue::find(std::string_view key) const {
    const auto found = std::find_if(plugins_.begin(), plugins_.end(),
                                    [key](const CataloguePlugin& p) { return p.key == key; });
    return found == plugins_.end() ? nullptr : &*found;
}

// Adds up the commands of each plugin; the "core" group adds zero.
std::size_t PermissionCatalogue::command_count() const {
    std::size_t count = 0;
    for (const auto& plugin : plugins_) {
        count += plugin.commands.size();
    }
    return count;
}

// Counts stored permissions, not sets. For plugins made by make_catalogue_plugin the result is
// twice command_count().
std::size_t PermissionCatalogue::permission_count() const {
    std::size_t count = 0;
    for (const auto& plugin : plugins_) {
        count += plugin.permissions.size();
    }
    return count;
}

const PermissionCatalogue& this_build_catalogue() {
    // Built on the first call and kept until the program ends, so pointers from find() stay usable
    // between calls. The language makes this first initialization happen once even when several
    // threads arrive together.
    static const PermissionCatalogue catalogue = build_catalogue();
    return catalogue;
}

}  // namespace orm
