// SPDX-License-Identifier: Apache-2.0
#include "host/commands/menu_plugin.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/commands/command_plugin.hpp"
#include "host/commands/core/image.hpp"
#include "host/commands/menu_node.hpp"
#include "host/commands/native_target.hpp"
#include "host/gobject_ptr.hpp"
#include "runtime/permissions/authorize.hpp"
#include "runtime/plugin/channel.hpp"

namespace orm::host {

// Carries out the menu commands that pages send. Apart from two commands that answer null at once,
// a call builds a short-lived MenuCommands over the calling web view's resource table, which finds
// or builds menu nodes, acts on them and returns JSON or an error for reply() to send. Nodes come
// from a rid the table holds or from a JSON description that item_from and items_from build by
// calling each other. A node remembers the rid it was given, and rid_of checks it against the
// table before using it again. The commands are registered for the main thread because they touch
// GTK widgets.
std::string kind_mismatch_message(std::string_view command, std::string_view kind) {
    return "`" + std::string(command) + "` does not apply to " + std::string(kind);
}

namespace {

using GdkEventPtr = std::unique_ptr<GdkEvent, GFreeFn<gdk_event_free>>;

// Names the GObject data slot in which a window keeps its current menu bar. set_window_menu fills
// it, and the bar's destroy handler empties it.
constexpr const char* window_menu_key = "ormentaplan-window-menu";

// Feeds the generated `item-N` ids. The counter is shared by the whole process, so generated ids
// do not repeat between web views.
std::atomic<std::uint64_t> next_item_number{1};

// One call of the family, on the caller's resource table.
class MenuCommands {
  public:
    // Holds references alone, so the object must not outlive the call or its table;
    // make_menu_plugin keeps it on the stack of the command handler.
    MenuCommands(Host& host, const Invocation& call, ResourceTable& table)
        : host_(host), call_(call), table_(table) {}

    // The node under `rid` when it is of `kind`.
    Result<MenuNodePtr> lookup(ResourceId rid, MenuKind kind) const {
        ORM_TRY(auto resource, table_.get<MenuResource>(rid));
        // Past this check, callers can rely on the node being of the kind they asked for. A rid
        // that holds a Check but is asked for as a MenuItem fails here.
        if (resource->node()->kind() != kind) return fail(invalid_resource_message(rid));
        return resource->node();
    }

    // The node the command is about: `rid` and `kind`.
    Result<MenuNodePtr> target() const {
        ORM_TRY(auto rid, call_.arg<ResourceId>("rid"));
        ORM_TRY(auto kind, call_.arg<MenuKind>("kind"));
        return lookup(rid, kind);
    }

    // Checks in two steps: target() compares the node with the kind the page claims, then the
    // node's kind is held against what the command accepts. A correct reference to a MenuItem sent
    // to `append` passes the first and fails the second with the kind mismatch message.
    Result<MenuNodePtr> target_of(std::initializer_list<MenuKind> kinds) const {
        auto node = target();
        if (!node) return node;
        if (std::find(kinds.begin(), kinds.end(), (*node)->kind()) == kinds.end()) {
            return fail(kind_mismatch_message(call_.command(), kind_name((*node)->kind())));
        }
        return node;
    }

    // The id the page knows the node by; a node the page never got, or closed, gets a new one.
    Result<ResourceId> rid_of(const MenuNodePtr& node) {
        // The remembered rid may be out of date, so the table must still hold an entry under it
        // and that entry must wrap this very node. Comparing the number alone could hand the page
        // an id that now stands for something else.
        if (auto held = table_.get<MenuResource>(node->rid); held && (*held)->node() == node)
            return node->rid;
        ORM_TRY(auto rid, table_.add(std::make_shared<MenuResource>(node)));
        // Remembered on the node, so later descriptions repeat this rid for as long as the table
        // entry stands.
        node->rid = rid;
        return rid;
    }

