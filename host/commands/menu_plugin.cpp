#include "host/commands/menu_plugin.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/permissions/authorize.hpp"
#include "host/bridge/core/channel.hpp"
#include "host/commands/command_plugin.hpp"
#include "host/commands/core/image.hpp"
#include "host/commands/native_target.hpp"
#include "host/gobject_ptr.hpp"
#include "host/main_loop.hpp"

namespace orm::host {

std::string kind_mismatch_message(std::string_view command, std::string_view kind) {
    return "`" + std::string(command) + "` does not apply to " + std::string(kind);
}

std::string invalid_accelerator_message(std::string_view accelerator) {
    return "invalid accelerator `" + std::string(accelerator) + "`";
}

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

}  // namespace orm::host

namespace orm::json {

template <>
struct Decoder<host::MenuKind> {
    static Result<host::MenuKind> decode(const Node& node) {
        using K = host::MenuKind;
        return decode_variant<K>(node, {{"Menu", K::Menu},
                                        {"MenuItem", K::MenuItem},
                                        {"Predefined", K::Predefined},
                                        {"Submenu", K::Submenu},
                                        {"Check", K::Check},
                                        {"Icon", K::Icon}});
    }
};

template <>
struct Decoder<host::PredefinedItem> {
    static Result<host::PredefinedItem> decode(const Node& node) {
        using P = host::PredefinedItem;
        return decode_variant<P>(node, {{"Separator", P::Separator},
                                        {"Copy", P::Copy},
                                        {"Cut", P::Cut},
                                        {"Paste", P::Paste},
                                        {"SelectAll", P::SelectAll},
                                        {"Undo", P::Undo},
                                        {"Redo", P::Redo},
                                        {"Minimize", P::Minimize},
                                        {"Maximize", P::Maximize},
                                        {"Fullscreen", P::Fullscreen},
                                        {"Hide", P::Hide},
                                        {"CloseWindow", P::CloseWindow},
                                        {"Quit", P::Quit}});
    }
};

}  // namespace orm::json

namespace orm::host {

namespace {

using GListPtr = std::unique_ptr<GList, GFreeFn<g_list_free>>;
using GdkEventPtr = std::unique_ptr<GdkEvent, GFreeFn<gdk_event_free>>;

std::string_view kind_name(MenuKind kind) {
    switch (kind) {
        case MenuKind::Menu:
            return "Menu";
        case MenuKind::MenuItem:
            return "MenuItem";
        case MenuKind::Predefined:
            return "Predefined";
        case MenuKind::Submenu:
            return "Submenu";
        case MenuKind::Check:
            return "Check";
        case MenuKind::Icon:
            return "Icon";
    }
    return "Menu";
}

struct PredefinedInfo {
    std::string_view name;
    std::string_view text;
    std::string_view accelerator;
};

PredefinedInfo predefined_info(PredefinedItem item) {
    switch (item) {
        case PredefinedItem::Separator:
            return {"Separator", "", ""};
        case PredefinedItem::Copy:
            return {"Copy", "Copy", "CmdOrCtrl+C"};
        case PredefinedItem::Cut:
            return {"Cut", "Cut", "CmdOrCtrl+X"};
        case PredefinedItem::Paste:
            return {"Paste", "Paste", "CmdOrCtrl+V"};
        case PredefinedItem::SelectAll:
            return {"SelectAll", "Select All", "CmdOrCtrl+A"};
        case PredefinedItem::Undo:
            return {"Undo", "Undo", "CmdOrCtrl+Z"};
        case PredefinedItem::Redo:
            return {"Redo", "Redo", "CmdOrCtrl+Shift+Z"};
        case PredefinedItem::Minimize:
            return {"Minimize", "Minimize", ""};
        case PredefinedItem::Maximize:
            return {"Maximize", "Maximize", ""};
        case PredefinedItem::Fullscreen:
            return {"Fullscreen", "Toggle Full Screen", "F11"};
        case PredefinedItem::Hide:
            return {"Hide", "Hide", ""};
        case PredefinedItem::CloseWindow:
            return {"CloseWindow", "Close Window", "CmdOrCtrl+W"};
        case PredefinedItem::Quit:
            return {"Quit", "Quit", "CmdOrCtrl+Q"};
    }
    return {"Separator", "", ""};
}

// ---- accelerators
// ---------------------------------------------------------------------------------

// Shown next to an item's text; menus here only display them, nothing binds the keys.
struct Accelerator {
    std::string text;
    guint key = 0;
    GdkModifierType modifiers = static_cast<GdkModifierType>(0);
};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<GdkModifierType> modifier_named(std::string_view name) {
    const std::string n = lower(name);
    if (n == "ctrl" || n == "control" || n == "cmd" || n == "command" || n == "cmdorctrl" ||
        n == "commandorcontrol") {
        return GDK_CONTROL_MASK;
    }
    if (n == "shift") return GDK_SHIFT_MASK;
    if (n == "alt" || n == "option") return GDK_MOD1_MASK;
    if (n == "super" || n == "meta") return GDK_SUPER_MASK;
    return std::nullopt;
}

guint key_named(std::string_view name) {
    if (g_utf8_strlen(std::string(name).c_str(), -1) == 1) {
        return gdk_unicode_to_keyval(g_unichar_tolower(g_utf8_get_char(std::string(name).c_str())));
    }
    static const std::pair<std::string_view, const char*> aliases[] = {{"enter", "Return"},
                                                                       {"return", "Return"},
                                                                       {"space", "space"},
                                                                       {"tab", "Tab"},
                                                                       {"esc", "Escape"},
                                                                       {"escape", "Escape"},
                                                                       {"backspace", "BackSpace"},
                                                                       {"delete", "Delete"},
                                                                       {"insert", "Insert"},
                                                                       {"home", "Home"},
                                                                       {"end", "End"},
                                                                       {"pageup", "Page_Up"},
                                                                       {"pagedown", "Page_Down"},
                                                                       {"up", "Up"},
                                                                       {"down", "Down"},
                                                                       {"left", "Left"},
                                                                       {"right", "Right"},
                                                                       {"plus", "plus"},
                                                                       {"minus", "minus"}};
    const std::string n = lower(name);
    for (const auto& [alias, keysym] : aliases) {
        if (n == alias) return gdk_keyval_from_name(keysym);
    }
    // Function keys and any other X key name, as written ("F5", "Print").
    std::string upper_first(name);
    upper_first[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper_first[0])));
    return gdk_keyval_from_name(upper_first.c_str());
}

