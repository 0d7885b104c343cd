// SPDX-License-Identifier: Apache-2.0
#include "host/commands/menu_node.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <utility>

#include "base/enum_names.hpp"
#include "host/main_loop.hpp"

namespace orm::host {

namespace {

using GListPtr = std::unique_ptr<GList, GFreeFn<g_list_free>>;

// Read in both directions, by kind_name for output and by the JSON decoder for input, so a changed
// spelling changes what pages must send as well as what they receive.
constexpr auto kind_names = enum_names<MenuKind>({{"Menu", MenuKind::Menu},
                                                  {"MenuItem", MenuKind::MenuItem},
                                                  {"Predefined", MenuKind::Predefined},
                                                  {"Submenu", MenuKind::Submenu},
                                                  {"Check", MenuKind::Check},
                                                  {"Icon", MenuKind::Icon}});

// These are the names in the JSON, kept apart from the shown texts below: SelectAll travels as
// "SelectAll" but reads "Select All" in the menu.
constexpr auto predefined_names =
    enum_names<PredefinedItem>({{"Separator", PredefinedItem::Separator},
                                {"Copy", PredefinedItem::Copy},
                                {"Cut", PredefinedItem::Cut},
                                {"Paste", PredefinedItem::Paste},
                                {"SelectAll", PredefinedItem::SelectAll},
                                {"Undo", PredefinedItem::Undo},
                                {"Redo", PredefinedItem::Redo},
                                {"Minimize", PredefinedItem::Minimize},
                                {"Maximize", PredefinedItem::Maximize},
                                {"Fullscreen", PredefinedItem::Fullscreen},
                                {"Hide", PredefinedItem::Hide},
                                {"CloseWindow", PredefinedItem::CloseWindow},
                                {"Quit", PredefinedItem::Quit}});

// The text a predefined item shows, and its accelerator.
constexpr auto predefined_texts =
    enum_names<PredefinedItem>({{"Copy", PredefinedItem::Copy},
                                {"Cut", PredefinedItem::Cut},
                                {"Paste", PredefinedItem::Paste},
                                {"Select All", PredefinedItem::SelectAll},
                                {"Undo", PredefinedItem::Undo},
                                {"Redo", PredefinedItem::Redo},
                                {"Minimize", PredefinedItem::Minimize},
                                {"Maximize", PredefinedItem::Maximize},
                                {"Toggle Full Screen", PredefinedItem::Fullscreen},
                                {"Hide", PredefinedItem::Hide},
                                {"Close Window", PredefinedItem::CloseWindow},
                                {"Quit", PredefinedItem::Quit}});

// Separator, Minimize, Maximize and Hide have no entry, and set_predefined takes an empty lookup
// to mean no accelerator. The texts listed here must parse, because set_predefined uses the result
// without testing it.
constexpr auto predefined_accelerators =
    enum_names<PredefinedItem>({{"CmdOrCtrl+C", PredefinedItem::Copy},
                                {"CmdOrCtrl+X", PredefinedItem::Cut},
                                {"CmdOrCtrl+V", PredefinedItem::Paste},
                                {"CmdOrCtrl+A", PredefinedItem::SelectAll},
                                {"CmdOrCtrl+Z", PredefinedItem::Undo},
                                {"CmdOrCtrl+Shift+Z", PredefinedItem::Redo},
                                {"F11", PredefinedItem::Fullscreen},
                                {"CmdOrCtrl+W", PredefinedItem::CloseWindow},
                                {"CmdOrCtrl+Q", PredefinedItem::Quit}});

// Predefined items that are the focused web view's editing commands.
constexpr auto editing_commands =
    enum_names<PredefinedItem>({{WEBKIT_EDITING_COMMAND_COPY, PredefinedItem::Copy},
                                {WEBKIT_EDITING_COMMAND_CUT, PredefinedItem::Cut},
                                {WEBKIT_EDITING_COMMAND_PASTE, PredefinedItem::Paste},
                                {WEBKIT_EDITING_COMMAND_SELECT_ALL, PredefinedItem::SelectAll},
                                {WEBKIT_EDITING_COMMAND_UNDO, PredefinedItem::Undo},
                                {WEBKIT_EDITING_COMMAND_REDO, PredefinedItem::Redo}});

// GTK 3 has no mask named for Alt; the key is normally mapped to Mod1.
constexpr std::pair<Modifier, GdkModifierType> gdk_modifiers[] = {
    {Modifier::Control, GDK_CONTROL_MASK},
    {Modifier::Shift, GDK_SHIFT_MASK},
    {Modifier::Alt, GDK_MOD1_MASK},
    {Modifier::Super, GDK_SUPER_MASK}};

// Object data key under which a widget keeps its shared pointer to the node; see hold.
constexpr const char* node_key = "ormentaplan-menu-node";

// The window an item acts for: the window of its menu bar, or the one its popup is attached to.
GtkWindow* window_of_item(GtkWidget* item) {
    // A menu is not a child of the widget that opens it, so at a GtkMenu the walk continues from
    // the widget it is attached to. For an item in a bar's File menu the path is the item, the
    // File menu, the File item, the bar, the content box and then the window.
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
    // Reached when a menu is attached to nothing. run_predefined then does nothing, except for
    // Quit.
    return nullptr;
}

// Plain and check items have the label as their direct child, while icon items have it inside the
// box made by build. A separator has no label, so null is a normal answer that update must handle.
GtkAccelLabel* label_in(GtkWidget* item) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (child && GTK_IS_ACCEL_LABEL(child)) return GTK_ACCEL_LABEL(child);
    if (child && GTK_IS_BOX(child)) {
        // GTK hands over a new list that has to be freed, but the widgets in it still belong to
        // the container.
        GListPtr children(gtk_container_get_children(GTK_CONTAINER(child)));
        for (GList* l = children.get(); l; l = l->next) {
            if (GTK_IS_ACCEL_LABEL(l->data)) return GTK_ACCEL_LABEL(l->data);
        }
    }
    return nullptr;
}

GtkImage* image_in(GtkWidget* item) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    // Only icon items are built with a box, so other kinds get null here and update leaves out its
    // icon step.
    if (!child || !GTK_IS_BOX(child)) return nullptr;
    GListPtr children(gtk_container_get_children(GTK_CONTAINER(child)));
    for (GList* l = children.get(); l; l = l->next) {
        if (GTK_IS_IMAGE(l->data)) return GTK_IMAGE(l->data);
    }
    return nullptr;
}