    // Not a pure read: rid_of may add the node to the resource table, so that the page can address
    // what it is told about. Which keys appear depends on the kind; a Menu stops after `rid`,
    // `kind` and `id`.
    Result<json::Value> describe(const MenuNodePtr& node) {
        ORM_TRY(auto rid, rid_of(node));
        json::Value value = json::Value::object();
        value["rid"] = rid;
        value["kind"] = kind_name(node->kind());
        value["id"] = node->id();
        if (node->kind() == MenuKind::Menu) return value;
        if (node->kind() == MenuKind::Predefined)
            value["item"] = predefined_name(node->predefined());
        value["text"] = node->text();
        value["enabled"] = node->enabled();
        if (node->kind() == MenuKind::Check) value["checked"] = node->checked();
        if (node->kind() == MenuKind::MenuItem || node->kind() == MenuKind::Check ||
            node->kind() == MenuKind::Icon || node->kind() == MenuKind::Predefined) {
            // Null means that no accelerator is set, while a Submenu lacks the key altogether.
            value["accelerator"] =
                node->accelerator() ? json::Value(node->accelerator()->text) : json::Value(nullptr);
        }
        return value;
    }

    // A new node from its description, or the existing one a `{rid, kind}` names.
    Result<MenuNodePtr> item_from(const json::Node& node, std::string_view key,
                                  const std::optional<Channel>& handler, bool allow_menu = false) {
        // Errors are reported against the command's argument, not the nested field. Since `key` is
        // passed down unchanged, a bad entry deep in a submenu is still reported under `options`
        // or `items`.
        auto bad = [&](std::string reason) {
            return fail(invalid_args_message(key, call_.command(), reason));
        };
        auto fields = json::Fields::of(node, "struct MenuItemDescription");
        if (!fields) return bad(std::move(fields).error());
        auto kind = fields->required<MenuKind>("kind");
        if (!kind) return bad(std::move(kind).error());
        // Tested before the rid is looked at, so an existing Menu cannot get in as an item through
        // `{rid, kind}` either. The top-level calls of run_new and run_create_default allow a
        // Menu; items_from leaves the flag at false.
        if (*kind == MenuKind::Menu && !allow_menu) return fail(std::string(menu_as_item_message));
        auto rid = fields->optional<ResourceId>("rid");
        if (!rid) return bad(std::move(rid).error());
        // A reference ends here: the existing node is returned as it is, and other fields beside
        // `rid` and `kind` are not applied to it.
        if (*rid) return lookup(**rid, *kind);

        auto id = fields->optional<std::string>("id");
        if (!id) return bad(std::move(id).error());
        // The argument of value_or is evaluated even when the page gave an id, so a number is used
        // up either way and generated ids can have gaps.
        auto made = std::make_shared<MenuNode>(
            host_, *kind, id->value_or("item-" + std::to_string(next_item_number.fetch_add(1))));
        // Nested items get the same handler, because items_from is called with it below.
        made->set_handler(handler);

        if (*kind == MenuKind::Predefined) {
            auto item = fields->required<PredefinedItem>("item");
            if (!item) return bad(std::move(item).error());
            made->set_predefined(*item);
        }
        if (*kind != MenuKind::Menu) {
            auto text = fields->optional<std::string>("text");
            if (!text) return bad(std::move(text).error());
            // Without `text` the setter is not called, so the node keeps the text it already has.
            if (*text) made->set_text(std::move(**text));
            auto enabled = fields->optional<bool>("enabled");
            if (!enabled) return bad(std::move(enabled).error());
            made->set_enabled(enabled->value_or(true));
        }
        if (*kind == MenuKind::Check) {
            auto checked = fields->optional<bool>("checked");
            if (!checked) return bad(std::move(checked).error());
            made->set_checked(checked->value_or(false));
        }
        // A Submenu is left out, so an `accelerator` field in its description is not read.
        if (*kind == MenuKind::MenuItem || *kind == MenuKind::Check || *kind == MenuKind::Icon ||
            *kind == MenuKind::Predefined) {
            auto text = fields->optional<std::string>("accelerator");
            if (!text) return bad(std::move(text).error());
            if (*text) {
                ORM_TRY(auto accelerator, MenuAccelerator::parse(**text));
                made->set_accelerator(std::move(accelerator));
            }
        }
        if (*kind == MenuKind::Icon) {
            auto icon = fields->optional<ResourceId>("icon");
            if (!icon) return bad(std::move(icon).error());
            if (*icon) {
                // An id that is unknown or holds something other than an Image fails the whole
                // description.
                ORM_TRY(auto image, table_.get<Image>(**icon));
                made->set_icon(std::move(image));
            }
        }
        if (made->is_container()) {
            auto items = fields->find("items");
            if (!items) return bad(std::move(items).error());
            if (*items) {
                // The children are all built before the first one is inserted, so a bad child ends
                // the call while `made` is still empty, and the new node is dropped with it.
                ORM_TRY(auto children, items_from(**items, key, handler));
                // Inserting at the current child count appends, which keeps the order of the
                // array.
                for (const auto& child : children) made->insert(made->children().size(), child);
            }
        }
        return made;
    }

