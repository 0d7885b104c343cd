// SPDX-License-Identifier: Apache-2.0
#pragma once
// The tree of menus and items that pages build, and the GTK widgets that show it. A node may
// be shown in several places at once (an item appended to two menus has a widget in each);
// every widget follows the node's state. All of it lives on the main thread.

#include <gtk/gtk.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_decode.hpp"
#include "host/commands/core/accelerator.hpp"
#include "host/commands/core/image.hpp"
#include "host/gobject_ptr.hpp"
#include "host/window/host.hpp"
#include "runtime/plugin/channel.hpp"
#include "runtime/plugin/resource_table.hpp"

namespace orm::host {

enum class MenuKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };

enum class PredefinedItem {
    Separator,
    Copy,
    Cut,
    Paste,
    SelectAll,
    Undo,
    Redo,
    Minimize,
    Maximize,
    Fullscreen,
    Hide,
    CloseWindow,
    Quit
};

// The names pages use: "Menu", "Check", ...; "Copy", "SelectAll", ...
std::string_view kind_name(MenuKind kind);
std::string_view predefined_name(PredefinedItem item);

// An accelerator with the key and modifiers GTK shows for it.
struct MenuAccelerator {
    std::string text;
    guint key = 0;
    GdkModifierType modifiers = static_cast<GdkModifierType>(0);

    // Fails with invalid_accelerator_message, also for a key name no key has.
    static Result<MenuAccelerator> parse(std::string_view text);
};

class MenuNode;
using MenuNodePtr = std::shared_ptr<MenuNode>;

class MenuNode : public std::enable_shared_from_this<MenuNode> {
  public:
    MenuNode(Host& host, MenuKind kind, std::string id)
        : host_(host), kind_(kind), id_(std::move(id)) {}
    MenuNode(const MenuNode&) = delete;
    MenuNode& operator=(const MenuNode&) = delete;
    ~MenuNode();

    MenuKind kind() const { return kind_; }
    const std::string& id() const { return id_; }
    bool is_container() const { return kind_ == MenuKind::Menu || kind_ == MenuKind::Submenu; }
    bool is_separator() const {
        return kind_ == MenuKind::Predefined && predefined_ == PredefinedItem::Separator;
    }
    const std::vector<MenuNodePtr>& children() const { return children_; }

    // The page's id for it in the resource table, kept while the page holds it.
    ResourceId rid = 0;

    const std::string& text() const { return text_; }
    bool enabled() const { return enabled_; }
    bool checked() const { return checked_; }
    const std::optional<MenuAccelerator>& accelerator() const { return accelerator_; }
    PredefinedItem predefined() const { return predefined_; }

    void set_text(std::string text);
    void set_enabled(bool enabled);
    void set_checked(bool checked);
    void set_accelerator(std::optional<MenuAccelerator> accelerator);
    void set_icon(std::shared_ptr<const Image> icon);
    // Also gives the item its usual text and accelerator.
    void set_predefined(PredefinedItem item);
    void set_handler(std::optional<Channel> handler) { handler_ = std::move(handler); }

    // True when `node` is this one or sits somewhere below it.
    bool contains(const MenuNode* node) const;

    void insert(std::size_t position, const MenuNodePtr& child);
    // `position` must be in range.
    MenuNodePtr remove_at(std::size_t position);

    // The menu this container pops up, built on first use.
    GtkMenu* popup_menu();
    // A menu bar showing this menu; it keeps the menu alive while it exists.
    GtkWidget* build_bar();
    // A new widget showing this item, kept up to date until it is destroyed.
    GtkWidget* build();

  private:
    void hold(GtkWidget* widget);
    void fill_shell(GtkWidget* shell);
    void refresh();
    void update(GtkWidget* item);
    void run_predefined(GtkWidget* item);

    static void on_item_destroy(GtkWidget* widget, gpointer self);
    static void on_shell_destroy(GtkWidget* shell, gpointer self);
    static void on_toggled(GtkCheckMenuItem* item, gpointer self);
    static void on_activate(GtkMenuItem* item, gpointer self);

    Host& host_;
    MenuKind kind_;
    std::string id_;
    std::string text_;
    bool enabled_ = true;
    bool checked_ = false;
    std::optional<MenuAccelerator> accelerator_;
    std::shared_ptr<const Image> icon_;
    PredefinedItem predefined_ = PredefinedItem::Separator;
    std::optional<Channel> handler_;
    std::vector<MenuNodePtr> children_;
    std::vector<GtkWidget*> widgets_;  // item widgets, owned by their menus
    std::vector<GtkWidget*> shells_;   // menus and bars listing the children
    GObjectPtr<GtkWidget> popup_;
    bool syncing_ = false;
};

// The page's handle on a node. Released from any thread, so the node goes to the main thread.
class MenuResource : public Resource {
  public:
    explicit MenuResource(MenuNodePtr node) : node_(std::move(node)) {}
    ~MenuResource() override;
    const MenuNodePtr& node() const { return node_; }

  private:
    MenuNodePtr node_;
};

}  // namespace orm::host

template <>
struct orm::json::Decoder<orm::host::MenuKind> {
    static Result<orm::host::MenuKind> decode(const Node& node);
};

template <>
struct orm::json::Decoder<orm::host::PredefinedItem> {
    static Result<orm::host::PredefinedItem> decode(const Node& node);
};