Result<Accelerator> parse_accelerator(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t plus = text.find('+', start);
        if (plus == std::string_view::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    // "Ctrl++" ends in the plus key.
    if (parts.size() >= 2 && parts.back().empty() && parts[parts.size() - 2].empty()) {
        parts.pop_back();
        parts.back() = "plus";
    }
    if (parts.empty() || parts.back().empty()) return fail(invalid_accelerator_message(text));
    Accelerator accelerator;
    accelerator.text = std::string(text);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto modifier = modifier_named(parts[i]);
        if (!modifier) return fail(invalid_accelerator_message(text));
        accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | *modifier);
    }
    accelerator.key = key_named(parts.back());
    if (accelerator.key == 0 || accelerator.key == GDK_KEY_VoidSymbol)
        return fail(invalid_accelerator_message(text));
    return accelerator;
}

// ---- the native menu model
// ------------------------------------------------------------------------

class MenuNode;
using NodePtr = std::shared_ptr<MenuNode>;

constexpr const char* node_key = "ormentaplan-menu-node";
constexpr const char* window_menu_key = "ormentaplan-window-menu";

std::atomic<std::uint64_t> next_item_number{1};

// The window an item acts for: the window of its menu bar, or the one its popup is attached to.
GtkWindow* window_of_item(GtkWidget* item) {
    GtkWidget* widget = item;
    while (widget) {
        if (GTK_IS_MENU(widget)) {
            widget = gtk_menu_get_attach_widget(GTK_MENU(widget));
            continue;
        }
        if (GTK_IS_WINDOW(widget) &&
            gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL) {
            return GTK_WINDOW(widget);
        }
        widget = gtk_widget_get_parent(widget);
    }
    return nullptr;
}

GtkAccelLabel* label_in(GtkWidget* item) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (child && GTK_IS_ACCEL_LABEL(child)) return GTK_ACCEL_LABEL(child);
    if (child && GTK_IS_BOX(child)) {
        GListPtr children(gtk_container_get_children(GTK_CONTAINER(child)));
        for (GList* l = children.get(); l; l = l->next) {
            if (GTK_IS_ACCEL_LABEL(l->data)) return GTK_ACCEL_LABEL(l->data);
        }
    }
    return nullptr;
}

GtkImage* image_in(GtkWidget* item) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (!child || !GTK_IS_BOX(child)) return nullptr;
    GListPtr children(gtk_container_get_children(GTK_CONTAINER(child)));
    for (GList* l = children.get(); l; l = l->next) {
        if (GTK_IS_IMAGE(l->data)) return GTK_IMAGE(l->data);
    }
    return nullptr;
}

// Menu icons are shown at most 16 units high.
GObjectPtr<GdkPixbuf> icon_pixbuf(const Image& image) {
    GBytesPtr bytes(g_bytes_new(image.rgba().data(), image.rgba().size()));
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
        static_cast<int>(image.height()), static_cast<int>(image.width() * 4)));
    constexpr int max_side = 16;
    if (image.height() <= max_side) return pixbuf;
    const int width = std::max(1, static_cast<int>(image.width() * max_side / image.height()));
    return GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(pixbuf.get(), width, max_side, GDK_INTERP_BILINEAR));
}