    // One description or an array of them.
    Result<std::vector<MenuNodePtr>> items_from(const json::Node& node, std::string_view key,
                                                const std::optional<Channel>& handler) {
        std::vector<MenuNodePtr> items;
        // A lone value counts as a list of one. Whether it is a usable description is left for
        // item_from to judge.
        if (!node.value().is_array()) {
            ORM_TRY(auto item, item_from(node, key, handler));
            items.push_back(std::move(item));
            return items;
        }
        for (std::size_t i = 0; i < node.value().size(); ++i) {
            // The first bad element ends the loop with its error, so the caller gets the full list
            // or nothing.
            ORM_TRY(auto item, item_from(node.element(i), key, handler));
            items.push_back(std::move(item));
        }
        return items;
    }

    // Merges the `kind` argument into `options` and builds the node through item_from, the same
    // path nested items take. Answers `[rid, id]`, since the id may have been generated.
    Result<json::Value> run_new() {
        ORM_TRY(auto kind, call_.arg<MenuKind>("kind"));
        ORM_TRY(auto handler, handler_arg());
        json::Value options = json::Value::object();
        ORM_TRY(auto given, call_.optional_arg<json::Value>("options"));
        if (given) {
            if (!given->is_object()) {
                return fail(
                    invalid_args_message("options", call_.command(),
                                         json::invalid_type(*given, "struct MenuItemDescription")));
            }
            options = std::move(*given);
        }
        // The command's own `kind` argument replaces one given inside `options`.
        options["kind"] = kind_name(kind);
        // With a rid left in, item_from would look up an existing node instead of making a new
        // one.
        options.erase("rid");
        ORM_TRY(auto node, item_from(json::Node(options), "options", handler, true));
        return handle_of(node);
    }

    // Writes the default menu as a JSON description and sends it through item_from, so it gets
    // ids, handler and checks just as a page's own menu does.
    Result<json::Value> run_create_default() {
        ORM_TRY(auto handler, handler_arg());
        auto predefined = [](std::string_view item) {
            return json::Value{{"kind", "Predefined"}, {"item", item}};
        };
        auto submenu = [](std::string_view text, json::Value items) {
            return json::Value{{"kind", "Submenu"}, {"text", text}, {"items", std::move(items)}};
        };
        json::Value items = json::Value::array();
        items.push_back(submenu("File", {predefined("CloseWindow"), predefined("Quit")}));
        items.push_back(
            submenu("Edit", {predefined("Undo"), predefined("Redo"), predefined("Separator"),
                             predefined("Cut"), predefined("Copy"), predefined("Paste"),
                             predefined("Separator"), predefined("SelectAll")}));
        // With a single element, plain braces could be taken as a copy of that element instead of
        // a list holding it, so the array is spelled out.
        items.push_back(submenu("View", json::Value::array({predefined("Fullscreen")})));
        items.push_back(submenu("Window", {predefined("Minimize"), predefined("Maximize"),
                                           predefined("Separator"), predefined("CloseWindow")}));
        const json::Value description{{"kind", "Menu"}, {"items", std::move(items)}};
        ORM_TRY(auto node, item_from(json::Node(description), "options", handler, true));
        return handle_of(node);
    }