// Menu icons are shown at most 16 units high.
GObjectPtr<GdkPixbuf> icon_pixbuf(const Image& image) {
    // g_bytes_new copies the pixels, so the pixbuf stays valid after the Image is gone.
    GBytesPtr bytes(g_bytes_new(image.rgba().data(), image.rgba().size()));
    // Rows are four bytes a pixel without padding, so a 32 pixel wide image has a row stride of
    // 128.
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
        static_cast<int>(image.height()), static_cast<int>(image.width() * 4)));
    constexpr int max_side = 16;
    // Only the height is limited: an image of 200 by 16 keeps its full width.
    if (image.height() <= max_side) return pixbuf;
    // The width follows the height in whole numbers: 64 by 32 becomes 64 * 16 / 32 = 32 by 16. For
    // 1 by 100 the division gives 0, which is no valid size to scale to, so the width is at least
    // 1.
    const int width = std::max(1, static_cast<int>(image.width() * max_side / image.height()));
    return GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(pixbuf.get(), width, max_side, GDK_INTERP_BILINEAR));
}

}  // namespace

std::string_view kind_name(MenuKind kind) {
    return kind_names.name_of(kind);
}

std::string_view predefined_name(PredefinedItem item) {
    return predefined_names.name_of(item);
}

Result<MenuAccelerator> MenuAccelerator::parse(std::string_view text) {
    ORM_TRY(auto parsed, parse_accelerator(text));
    MenuAccelerator accelerator;
    accelerator.text = std::move(parsed.text);
    for (const auto& [modifier, mask] : gdk_modifiers) {
        if (parsed.has(modifier))
            accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | mask);
    }
    // Letter keys go by their lower-case keyval.
    accelerator.key = parsed.key_name.empty()
                          ? gdk_unicode_to_keyval(g_unichar_tolower(parsed.character))
                          : gdk_keyval_from_name(parsed.key_name.c_str());
    if (accelerator.key == 0 || accelerator.key == GDK_KEY_VoidSymbol)
        return fail(invalid_accelerator_message(text));
    return accelerator;
}

// The signal handlers got a raw pointer to this node, so they are disconnected before it goes. The
// popup is destroyed after that, so on_shell_destroy does not run for it. The children are still
// alive at this point, because members are destroyed after the body, and so the destroy handlers
// of their item widgets reach live nodes.
MenuNode::~MenuNode() {
    for (GtkWidget* widget : widgets_) g_signal_handlers_disconnect_by_data(widget, this);
    for (GtkWidget* shell : shells_) g_signal_handlers_disconnect_by_data(shell, this);
    if (popup_) gtk_widget_destroy(popup_.get());
}