// One menu, submenu or item as the page sees it, with every GTK widget that shows it: an item
// appended to two menus has a widget in each. All of it lives on the main thread.
class MenuNode : public std::enable_shared_from_this<MenuNode> {
  public:
    MenuNode(Host& host, MenuKind kind, std::string id)
        : host_(host), kind_(kind), id_(std::move(id)) {}
    MenuNode(const MenuNode&) = delete;
    MenuNode& operator=(const MenuNode&) = delete;

    ~MenuNode() {
        for (GtkWidget* widget : widgets_) g_signal_handlers_disconnect_by_data(widget, this);
        for (GtkWidget* shell : shells_) g_signal_handlers_disconnect_by_data(shell, this);
        if (popup_) gtk_widget_destroy(popup_.get());
    }

    MenuKind kind() const { return kind_; }
    const std::string& id() const { return id_; }
    bool is_container() const { return kind_ == MenuKind::Menu || kind_ == MenuKind::Submenu; }
    bool is_separator() const {
        return kind_ == MenuKind::Predefined && predefined_ == PredefinedItem::Separator;
    }
    const std::vector<NodePtr>& children() const { return children_; }

    // The page's id for it in the resource table, kept while the page holds it.
    ResourceId rid = 0;

    const std::string& text() const { return text_; }
    bool enabled() const { return enabled_; }
    bool checked() const { return checked_; }
    const std::optional<Accelerator>& accelerator() const { return accelerator_; }
    PredefinedItem predefined() const { return predefined_; }

    void set_text(std::string text) {
        text_ = std::move(text);
        refresh();
    }
    void set_enabled(bool enabled) {
        enabled_ = enabled;
        refresh();
    }
    void set_checked(bool checked) {
        checked_ = checked;
        refresh();
    }
    void set_accelerator(std::optional<Accelerator> accelerator) {
        accelerator_ = std::move(accelerator);
        refresh();
    }
    void set_icon(std::shared_ptr<const Image> icon) {
        icon_ = std::move(icon);
        refresh();
    }
    void set_predefined(PredefinedItem item) { predefined_ = item; }
    void set_handler(std::optional<Channel> handler) { handler_ = std::move(handler); }

    // True when `node` is this one or sits somewhere below it.
    bool contains(const MenuNode* node) const {
        if (node == this) return true;
        return std::any_of(children_.begin(), children_.end(),
                           [&](const NodePtr& c) { return c->contains(node); });
    }