    // `append`, `prepend`, `insert`.
    Result<json::Value> run_insert(std::optional<std::size_t> fixed_position) {
        ORM_TRY(auto container, target_of({MenuKind::Menu, MenuKind::Submenu}));
        std::size_t position = 0;
        // `append` passes SIZE_MAX, which is cut down to the child count, and `prepend` passes 0.
        // `insert` passes nothing, and its position is read from the page's argument.
        if (fixed_position) {
            position = std::min(*fixed_position, container->children().size());
        } else {
            ORM_TRY(auto given, call_.arg<std::size_t>("position"));
            position = given;
        }
        ORM_TRY(auto items_value, call_.arg<json::Value>("items"));
        // No handler argument is read by these commands, so items newly made here are given none
        // of their own.
        ORM_TRY(auto items, items_from(json::Node(items_value), "items", std::nullopt));
        // Refuses an item that has the target container inside it, such as putting submenu A into
        // B when B already sits in A; walking such a tree would never end. The whole list is
        // checked before the first insert, so a refused call leaves the container unchanged.
        for (const auto& item : items) {
            if (item->contains(container.get())) return fail(std::string(submenu_cycle_message));
        }
        for (const auto& item : items) {
            // A position past the end means the end. With 3 children and position 9, the first of
            // two new items goes in at 3 and the second at 4.
            position = std::min(position, container->children().size());
            container->insert(position++, item);
        }
        return json::Value(nullptr);
    }

    // Takes out a direct child, named by a `{rid, kind}` reference. The answer is null, and the
    // item's table entry is not touched here.
    Result<json::Value> run_remove() {
        ORM_TRY(auto container, target_of({MenuKind::Menu, MenuKind::Submenu}));
        ORM_TRY(auto item_value, call_.arg<json::Value>("item"));
        auto fields = json::Fields::of(json::Node(item_value), "struct MenuItemReference");
        if (!fields) return fail(invalid_args_message("item", call_.command(), fields.error()));
        auto rid = fields->required<ResourceId>("rid");
        if (!rid) return fail(invalid_args_message("item", call_.command(), rid.error()));
        auto kind = fields->required<MenuKind>("kind");
        if (!kind) return fail(invalid_args_message("item", call_.command(), kind.error()));
        ORM_TRY(auto item, lookup(*rid, *kind));
        const auto& children = container->children();
        // Compares node pointers among the direct children only, so an item sitting in a nested
        // submenu is reported as not in this menu.
        const auto it = std::find(children.begin(), children.end(), item);
        if (it == children.end()) return fail(std::string(item_not_in_menu_message));
        // The iterator is turned into an index before the call, because removal changes the list
        // it points into.
        container->remove_at(static_cast<std::size_t>(it - children.begin()));
        return json::Value(nullptr);
    }

    // Answers the removed item's description. Describing it makes sure it has a valid rid, so the
    // page can insert it elsewhere later.
    Result<json::Value> run_remove_at() {
        ORM_TRY(auto container, target_of({MenuKind::Menu, MenuKind::Submenu}));
        ORM_TRY(auto position, call_.arg<std::size_t>("position"));
        // A position past the last child answers null and is no error: with 3 children, 0 to 2
        // remove something and 3 does not.
        if (position >= container->children().size()) return json::Value(nullptr);
        return describe(container->remove_at(position));
    }

    // Lists one level. A submenu appears without its children, but with a rid the page can use to
    // ask for them.
    Result<json::Value> run_items() {
        ORM_TRY(auto container, target_of({MenuKind::Menu, MenuKind::Submenu}));
        json::Value items = json::Value::array();
        for (const auto& child : container->children()) {
            ORM_TRY(auto description, describe(child));
            items.push_back(std::move(description));
        }
        return items;
    }

    // Searches the container's whole tree, unlike `items`, but does not test the container's own
    // id. Answers null when nothing matches.
    Result<json::Value> run_get() {
        ORM_TRY(auto container, target_of({MenuKind::Menu, MenuKind::Submenu}));
        ORM_TRY(auto id, call_.arg<std::string>("id"));
        if (MenuNodePtr found = find_by_id(container, id)) return describe(found);
        return json::Value(nullptr);
    }