void MenuNode::set_text(std::string text) {
    text_ = std::move(text);
    refresh();
}

void MenuNode::set_enabled(bool enabled) {
    enabled_ = enabled;
    refresh();
}

void MenuNode::set_checked(bool checked) {
    checked_ = checked;
    refresh();
}

void MenuNode::set_accelerator(std::optional<MenuAccelerator> accelerator) {
    accelerator_ = std::move(accelerator);
    refresh();
}

void MenuNode::set_icon(std::shared_ptr<const Image> icon) {
    icon_ = std::move(icon);
    refresh();
}

// Overwrites the text, so a caller's own text and accelerator must be set afterwards, as item_from
// does. An item without a default accelerator leaves the present one as it is.
void MenuNode::set_predefined(PredefinedItem item) {
    predefined_ = item;
    set_text(std::string(predefined_texts.name_of(item)));
    const std::string_view accelerator = predefined_accelerators.name_of(item);
    if (!accelerator.empty()) set_accelerator(MenuAccelerator::parse(accelerator).value());
}

// Compares by identity, not by id. The search ends because run_insert refuses to put a node below
// itself.
bool MenuNode::contains(const MenuNode* node) const {
    if (node == this) return true;
    return std::any_of(children_.begin(), children_.end(),
                       [&](const MenuNodePtr& c) { return c->contains(node); });
}

// A position past the end appends: 9 in a menu of three becomes 3. The child is built once for
// each shell, since a GTK widget can have just one parent. The caller must first rule out a child
// that contains this node, because building it would recurse without end.
void MenuNode::insert(std::size_t position, const MenuNodePtr& child) {
    position = std::min(position, children_.size());
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), child);
    for (GtkWidget* shell : shells_) {
        gtk_menu_shell_insert(GTK_MENU_SHELL(shell), child->build(), static_cast<int>(position));
    }
}

MenuNodePtr MenuNode::remove_at(std::size_t position) {
    MenuNodePtr child = children_[position];
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
    // Copied: a removed submenu widget takes its own shells along, never this node's.
    const std::vector<GtkWidget*> shells = shells_;
    for (GtkWidget* shell : shells) {
        GListPtr widgets(gtk_container_get_children(GTK_CONTAINER(shell)));
        // Widgets in a shell stand in the same order as children_, so the removed index finds the
        // right one. Destroying it also takes it off the child's widgets_, through
        // on_item_destroy.
        if (GList* nth = g_list_nth(widgets.get(), static_cast<guint>(position))) {
            gtk_widget_destroy(GTK_WIDGET(nth->data));
        }
    }
    return child;
}

GtkMenu* MenuNode::popup_menu() {
    if (!popup_) {
        // The popup does not get a hold on the node. The node owns the popup, and ownership in
        // both directions would keep the two alive forever.
        popup_ = GObjectPtr<GtkWidget>::ref(gtk_menu_new());
        fill_shell(popup_.get());
    }
    return GTK_MENU(popup_.get());
}

// The new bar holds the node, not the reverse; the container it is packed into becomes its owner.
GtkWidget* MenuNode::build_bar() {
    GtkWidget* bar = gtk_menu_bar_new();
    hold(bar);
    fill_shell(bar);
    return bar;
}

GtkWidget* MenuNode::build() {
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
        // GTK ties the label to the item for items made with a label; one made by hand has to be
        // tied here.
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
        // The image starts empty, and update fills it from icon_ at the end of build.
        gtk_box_pack_start(GTK_BOX(box), gtk_image_new(), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(item), box);
    } else {
        item = gtk_menu_item_new_with_label(text_.c_str());
    }
    if (kind_ == MenuKind::Submenu) {
        // This menu is registered as one more shell of the node, so later inserts and removals
        // reach it too.
        GtkWidget* submenu = gtk_menu_new();
        fill_shell(submenu);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    }
    hold(item);
    widgets_.push_back(item);
    g_signal_connect(item, "destroy", G_CALLBACK(on_item_destroy), this);
    g_signal_connect(item, "activate", G_CALLBACK(on_activate), this);
    if (kind_ == MenuKind::Check) g_signal_connect(item, "toggled", G_CALLBACK(on_toggled), this);
    update(item);
    gtk_widget_show_all(item);
    return item;
}

// Widgets that show this node hold it, so it lives as long as any of them.
void MenuNode::hold(GtkWidget* widget) {
    // shared_from_this needs a node that a shared pointer already owns. The copy made here is
    // deleted with the widget's data, while widgets_ and shells_ hold plain pointers back, which
    // the destroy handlers must remove.
    g_object_set_data_full(G_OBJECT(widget), node_key, new MenuNodePtr(shared_from_this()),
                           [](gpointer p) { delete static_cast<MenuNodePtr*>(p); });
}

