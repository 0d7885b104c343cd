// SPDX-License-Identifier: Apache-2.0
#include "host/webview/context_menu.hpp"

#include <gio/gio.h>

#include <vector>

#include "host/gobject_ptr.hpp"

namespace orm::host {

namespace {

// Edits the engine's context menu in place just before it is shown. trim_context_menu connects
// on_context_menu to a view, and that handler first drops the entries picked by opens_a_window,
// then inserts the editing entries if the click landed in an editable field. tidy_separators comes
// last, because the removals can leave separators with nothing to separate. The handler's return
// value then decides whether a menu appears at all.
bool opens_a_window(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return true;
        default:
            return false;
    }
}

// Separators left at an end or next to each other by the removals go too.
void tidy_separators(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> extra;
    // Starting with true makes a leading separator count as a repeat. For separator, Copy,
    // separator, separator, Paste, separator, the loop collects the first and the fourth entry;
    // the trailing one is left to the check after the removals.
    bool last_was_separator = true;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        const bool separator = webkit_context_menu_item_is_separator(entry);
        if (separator && last_was_separator) extra.push_back(entry);
        last_was_separator = separator;
    }
    // Removed only after the walk, since taking an entry out changes the list being walked.
    for (auto* entry : extra) webkit_context_menu_remove(menu, entry);
    const guint count = webkit_context_menu_get_n_items(menu);
    if (count > 0) {
        auto* last = webkit_context_menu_get_item_at_position(menu, count - 1);
        if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
    }
}

void add_editing_item(WebKitWebView* view, WebKitContextMenu* menu, const char* name,
                      const char* label, const char* command, gint position) {
    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name, nullptr));
    // The action owns this copy of the command and frees it with itself, so the handler can read
    // it long after this function has returned.
    g_object_set_data_full(G_OBJECT(action.get()), "command", g_strdup(command), g_free);
    // The menu lives no longer than the view it was opened on.
    g_signal_connect(action.get(), "activate",
                     G_CALLBACK(+[](GSimpleAction* activated, GVariant*, gpointer data) {
                         const auto* editing = static_cast<const char*>(
                             g_object_get_data(G_OBJECT(activated), "command"));
                         webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(data), editing);
                     }),
                     view);
    webkit_context_menu_insert(
        menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), label, nullptr),
        position);
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
    std::vector<WebKitContextMenuItem*> dead;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        if (opens_a_window(webkit_context_menu_item_get_stock_action(entry))) dead.push_back(entry);
    }
    // Collected first and removed here, so the loop above never steps on from a removed entry.
    for (auto* entry : dead) webkit_context_menu_remove(menu, entry);
    if (webkit_hit_test_result_context_is_editable(hit)) {
        add_editing_item(view, menu, "undo", "Rückgängig", WEBKIT_EDITING_COMMAND_UNDO, 0);
        add_editing_item(view, menu, "redo", "Wiederholen", WEBKIT_EDITING_COMMAND_REDO, 1);
        // A separator is added only if something follows Undo and Redo, which take positions 0 and
        // 1.
        if (webkit_context_menu_get_n_items(menu) > 2)
            webkit_context_menu_insert(menu, webkit_context_menu_item_new_separator(), 2);
    }
    tidy_separators(menu);
    // TRUE tells the engine the event is handled, and it then shows no menu.
    return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no empty menu
}

}  // namespace

void trim_context_menu(WebKitWebView* view) {
    // Connect once per view: a second connection could insert Undo and Redo twice.
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace orm::host