    // Shows the menu at `at`, in physical pixels relative to the window, or at the pointer when
    // `at` is absent.
    Result<json::Value> run_popup() {
        ORM_TRY(auto container, target_of({MenuKind::Menu, MenuKind::Submenu}));
        ORM_TRY(auto window, target_window(host_, call_, "window"));
        ORM_TRY(auto at, call_.optional_arg<json::Value>("at"));
        std::optional<std::pair<double, double>> point;
        // Once `at` is given, both coordinates are required; a missing one rejects the call and
        // does not fall back on the pointer.
        if (at) {
            auto fields = json::Fields::of(json::Node(*at), "struct PhysicalPosition");
            if (!fields) return fail(invalid_args_message("at", call_.command(), fields.error()));
            auto x = fields->required<double>("x");
            if (!x) return fail(invalid_args_message("at", call_.command(), x.error()));
            auto y = fields->required<double>("y");
            if (!y) return fail(invalid_args_message("at", call_.command(), y.error()));
            point = std::pair{*x, *y};
        }
        popup(container->popup_menu(), window, point);
        return json::Value(nullptr);
    }

    Result<json::Value> run_set_as_window_menu(bool every_window) {
        ORM_TRY(auto rid, call_.arg<ResourceId>("rid"));
        // These commands read no `kind` argument. The kind is fixed to Menu, so the rid of a
        // Submenu is refused as invalid.
        ORM_TRY(auto menu, lookup(rid, MenuKind::Menu));
        std::vector<GtkWindow*> windows;
        if (every_window) {
            for (const auto& label : host_.window_labels()) {
                // A label without a GTK window is skipped, so the remaining windows still get
                // their bar. With no windows at all the call succeeds and does nothing.
                if (GtkWindow* w = host_.gtk_window(label)) windows.push_back(w);
            }
        } else {
            ORM_TRY(auto window, target_window(host_, call_, "window"));
            windows.push_back(window);
        }
        for (GtkWindow* window : windows) {
            // The first failure ends the call, and bars already placed in earlier windows stay.
            ORM_TRY_STATUS(set_window_menu(window, menu));
        }
        return json::Value(nullptr);
    }

    // Serves several commands and chooses by name. A name added to the registration loop in
    // make_menu_plugin needs a branch here, or it falls through to the command-not-found error.
    Result<json::Value> run_property() {
        const std::string_view command = call_.command();
        const auto items = {MenuKind::MenuItem, MenuKind::Predefined, MenuKind::Submenu,
                            MenuKind::Check, MenuKind::Icon};
        if (command == "text" || command == "is_enabled") {
            ORM_TRY(auto node, target_of(items));
            return command == "text" ? json::Value(node->text()) : json::Value(node->enabled());
        }
        if (command == "set_text") {
            ORM_TRY(auto node, target_of(items));
            ORM_TRY(auto text, call_.arg<std::string>("text"));
            node->set_text(std::move(text));
            return json::Value(nullptr);
        }
        if (command == "set_enabled") {
            ORM_TRY(auto node, target_of(items));
            ORM_TRY(auto enabled, call_.arg<bool>("enabled"));
            node->set_enabled(enabled);
            return json::Value(nullptr);
        }
        if (command == "is_checked" || command == "set_checked") {
            // The node is checked before `checked` is read, so a wrong kind is reported ahead of a
            // bad argument.
            ORM_TRY(auto node, target_of({MenuKind::Check}));
            if (command == "is_checked") return json::Value(node->checked());
            ORM_TRY(auto checked, call_.arg<bool>("checked"));
            node->set_checked(checked);
            return json::Value(nullptr);
        }
        if (command == "set_accelerator") {
            ORM_TRY(auto node, target_of({MenuKind::MenuItem, MenuKind::Check, MenuKind::Icon}));
            ORM_TRY(auto text, call_.optional_arg<std::string>("accelerator"));
            // An absent or empty accelerator clears the present one. Other text must parse first,
            // so a malformed one leaves the old accelerator in place.
            if (!text || text->empty()) {
                node->set_accelerator(std::nullopt);
                return json::Value(nullptr);
            }
            ORM_TRY(auto accelerator, MenuAccelerator::parse(*text));
            node->set_accelerator(std::move(accelerator));
            return json::Value(nullptr);
        }
        if (command == "set_icon") {
            ORM_TRY(auto node, target_of({MenuKind::Icon}));
            ORM_TRY(auto icon, call_.optional_arg<ResourceId>("icon"));
            // Leaving out `icon` removes the image from the item.
            if (!icon) {
                node->set_icon(nullptr);
                return json::Value(nullptr);
            }
            ORM_TRY(auto image, table_.get<Image>(*icon));
            node->set_icon(std::move(image));
            return json::Value(nullptr);
        }
        return fail(command_not_found(command));
    }