    void insert(std::size_t position, const NodePtr& child) {
        position = std::min(position, children_.size());
        children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), child);
        for (GtkWidget* shell : shells_) {
            gtk_menu_shell_insert(GTK_MENU_SHELL(shell), child->build(),
                                  static_cast<int>(position));
        }
    }

    NodePtr remove_at(std::size_t position) {
        NodePtr child = children_[position];
        children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
        // Copied: a removed submenu widget takes its own shells along, never this node's.
        const std::vector<GtkWidget*> shells = shells_;
        for (GtkWidget* shell : shells) {
            GListPtr widgets(gtk_container_get_children(GTK_CONTAINER(shell)));
            if (GList* nth = g_list_nth(widgets.get(), static_cast<guint>(position))) {
                gtk_widget_destroy(GTK_WIDGET(nth->data));
            }
        }
        return child;
    }

    // The menu this container pops up, built on first use.
    GtkMenu* popup_menu() {
        if (!popup_) {
            popup_ = GObjectPtr<GtkWidget>::ref(gtk_menu_new());
            fill_shell(popup_.get());
        }
        return GTK_MENU(popup_.get());
    }

    // A menu bar showing this menu; it keeps the menu alive while it exists.
    GtkWidget* build_bar() {
        GtkWidget* bar = gtk_menu_bar_new();
        hold(bar);
        fill_shell(bar);
        return bar;
    }

    // A new widget showing this item, kept up to date until it is destroyed.
    GtkWidget* build() {
        GtkWidget* item = nullptr;
        if (is_separator()) {
            item = gtk_separator_menu_item_new();
        } else if (kind_ == MenuKind::Check) {
            item = gtk_check_menu_item_new_with_label(text_.c_str());
        } else if (kind_ == MenuKind::Icon) {
            item = gtk_menu_item_new();
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
            GtkWidget* label = gtk_accel_label_new(text_.c_str());
            gtk_label_set_xalign(GTK_LABEL(label), 0);
            gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
            gtk_box_pack_start(GTK_BOX(box), gtk_image_new(), FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
            gtk_container_add(GTK_CONTAINER(item), box);
        } else {
            item = gtk_menu_item_new_with_label(text_.c_str());
        }
        if (kind_ == MenuKind::Submenu) {
            GtkWidget* submenu = gtk_menu_new();
            fill_shell(submenu);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        }
        hold(item);
        widgets_.push_back(item);
        g_signal_connect(item, "destroy", G_CALLBACK(on_item_destroy), this);
        g_signal_connect(item, "activate", G_CALLBACK(on_activate), this);
        if (kind_ == MenuKind::Check)
            g_signal_connect(item, "toggled", G_CALLBACK(on_toggled), this);
        update(item);
        gtk_widget_show_all(item);
        return item;
    }

  private:
    // Widgets that show this node hold it, so it lives as long as any of them.
    void hold(GtkWidget* widget) {
        g_object_set_data_full(G_OBJECT(widget), node_key, new NodePtr(shared_from_this()),
                               [](gpointer p) { delete static_cast<NodePtr*>(p); });
    }

    void fill_shell(GtkWidget* shell) {
        shells_.push_back(shell);
        g_signal_connect(shell, "destroy", G_CALLBACK(on_shell_destroy), this);
        for (const auto& child : children_)
            gtk_menu_shell_append(GTK_MENU_SHELL(shell), child->build());
    }

    void refresh() {
        for (GtkWidget* widget : widgets_) update(widget);
    }

    void update(GtkWidget* item) {
        if (GtkAccelLabel* label = label_in(item)) {
            gtk_label_set_text(GTK_LABEL(label), text_.c_str());
            gtk_accel_label_set_accel(
                label, accelerator_ ? accelerator_->key : 0,
                accelerator_ ? accelerator_->modifiers : static_cast<GdkModifierType>(0));
        }
        gtk_widget_set_sensitive(item, enabled_);
        if (kind_ == MenuKind::Check) {
            // Setting the state emits activate, which must not reach the page.
            syncing_ = true;
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked_);
            syncing_ = false;
        }
        if (GtkImage* image = image_in(item)) {
            if (icon_) {
                gtk_image_set_from_pixbuf(image, icon_pixbuf(*icon_).get());
            } else {
                gtk_image_clear(image);
            }
        }
    }

    static void on_item_destroy(GtkWidget* widget, gpointer self) {
        auto* node = static_cast<MenuNode*>(self);
        std::erase(node->widgets_, widget);
    }

    static void on_shell_destroy(GtkWidget* shell, gpointer self) {
        auto* node = static_cast<MenuNode*>(self);
        std::erase(node->shells_, shell);
        // The popup went with the window it was attached to; the next popup builds a new one.
        if (node->popup_.get() == shell) post_to_main([gone = std::move(node->popup_)] {});
    }

    static void on_toggled(GtkCheckMenuItem* item, gpointer self) {
        auto* node = static_cast<MenuNode*>(self);
        if (node->syncing_) return;
        node->checked_ = gtk_check_menu_item_get_active(item);
        node->refresh();
    }

    static void on_activate(GtkMenuItem* item, gpointer self) {
        auto* node = static_cast<MenuNode*>(self);
        if (node->syncing_ || node->kind_ == MenuKind::Submenu) return;
        if (node->kind_ == MenuKind::Predefined) {
            node->run_predefined(GTK_WIDGET(item));
        } else if (node->handler_) {
            node->handler_->send_json_text(json::Value(node->id_).dump());
        }
    }

    void run_predefined(GtkWidget* item) {
        GtkWindow* window = window_of_item(item);
        if (predefined_ == PredefinedItem::Quit) {
            for (const auto& label : host_.window_labels()) {
                if (GtkWindow* w = host_.gtk_window(label)) gtk_widget_destroy(GTK_WIDGET(w));
            }
            return;
        }
        if (!window) return;
        GtkWidget* focus = gtk_window_get_focus(window);
        WebKitWebView* view = focus && WEBKIT_IS_WEB_VIEW(focus) ? WEBKIT_WEB_VIEW(focus) : nullptr;
        auto edit = [view](const char* command) {
            if (view) webkit_web_view_execute_editing_command(view, command);
        };
        switch (predefined_) {
            case PredefinedItem::Separator:
                break;
            case PredefinedItem::Copy:
                edit(WEBKIT_EDITING_COMMAND_COPY);
                break;
            case PredefinedItem::Cut:
                edit(WEBKIT_EDITING_COMMAND_CUT);
                break;
            case PredefinedItem::Paste:
                edit(WEBKIT_EDITING_COMMAND_PASTE);
                break;
            case PredefinedItem::SelectAll:
                edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
                break;
            case PredefinedItem::Undo:
                edit(WEBKIT_EDITING_COMMAND_UNDO);
                break;
            case PredefinedItem::Redo:
                edit(WEBKIT_EDITING_COMMAND_REDO);
                break;
            case PredefinedItem::Minimize:
                gtk_window_iconify(window);
                break;
            case PredefinedItem::Maximize:
                if (gtk_window_is_maximized(window))
                    gtk_window_unmaximize(window);
                else
                    gtk_window_maximize(window);
                break;
            case PredefinedItem::Fullscreen: {
                GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
                if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) {
                    gtk_window_unfullscreen(window);
                } else {
                    gtk_window_fullscreen(window);
                }
                break;
            }
            case PredefinedItem::Hide:
                gtk_widget_hide(GTK_WIDGET(window));
                break;
            case PredefinedItem::CloseWindow:
                gtk_window_close(window);
                break;
            case PredefinedItem::Quit:
                break;
        }
    }

    Host& host_;
    MenuKind kind_;
    std::string id_;
    std::string text_;
    bool enabled_ = true;
    bool checked_ = false;
    std::optional<Accelerator> accelerator_;
    std::shared_ptr<const Image> icon_;
    PredefinedItem predefined_ = PredefinedItem::Separator;
    std::optional<Channel> handler_;
    std::vector<NodePtr> children_;
    std::vector<GtkWidget*> widgets_;  // item widgets, owned by their menus
    std::vector<GtkWidget*> shells_;   // menus and bars listing the children
    GObjectPtr<GtkWidget> popup_;
    bool syncing_ = false;
};