void MenuNode::fill_shell(GtkWidget* shell) {
    shells_.push_back(shell);
    g_signal_connect(shell, "destroy", G_CALLBACK(on_shell_destroy), this);
    for (const auto& child : children_)
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), child->build());
}

void MenuNode::refresh() {
    for (GtkWidget* widget : widgets_) update(widget);
}

void MenuNode::update(GtkWidget* item) {
    if (GtkAccelLabel* label = label_in(item)) {
        gtk_label_set_text(GTK_LABEL(label), text_.c_str());
        // This only draws the key beside the text; it does not make the key press trigger the
        // item.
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
            // The image takes its own reference, so the temporary pixbuf may go at the end of the
            // statement.
            gtk_image_set_from_pixbuf(image, icon_pixbuf(*icon_).get());
        } else {
            gtk_image_clear(image);
        }
    }
}

// The node is still alive here: destroy is emitted on disposal, but the data set by hold is
// dropped at finalization.
void MenuNode::on_item_destroy(GtkWidget* widget, gpointer self) {
    auto* node = static_cast<MenuNode*>(self);
    std::erase(node->widgets_, widget);
}

// For the popup, the node's reference is moved into a posted task, so it is released later and not
// in the middle of the widget's own destroy signal.
void MenuNode::on_shell_destroy(GtkWidget* shell, gpointer self) {
    auto* node = static_cast<MenuNode*>(self);
    std::erase(node->shells_, shell);
    // The popup went with the window it was attached to; the next popup builds a new one.
    if (node->popup_.get() == shell) post_to_main([gone = std::move(node->popup_)] {});
}

// GTK flips a check item and emits toggled before connected activate handlers run, so checked_ is
// already new when on_activate sends the id. The refresh carries the new state to the node's other
// widgets, and syncing_ stops their signals from coming back here.
void MenuNode::on_toggled(GtkCheckMenuItem* item, gpointer self) {
    auto* node = static_cast<MenuNode*>(self);
    if (node->syncing_) return;
    node->checked_ = gtk_check_menu_item_get_active(item);
    node->refresh();
}

void MenuNode::on_activate(GtkMenuItem* item, gpointer self) {
    auto* node = static_cast<MenuNode*>(self);
    if (node->syncing_ || node->kind_ == MenuKind::Submenu) return;
    if (node->kind_ == MenuKind::Predefined) {
        node->run_predefined(GTK_WIDGET(item));
    } else if (node->handler_) {
        // The id goes out as JSON text, so open-file is sent with quotes around it.
        node->handler_->send_json_text(json::Value(node->id_).dump());
    }
}

void MenuNode::run_predefined(GtkWidget* item) {
    GtkWindow* window = window_of_item(item);
    // Handled before the window test, since it needs no window of its own. Destroying the windows
    // sends no close request, unlike CloseWindow below, where a delete-event handler can still
    // refuse.
    if (predefined_ == PredefinedItem::Quit) {
        for (const auto& label : host_.window_labels()) {
            if (GtkWindow* w = host_.gtk_window(label)) gtk_widget_destroy(GTK_WIDGET(w));
        }
        return;
    }
    if (!window) return;
    // An empty lookup means the item is not an editing command and is left to the switch. When the
    // focus is not in a web view, the command is dropped.
    if (const std::string_view command = editing_commands.name_of(predefined_); !command.empty()) {
        GtkWidget* focus = gtk_window_get_focus(window);
        if (focus && WEBKIT_IS_WEB_VIEW(focus)) {
            webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus),
                                                    std::string(command).c_str());
        }
        return;
    }
    switch (predefined_) {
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
            // GTK 3 can tell whether a window is maximized but has no such test for full screen,
            // so the state is read from the GDK window. That one is null until the window is
            // realized, which counts as not full screen.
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
        default:
            break;
    }
}

MenuResource::~MenuResource() {
    // The reset in the task's body releases the node there, no matter where the task object itself
    // is destroyed later.
    if (node_) run_on_main([node = std::move(node_)]() mutable { node.reset(); });
}

}  // namespace orm::host

orm::Result<orm::host::MenuKind> orm::json::Decoder<orm::host::MenuKind>::decode(const Node& node) {
    return decode_enum(node, host::kind_names);
}

orm::Result<orm::host::PredefinedItem> orm::json::Decoder<orm::host::PredefinedItem>::decode(
    const Node& node) {
    return decode_enum(node, host::predefined_names);
}