  private:
    // Reads the argument first as an optional string, just to learn whether it is there, and then
    // again as a channel. A missing handler is thus no error, while one that is not a valid
    // channel is.
    Result<std::optional<Channel>> handler_arg() const {
        ORM_TRY(auto given, call_.optional_arg<std::string>("handler"));
        if (!given) return std::optional<Channel>{};
        ORM_TRY(auto channel, call_.channel_arg("handler"));
        return std::optional<Channel>(std::move(channel));
    }

    // `[rid, id]` of a node the page just made.
    Result<json::Value> handle_of(const MenuNodePtr& node) {
        ORM_TRY(auto rid, rid_of(node));
        return json::Value::array({rid, node->id()});
    }

    // Goes depth first and tests a child before its descendants, and both before the next sibling.
    // With duplicate ids the first in that order wins: if submenu A holds an `x` and another `x`
    // follows A, the one inside A is returned.
    static MenuNodePtr find_by_id(const MenuNodePtr& container, std::string_view id) {
        for (const auto& child : container->children()) {
            if (child->id() == id) return child;
            if (MenuNodePtr found = find_by_id(child, id)) return found;
        }
        return nullptr;
    }

    static void popup(GtkMenu* menu, GtkWindow* window,
                      std::optional<std::pair<double, double>> at) {
        // A GtkMenu can be attached to one widget at a time, so a menu last shown on another
        // window has to be detached before it is attached to this one.
        GtkWidget* attach = gtk_menu_get_attach_widget(menu);
        if (attach != GTK_WIDGET(window)) {
            if (attach) gtk_menu_detach(menu);
            gtk_menu_attach_to_widget(menu, GTK_WIDGET(window), nullptr);
        }
        // The GdkWindow read on the next line exists only once the widget is realized.
        gtk_widget_realize(GTK_WIDGET(window));
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        // Commands arrive outside of input events; GTK then wants an event to place the menu
        // and grab the pointer, so a press on the window stands in for one.
        GdkEventPtr event{gtk_get_current_event()};
        if (!event) event = synthetic_press(gdk);
        if (!at) {
            gtk_menu_popup_at_pointer(menu, event.get());
            return;
        }
        // The page sends physical pixels and GDK expects logical ones. At scale 2, the point (300,
        // 101) becomes (150, 50), the half pixel being cut off. The 1 by 1 rectangle with both
        // gravities north-west puts the menu's top left corner at that point.
        const int scale = scale_of(GTK_WIDGET(window));
        const GdkRectangle rect{static_cast<int>(at->first / scale),
                                static_cast<int>(at->second / scale), 1, 1};
        gtk_menu_popup_at_rect(menu, gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                               event.get());
    }