// The page's handle on a node. Released from any thread, so the node goes to the main thread.
class MenuResource : public Resource {
  public:
    explicit MenuResource(NodePtr node) : node_(std::move(node)) {}
    ~MenuResource() override {
        if (node_) run_on_main([node = std::move(node_)]() mutable { node.reset(); });
    }
    const NodePtr& node() const { return node_; }

  private:
    NodePtr node_;
};

// ---- commands -----------------------------------------------------------------------------------

class MenuCommands {
  public:
    MenuCommands(Host& host, const Invocation& call, ResourceTable& table)
        : host_(host), call_(call), table_(table) {}

    // The node under `rid` when it is of `kind`.
    Result<NodePtr> lookup(ResourceId rid, MenuKind kind) const {
        auto resource = table_.get<MenuResource>(rid);
        if (!resource) return fail(std::move(resource).error());
        if ((*resource)->node()->kind() != kind) return fail(invalid_resource_message(rid));
        return (*resource)->node();
    }

    // The node the command is about: `rid` and `kind`.
    Result<NodePtr> target() const {
        auto rid = call_.arg<ResourceId>("rid");
        if (!rid) return fail(std::move(rid).error());
        auto kind = call_.arg<MenuKind>("kind");
        if (!kind) return fail(std::move(kind).error());
        return lookup(*rid, *kind);
    }

    Result<NodePtr> target_of(std::initializer_list<MenuKind> kinds) const {
        auto node = target();
        if (!node) return node;
        if (std::find(kinds.begin(), kinds.end(), (*node)->kind()) == kinds.end()) {
            return fail(kind_mismatch_message(call_.command(), kind_name((*node)->kind())));
        }
        return node;
    }

    // The id the page knows the node by; a node the page never got, or closed, gets a new one.
    Result<ResourceId> rid_of(const NodePtr& node) {
        if (auto held = table_.get<MenuResource>(node->rid); held && (*held)->node() == node)
            return node->rid;
        auto rid = table_.add(std::make_shared<MenuResource>(node));
        if (!rid) return fail(std::move(rid).error());
        node->rid = *rid;
        return *rid;
    }

    Result<json::Value> describe(const NodePtr& node) {
        auto rid = rid_of(node);
        if (!rid) return fail(std::move(rid).error());
        json::Value value = json::Value::object();
        value["rid"] = *rid;
        value["kind"] = kind_name(node->kind());
        value["id"] = node->id();
        if (node->kind() == MenuKind::Menu) return value;
        if (node->kind() == MenuKind::Predefined)
            value["item"] = predefined_info(node->predefined()).name;
        value["text"] = node->text();
        value["enabled"] = node->enabled();
        if (node->kind() == MenuKind::Check) value["checked"] = node->checked();
        if (node->kind() == MenuKind::MenuItem || node->kind() == MenuKind::Check ||
            node->kind() == MenuKind::Icon || node->kind() == MenuKind::Predefined) {
            value["accelerator"] =
                node->accelerator() ? json::Value(node->accelerator()->text) : json::Value(nullptr);
        }
        return value;
    }