    static GdkEventPtr synthetic_press(GdkWindow* window) {
        GdkEventPtr event{gdk_event_new(GDK_BUTTON_PRESS)};
        // gdk_event_free releases the event's window, so the event must own a reference. Without
        // it the window would lose one reference with every popup.
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.button = GDK_BUTTON_SECONDARY;
        // Without a seat or pointer the event keeps zero coordinates and no device. Otherwise the
        // device is set, and its position is stored both relative to the window and relative to
        // the root.
        if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window))) {
            if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
                gdk_event_set_device(event.get(), pointer);
                gdk_window_get_device_position_double(window, pointer, &event->button.x,
                                                      &event->button.y, nullptr);
                gdk_device_get_position_double(pointer, nullptr, &event->button.x_root,
                                               &event->button.y_root);
            }
        }
        return event;
    }

    // Puts a freshly built bar at the top of the window, in place of the previous one. The
    // window's direct child must be a GtkBox, or the call fails before anything has changed.
    static Status set_window_menu(GtkWindow* window, const MenuNodePtr& menu) {
        GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
        if (!content || !GTK_IS_BOX(content))
            return fail(std::string(window_menu_unavailable_message));
        if (auto* previous =
                static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), window_menu_key))) {
            // Destroying the old bar runs its destroy handler, which empties the slot before the
            // new bar is stored.
            gtk_widget_destroy(previous);
        }
        // A widget has a single parent, so a menu shown in several windows needs a bar built for
        // each.
        GtkWidget* bar = menu->build_bar();
        gtk_box_pack_start(GTK_BOX(content), bar, FALSE, FALSE, 0);
        // Packing places the bar after the existing children; moving it to index 0 brings it above
        // the page content.
        gtk_box_reorder_child(GTK_BOX(content), bar, 0);
        gtk_widget_show_all(bar);
        g_object_set_data(G_OBJECT(window), window_menu_key, bar);
        g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer owner) {
                             // Empties the slot only if it still names this bar, so a late destroy
                             // cannot erase a newer one. Without this, the next call would find a
                             // dangling pointer and destroy it again.
                             if (g_object_get_data(G_OBJECT(owner), window_menu_key) == gone) {
                                 g_object_set_data(G_OBJECT(owner), window_menu_key, nullptr);
                             }
                         }),
                         window);
        return {};
    }

    Host& host_;
    const Invocation& call_;
    ResourceTable& table_;
};

}  // namespace

// Builds the command table. The handlers keep plain pointers to the host and the resource tables,
// so both must outlive the plugin.
std::shared_ptr<Plugin> make_menu_plugin(Host& host, ResourceTables& resources) {
    Host* hostp = &host;
    ResourceTables* tables = &resources;
    CommandTable table;
    auto add = [&](std::string_view name, std::function<Result<json::Value>(MenuCommands&)> run) {
        table[std::string(name)] = {RunOn::Main,
                                    [hostp, tables, run = std::move(run)](Invocation& call) {
                                        // Looked up at each call by the caller's label, so a rid
                                        // is resolved among the calling web view's own resources.
                                        auto resource_table = tables->table(call.webview_label());
                                        MenuCommands commands(*hostp, call, *resource_table);
                                        reply(call, run(commands));
                                    }};
    };
    add("new", [](MenuCommands& c) { return c.run_new(); });
    add("create_default", [](MenuCommands& c) { return c.run_create_default(); });
    add("append", [](MenuCommands& c) { return c.run_insert(SIZE_MAX); });
    add("prepend", [](MenuCommands& c) { return c.run_insert(0); });
    add("insert", [](MenuCommands& c) { return c.run_insert(std::nullopt); });
    add("remove", [](MenuCommands& c) { return c.run_remove(); });
    add("remove_at", [](MenuCommands& c) { return c.run_remove_at(); });
    add("items", [](MenuCommands& c) { return c.run_items(); });
    add("get", [](MenuCommands& c) { return c.run_get(); });
    add("popup", [](MenuCommands& c) { return c.run_popup(); });
    add("set_as_window_menu", [](MenuCommands& c) { return c.run_set_as_window_menu(false); });
    // No application-wide menu exists on this platform; it becomes every window's menu bar.
    add("set_as_app_menu", [](MenuCommands& c) { return c.run_set_as_window_menu(true); });
    // These share one runner, which reads the command name from the call to tell them apart.
    for (const auto name : {"text", "set_text", "is_enabled", "set_enabled", "is_checked",
                            "set_checked", "set_accelerator", "set_icon"}) {
        add(name, [](MenuCommands& c) { return c.run_property(); });
    }
    // Menus of another platform's application object.
    for (const auto name : {"set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}) {
        table[name] = {RunOn::Main, [](Invocation& call) { call.resolve(nullptr); }};
    }
    return std::make_shared<CommandPlugin>("menu", std::move(table));
}

}  // namespace orm::host