    // A new node from its description, or the existing one a `{rid, kind}` names.
    Result<NodePtr> item_from(const json::Node& node, std::string_view key,
                              const std::optional<Channel>& handler, bool allow_menu = false) {
        auto bad = [&](std::string reason) {
            return fail(invalid_args_message(key, call_.command(), reason));
        };
        auto fields = json::Fields::of(node, "struct MenuItemDescription");
        if (!fields) return bad(std::move(fields).error());
        auto kind = fields->required<MenuKind>("kind");
        if (!kind) return bad(std::move(kind).error());
        if (*kind == MenuKind::Menu && !allow_menu) return fail(std::string(menu_as_item_message));
        auto rid = fields->optional<ResourceId>("rid");
        if (!rid) return bad(std::move(rid).error());
        if (*rid) return lookup(**rid, *kind);

        auto id = fields->optional<std::string>("id");
        if (!id) return bad(std::move(id).error());
        auto made = std::make_shared<MenuNode>(
            host_, *kind, id->value_or("item-" + std::to_string(next_item_number.fetch_add(1))));
        made->set_handler(handler);

        if (*kind == MenuKind::Predefined) {
            auto item = fields->required<PredefinedItem>("item");
            if (!item) return bad(std::move(item).error());
            made->set_predefined(*item);
            const PredefinedInfo info = predefined_info(*item);
            made->set_text(std::string(info.text));
            if (!info.accelerator.empty())
                made->set_accelerator(parse_accelerator(info.accelerator).value());
        }
        if (*kind != MenuKind::Menu) {
            auto text = fields->optional<std::string>("text");
            if (!text) return bad(std::move(text).error());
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
        if (*kind == MenuKind::MenuItem || *kind == MenuKind::Check || *kind == MenuKind::Icon ||
            *kind == MenuKind::Predefined) {
            auto text = fields->optional<std::string>("accelerator");
            if (!text) return bad(std::move(text).error());
            if (*text) {
                auto accelerator = parse_accelerator(**text);
                if (!accelerator) return fail(std::move(accelerator).error());
                made->set_accelerator(std::move(*accelerator));
            }
        }
        if (*kind == MenuKind::Icon) {
            auto icon = fields->optional<ResourceId>("icon");
            if (!icon) return bad(std::move(icon).error());
            if (*icon) {
                auto image = table_.get<Image>(**icon);
                if (!image) return fail(std::move(image).error());
                made->set_icon(std::move(*image));
            }
        }
        if (made->is_container()) {
            auto items = fields->find("items");
            if (!items) return bad(std::move(items).error());
            if (*items) {
                auto children = items_from(**items, key, handler);
                if (!children) return fail(std::move(children).error());
                for (const auto& child : *children) made->insert(made->children().size(), child);
            }
        }
        return made;
    }

    // One description or an array of them.
    Result<std::vector<NodePtr>> items_from(const json::Node& node, std::string_view key,
                                            const std::optional<Channel>& handler) {
        std::vector<NodePtr> items;
        if (!node.value().is_array()) {
            auto item = item_from(node, key, handler);
            if (!item) return fail(std::move(item).error());
            items.push_back(std::move(*item));
            return items;
        }
        for (std::size_t i = 0; i < node.value().size(); ++i) {
            auto item = item_from(node.element(i), key, handler);
            if (!item) return fail(std::move(item).error());
            items.push_back(std::move(*item));
        }
        return items;
    }

    Result<json::Value> run_new() {
        auto kind = call_.arg<MenuKind>("kind");
        if (!kind) return fail(std::move(kind).error());
        auto handler = handler_arg();
        if (!handler) return fail(std::move(handler).error());
        json::Value options = json::Value::object();
        auto given = call_.optional_arg<json::Value>("options");
        if (!given) return fail(std::move(given).error());
        if (*given) {
            if (!(*given)->is_object()) {
                return fail(invalid_args_message(
                    "options", call_.command(),
                    json::invalid_type(**given, "struct MenuItemDescription")));
            }
            options = std::move(**given);
        }
        options["kind"] = kind_name(*kind);
        options.erase("rid");
        auto node = item_from(json::Node(options), "options", *handler, true);
        if (!node) return fail(std::move(node).error());
        return handle_of(*node);
    }

    Result<json::Value> run_create_default() {
        auto handler = handler_arg();
        if (!handler) return fail(std::move(handler).error());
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
        items.push_back(submenu("View", json::Value::array({predefined("Fullscreen")})));
        items.push_back(submenu("Window", {predefined("Minimize"), predefined("Maximize"),
                                           predefined("Separator"), predefined("CloseWindow")}));
        const json::Value description{{"kind", "Menu"}, {"items", std::move(items)}};
        auto node = item_from(json::Node(description), "options", *handler, true);
        if (!node) return fail(std::move(node).error());
        return handle_of(*node);
    }

    // `append`, `prepend`, `insert`.
    Result<json::Value> run_insert(std::optional<std::size_t> fixed_position) {
        auto container = target_of({MenuKind::Menu, MenuKind::Submenu});
        if (!container) return fail(std::move(container).error());
        std::size_t position = 0;
        if (fixed_position) {
            position = std::min(*fixed_position, (*container)->children().size());
        } else {
            auto given = call_.arg<std::size_t>("position");
            if (!given) return fail(std::move(given).error());
            position = *given;
        }
        auto items_value = call_.arg<json::Value>("items");
        if (!items_value) return fail(std::move(items_value).error());
        auto items = items_from(json::Node(*items_value), "items", std::nullopt);
        if (!items) return fail(std::move(items).error());
        for (const auto& item : *items) {
            if (item->contains(container->get())) return fail(std::string(submenu_cycle_message));
        }
        for (const auto& item : *items) {
            position = std::min(position, (*container)->children().size());
            (*container)->insert(position++, item);
        }
        return json::Value(nullptr);
    }

    Result<json::Value> run_remove() {
        auto container = target_of({MenuKind::Menu, MenuKind::Submenu});
        if (!container) return fail(std::move(container).error());
        auto item_value = call_.arg<json::Value>("item");
        if (!item_value) return fail(std::move(item_value).error());
        auto fields = json::Fields::of(json::Node(*item_value), "struct MenuItemReference");
        if (!fields) return fail(invalid_args_message("item", call_.command(), fields.error()));
        auto rid = fields->required<ResourceId>("rid");
        if (!rid) return fail(invalid_args_message("item", call_.command(), rid.error()));
        auto kind = fields->required<MenuKind>("kind");
        if (!kind) return fail(invalid_args_message("item", call_.command(), kind.error()));
        auto item = lookup(*rid, *kind);
        if (!item) return fail(std::move(item).error());
        const auto& children = (*container)->children();
        const auto it = std::find(children.begin(), children.end(), *item);
        if (it == children.end()) return fail(std::string(item_not_in_menu_message));
        (*container)->remove_at(static_cast<std::size_t>(it - children.begin()));
        return json::Value(nullptr);
    }

    Result<json::Value> run_remove_at() {
        auto container = target_of({MenuKind::Menu, MenuKind::Submenu});
        if (!container) return fail(std::move(container).error());
        auto position = call_.arg<std::size_t>("position");
        if (!position) return fail(std::move(position).error());
        if (*position >= (*container)->children().size()) return json::Value(nullptr);
        return describe((*container)->remove_at(*position));
    }

    Result<json::Value> run_items() {
        auto container = target_of({MenuKind::Menu, MenuKind::Submenu});
        if (!container) return fail(std::move(container).error());
        json::Value items = json::Value::array();
        for (const auto& child : (*container)->children()) {
            auto description = describe(child);
            if (!description) return fail(std::move(description).error());
            items.push_back(std::move(*description));
        }
        return items;
    }

    Result<json::Value> run_get() {
        auto container = target_of({MenuKind::Menu, MenuKind::Submenu});
        if (!container) return fail(std::move(container).error());
        auto id = call_.arg<std::string>("id");
        if (!id) return fail(std::move(id).error());
        if (NodePtr found = find_by_id(*container, *id)) return describe(found);
        return json::Value(nullptr);
    }

    Result<json::Value> run_popup() {
        auto container = target_of({MenuKind::Menu, MenuKind::Submenu});
        if (!container) return fail(std::move(container).error());
        auto window = target_window(host_, call_, "window");
        if (!window) return fail(std::move(window).error());
        auto at = call_.optional_arg<json::Value>("at");
        if (!at) return fail(std::move(at).error());
        std::optional<std::pair<double, double>> point;
        if (*at) {
            auto fields = json::Fields::of(json::Node(**at), "struct PhysicalPosition");
            if (!fields) return fail(invalid_args_message("at", call_.command(), fields.error()));
            auto x = fields->required<double>("x");
            if (!x) return fail(invalid_args_message("at", call_.command(), x.error()));
            auto y = fields->required<double>("y");
            if (!y) return fail(invalid_args_message("at", call_.command(), y.error()));
            point = std::pair{*x, *y};
        }
        popup((*container)->popup_menu(), *window, point);
        return json::Value(nullptr);
    }

    Result<json::Value> run_set_as_window_menu(bool every_window) {
        auto rid = call_.arg<ResourceId>("rid");
        if (!rid) return fail(std::move(rid).error());
        auto menu = lookup(*rid, MenuKind::Menu);
        if (!menu) return fail(std::move(menu).error());
        std::vector<GtkWindow*> windows;
        if (every_window) {
            for (const auto& label : host_.window_labels()) {
                if (GtkWindow* w = host_.gtk_window(label)) windows.push_back(w);
            }
        } else {
            auto window = target_window(host_, call_, "window");
            if (!window) return fail(std::move(window).error());
            windows.push_back(*window);
        }
        for (GtkWindow* window : windows) {
            if (auto status = set_window_menu(window, *menu); !status)
                return fail(std::move(status).error());
        }
        return json::Value(nullptr);
    }

    Result<json::Value> run_property() {
        const std::string_view command = call_.command();
        const auto items = {MenuKind::MenuItem, MenuKind::Predefined, MenuKind::Submenu,
                            MenuKind::Check, MenuKind::Icon};
        if (command == "text" || command == "is_enabled") {
            auto node = target_of(items);
            if (!node) return fail(std::move(node).error());
            return command == "text" ? json::Value((*node)->text())
                                     : json::Value((*node)->enabled());
        }
        if (command == "set_text") {
            auto node = target_of(items);
            if (!node) return fail(std::move(node).error());
            auto text = call_.arg<std::string>("text");
            if (!text) return fail(std::move(text).error());
            (*node)->set_text(std::move(*text));
            return json::Value(nullptr);
        }
        if (command == "set_enabled") {
            auto node = target_of(items);
            if (!node) return fail(std::move(node).error());
            auto enabled = call_.arg<bool>("enabled");
            if (!enabled) return fail(std::move(enabled).error());
            (*node)->set_enabled(*enabled);
            return json::Value(nullptr);
        }
        if (command == "is_checked" || command == "set_checked") {
            auto node = target_of({MenuKind::Check});
            if (!node) return fail(std::move(node).error());
            if (command == "is_checked") return json::Value((*node)->checked());
            auto checked = call_.arg<bool>("checked");
            if (!checked) return fail(std::move(checked).error());
            (*node)->set_checked(*checked);
            return json::Value(nullptr);
        }
        if (command == "set_accelerator") {
            auto node = target_of({MenuKind::MenuItem, MenuKind::Check, MenuKind::Icon});
            if (!node) return fail(std::move(node).error());
            auto text = call_.optional_arg<std::string>("accelerator");
            if (!text) return fail(std::move(text).error());
            if (!*text || (*text)->empty()) {
                (*node)->set_accelerator(std::nullopt);
                return json::Value(nullptr);
            }
            auto accelerator = parse_accelerator(**text);
            if (!accelerator) return fail(std::move(accelerator).error());
            (*node)->set_accelerator(std::move(*accelerator));
            return json::Value(nullptr);
        }
        if (command == "set_icon") {
            auto node = target_of({MenuKind::Icon});
            if (!node) return fail(std::move(node).error());
            auto icon = call_.optional_arg<ResourceId>("icon");
            if (!icon) return fail(std::move(icon).error());
            if (!*icon) {
                (*node)->set_icon(nullptr);
                return json::Value(nullptr);
            }
            auto image = table_.get<Image>(**icon);
            if (!image) return fail(std::move(image).error());
            (*node)->set_icon(std::move(*image));
            return json::Value(nullptr);
        }
        return fail(command_not_found(command));
    }

  private:
    Result<std::optional<Channel>> handler_arg() const {
        auto given = call_.optional_arg<std::string>("handler");
        if (!given) return fail(std::move(given).error());
        if (!*given) return std::optional<Channel>{};
        auto channel = call_.channel_arg("handler");
        if (!channel) return fail(std::move(channel).error());
        return std::optional<Channel>(std::move(*channel));
    }

    // `[rid, id]` of a node the page just made.
    Result<json::Value> handle_of(const NodePtr& node) {
        auto rid = rid_of(node);
        if (!rid) return fail(std::move(rid).error());
        return json::Value::array({*rid, node->id()});
    }

    static NodePtr find_by_id(const NodePtr& container, std::string_view id) {
        for (const auto& child : container->children()) {
            if (child->id() == id) return child;
            if (NodePtr found = find_by_id(child, id)) return found;
        }
        return nullptr;
    }

    static void popup(GtkMenu* menu, GtkWindow* window,
                      std::optional<std::pair<double, double>> at) {
        GtkWidget* attach = gtk_menu_get_attach_widget(menu);
        if (attach != GTK_WIDGET(window)) {
            if (attach) gtk_menu_detach(menu);
            gtk_menu_attach_to_widget(menu, GTK_WIDGET(window), nullptr);
        }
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
        const int scale = scale_of(GTK_WIDGET(window));
        const GdkRectangle rect{static_cast<int>(at->first / scale),
                                static_cast<int>(at->second / scale), 1, 1};
        gtk_menu_popup_at_rect(menu, gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                               event.get());
    }

    static GdkEventPtr synthetic_press(GdkWindow* window) {
        GdkEventPtr event{gdk_event_new(GDK_BUTTON_PRESS)};
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.button = GDK_BUTTON_SECONDARY;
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

    static Status set_window_menu(GtkWindow* window, const NodePtr& menu) {
        GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
        if (!content || !GTK_IS_BOX(content))
            return fail(std::string(window_menu_unavailable_message));
        if (auto* previous =
                static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), window_menu_key))) {
            gtk_widget_destroy(previous);
        }
        GtkWidget* bar = menu->build_bar();
        gtk_box_pack_start(GTK_BOX(content), bar, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(content), bar, 0);
        gtk_widget_show_all(bar);
        g_object_set_data(G_OBJECT(window), window_menu_key, bar);
        g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer owner) {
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

std::shared_ptr<Plugin> make_menu_plugin(Host& host, ResourceTables& resources) {
    Host* hostp = &host;
    ResourceTables* tables = &resources;
    CommandTable table;
    auto add = [&](std::string_view name, std::function<Result<json::Value>(MenuCommands&)> run) {
        table[std::string(name)] = {RunOn::Main,
                                    [hostp, tables, run = std::move(run)](Invocation& call) {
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
