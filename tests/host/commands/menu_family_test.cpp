// SPDX-License-Identifier: Apache-2.0
// The menu family on real GTK menus: descriptions in and out, order, the widgets that show a
// menu following every change, handler channels, ids and kinds, release from another thread.

#include <gtest/gtest.h>

#include <thread>

#include "host/commands/core/accelerator.hpp"
#include "host/commands/core/image.hpp"
#include "host/commands/menu_plugin.hpp"
#include "host/commands/webview_plugin.hpp"
#include "runtime/plugin/resource_table.hpp"
#include "tests/support/gtk_fixture.hpp"

namespace orm::test {
namespace {

using nlohmann::json;

// Describes an item inline, with no rid. Where a command takes items, such a description makes a
// new node, while the result of ref names one that already exists.
json item(const char* kind, const char* id, const char* text) {
    return {{"kind", kind}, {"id", id}, {"text", text}};
}
// Cuts a description down to the pair that addresses an existing node. Both keys must be present,
// since reading a missing key from a const json value is undefined behaviour.
json ref(const json& description) {
    return {{"rid", description["rid"]}, {"kind", description["kind"]}};
}

// Lists the child widgets in the order GTK holds them, so an index here matches the position in
// the menu. The pointers are borrowed from the container and go stale once a change replaces or
// removes a widget, which is why the tests call this again after each change.
std::vector<GtkWidget*> children_of(GtkWidget* shell) {
    std::vector<GtkWidget*> children;
    GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = list; l; l = l->next) children.push_back(GTK_WIDGET(l->data));
    // Frees the list links alone; the widgets still belong to the container.
    g_list_free(list);
    return children;
}

// An item holds its label in one of two layouts: directly as the child, or inside a box next to an
// image. Both are tried, and null means that no accelerator label was found, as with a separator.
GtkAccelLabel* label_of(GtkWidget* item) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (child && GTK_IS_ACCEL_LABEL(child)) return GTK_ACCEL_LABEL(child);
    if (child && GTK_IS_BOX(child)) {
        for (GtkWidget* part : children_of(child)) {
            if (GTK_IS_ACCEL_LABEL(part)) return GTK_ACCEL_LABEL(part);
        }
    }
    return nullptr;
}

// Finds an image in the box layout alone, so an item whose child is the bare label gives null. An
// item whose icon was cleared still gives its image widget, which is then empty.
GtkImage* image_of(GtkWidget* item) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (!child || !GTK_IS_BOX(child)) return nullptr;
    for (GtkWidget* part : children_of(child)) {
        if (GTK_IS_IMAGE(part)) return GTK_IMAGE(part);
    }
    return nullptr;
}

// The text each item shows; "-" for a separator.
std::vector<std::string> texts_of(GtkWidget* shell) {
    std::vector<std::string> texts;
    for (GtkWidget* child : children_of(shell)) {
        GtkAccelLabel* label = label_of(child);
        texts.push_back(label ? gtk_label_get_text(GTK_LABEL(label)) : "-");
    }
    return texts;
}

// Reads the shortcut that the label shows; key 0 means it has none. The item must have an
// accelerator label, because the result of label_of is passed on unchecked, so a separator must
// not be given here.
std::pair<guint, GdkModifierType> accel_of(GtkWidget* item) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accel_label_get_accel(label_of(item), &key, &modifiers);
    return {key, modifiers};
}

// Runs the menu commands against real windows. The menu plugin puts its nodes in tables_, and the
// tests reach the same nodes from both sides: through commands, as a page would, and through the
// table or the GTK widgets directly. Calls are made as the web view "main" unless a caller is
// named, so images and nodes are looked up in the table of that name.
class MenuFamily : public GtkHostTest {
  protected:
    // The base class may leave host_ empty, and both plugins are made from *host_, so nothing is
    // built in that case.
    void SetUp() override {
        GtkHostTest::SetUp();
        if (!host_) return;
        menu_ = host::make_menu_plugin(*host_, tables_);
        webview_ = host::make_webview_plugin(*host_);
    }
    // The windows go first and the menu nodes after them. The short pump at the end gives the main
    // loop time to run whatever the release of the nodes queued there, while the fixture still
    // exists.
    void TearDown() override {
        GtkHostTest::TearDown();
        tables_.clear_all();
        pump(std::chrono::milliseconds(20));
    }

    // Runs a command that has to succeed. A failure is recorded with the command's name and
    // answer, but the test goes on with that value, so a later line may fail as well.
    json menu(const std::string& command, const json& args, const std::string& caller = "main") {
        const Answer answer = call(*menu_, command, args, caller);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.value.dump();
        return answer.value;
    }
    // The counterpart of menu for calls that must be refused; it returns the error text for an
    // exact comparison.
    std::string menu_error(const std::string& command, const json& args) {
        const Answer answer = call(*menu_, command, args);
        EXPECT_FALSE(answer.ok) << command << " answered " << answer.value.dump();
        return answer.error();
    }
    // {rid, kind} of a new node.
    json make(const char* kind, json options = json::object(),
              std::optional<std::string> handler = std::nullopt) {
        // The handler key is left out when there is no handler, rather than sent as null. "new"
        // answers with a pair whose first element is the rid; the second is not used here, and the
        // kind is taken over from the argument. The result has the same shape as the one from ref.
        json args{{"kind", kind}, {"options", std::move(options)}};
        if (handler) args["handler"] = *handler;
        const json made = menu("new", args);
        EXPECT_TRUE(made.is_array() && made.size() == 2) << made.dump();
        return {{"rid", made[0]}, {"kind", kind}};
    }
    // The tree that several tests share. They rely on its order: index 0 is "open", 1 is "wrap", 2
    // is the separator and 3 is the submenu "more", which holds the disabled "deep". The next item
    // appended gets index 4. Changing the order or the count breaks those tests. The handler, if
    // given, is attached to the root alone.
    json sample(std::optional<std::string> handler = std::nullopt) {
        return make(
            "Menu",
            {{"id", "root"},
             {"items",
              json::array({{{"kind", "MenuItem"},
                            {"id", "open"},
                            {"text", "Open"},
                            {"accelerator", "CmdOrCtrl+O"}},
                           {{"kind", "Check"}, {"id", "wrap"}, {"text", "Wrap"}, {"checked", true}},
                           {{"kind", "Predefined"}, {"item", "Separator"}},
                           {{"kind", "Submenu"},
                            {"id", "more"},
                            {"text", "More"},
                            {"items", json::array({{{"kind", "MenuItem"},
                                                    {"id", "deep"},
                                                    {"text", "Deep"},
                                                    {"enabled", false}}})}}})}},
            std::move(handler));
    }
    json items_of(const json& target) { return menu("items", target); }
    // Fits menus whose descriptions all carry a string id; the order is the menu's own.
    std::vector<std::string> ids_of(const json& target) {
        std::vector<std::string> ids;
        for (const auto& description : items_of(target)) ids.push_back(description["id"]);
        return ids;
    }
    // Takes the target by value, so the caller's object stays as it was and one ref can serve many
    // calls. On equal keys the extra value wins.
    json with(json target, const json& extra) {
        target.update(extra);
        return target;
    }
    // Finds the menu through the window it is attached to, so it gives null until "popup" has run
    // for that window. Unlike the list in children_of, this one belongs to GTK and must not be
    // freed.
    GtkWidget* popup_of(GtkWindow* window) {
        GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(window));
        return menus ? GTK_WIDGET(menus->data) : nullptr;
    }
    // The window's child is a container, and a menu bar is its first child if there is one. A
    // first child of another type means the window has no bar, and the answer is null.
    GtkWidget* bar_of(GtkWindow* window) {
        GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
        const auto children = children_of(content);
        return !children.empty() && GTK_IS_MENU_BAR(children.front()) ? children.front() : nullptr;
    }
    // An 8 by 8 image at four bytes a pixel, 256 bytes in total. It goes into the table of "main",
    // where the menu commands called as "main" look for icons.
    ResourceId add_image() {
        auto image = Image::from_rgba(std::vector<std::uint8_t>(8 * 8 * 4, 200), 8, 8);
        return tables_.table("main")->add(std::move(*image)).value();
    }

    // The menu plugin works on this same object, which is how tests can close nodes behind its
    // back. Being declared before the plugins, it is destroyed after them.
    ResourceTables tables_;
    std::shared_ptr<Plugin> menu_;
    std::shared_ptr<Plugin> webview_;
};

// The rids are not known beforehand, so each expected object starts from the ref of the actual one
// and adds the remaining fields. Since whole objects are compared, an extra key fails too: a plain
// item has no "checked", and a submenu lists neither its items nor an accelerator. A missing
// accelerator on the check item is reported as null, not left out.
TEST_F(MenuFamily, DescribesWhatItBuilt) {
    const json root = sample();
    const json items = items_of(root);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], with(ref(items[0]), {{"kind", "MenuItem"},
                                             {"id", "open"},
                                             {"text", "Open"},
                                             {"enabled", true},
                                             {"accelerator", "CmdOrCtrl+O"}}));
    EXPECT_EQ(items[1], with(ref(items[1]), {{"kind", "Check"},
                                             {"id", "wrap"},
                                             {"text", "Wrap"},
                                             {"enabled", true},
                                             {"checked", true},
                                             {"accelerator", nullptr}}));
    EXPECT_EQ(items[2]["kind"], "Predefined");
    EXPECT_EQ(items[2]["item"], "Separator");
    EXPECT_EQ(items[3],
              with(ref(items[3]),
                   {{"kind", "Submenu"}, {"id", "more"}, {"text", "More"}, {"enabled", true}}));
    // Nested items got ids of their own, and keep them.
    EXPECT_EQ(items_of(root), items);
    const json deep = items_of(ref(items[3]));
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(deep[0]["id"], "deep");
    EXPECT_EQ(deep[0]["enabled"], false);

    // The lookup goes down into submenus: "deep" is found from the root and described just as its
    // parent lists it. An unknown id is answered with null rather than an error.
    EXPECT_EQ(menu("get", with(root, {{"id", "deep"}})), deep[0]);
    EXPECT_EQ(menu("get", with(root, {{"id", "nope"}})), json(nullptr));
    EXPECT_EQ(menu("text", ref(items[0])), "Open");
    EXPECT_EQ(menu("is_checked", ref(items[1])), true);
    EXPECT_EQ(menu("is_enabled", ref(deep[0])), false);
}

// Shows one menu twice, as a popup and as the window's bar, then changes the nodes and checks that
// both sets of widgets follow without being opened or set again.
TEST_F(MenuFamily, EveryWidgetShowingAMenuFollowsChanges) {
    GtkWindow* main = open_window("main");
    ASSERT_NE(main, nullptr);
    const json root = sample();
    const json items = items_of(root);
    const json open = ref(items[0]), wrap = ref(items[1]);

    // No input event is being handled; the popup still opens at the pointer over the window.
    const XRect client = x_geometry(main);
    warp_pointer(client.x + 40, client.y + 60);
    EXPECT_EQ(menu("popup", root), json(nullptr));
    GtkWidget* popup = popup_of(main);
    ASSERT_NE(popup, nullptr);
    // The popup lives in a toplevel window of its own, which is mapped only while the main loop
    // runs. Its position means nothing before that, hence the wait.
    GtkWindow* popup_window = GTK_WINDOW(gtk_widget_get_toplevel(popup));
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(popup_window)); }));
    // GTK puts a pointer menu's corner one unit past the pointer.
    EXPECT_NEAR(x_geometry(popup_window).x, client.x + 40, test_scale());
    EXPECT_NEAR(x_geometry(popup_window).y, client.y + 60, test_scale());
    EXPECT_EQ(menu("set_as_window_menu", {{"rid", root["rid"]}}), json(nullptr));
    GtkWidget* bar = bar_of(main);
    ASSERT_NE(bar, nullptr);

    // Both shells must look the same at the start; otherwise the checks after the changes would
    // prove little.
    for (GtkWidget* shell : {popup, bar}) {
        EXPECT_EQ(texts_of(shell), (std::vector<std::string>{"Open", "Wrap", "-", "More"}));
        const auto children = children_of(shell);
        // On this platform CmdOrCtrl is the Control key, and the letter is stored as the
        // lower-case key o, without Shift.
        EXPECT_EQ(accel_of(children[0]), std::pair(guint{GDK_KEY_o}, GDK_CONTROL_MASK));
        EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(children[1])));
        EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(children[2]));
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(children[3]));
        ASSERT_NE(submenu, nullptr);
        EXPECT_EQ(texts_of(submenu), std::vector<std::string>{"Deep"});
        EXPECT_FALSE(gtk_widget_get_sensitive(children_of(submenu)[0]));
    }

    // The setters address the item and not the menu, so each one has to find the widgets in both
    // shells by itself.
    menu("set_text", with(open, {{"text", "Öffnen"}}));
    menu("set_enabled", with(wrap, {{"enabled", false}}));
    menu("set_checked", with(wrap, {{"checked", false}}));
    menu("set_accelerator", with(open, {{"accelerator", "Alt+Shift+F5"}}));
    for (GtkWidget* shell : {popup, bar}) {
        const auto children = children_of(shell);
        EXPECT_EQ(texts_of(shell)[0], "Öffnen");
        // Alt is MOD1 in GDK. Combining two flags yields an integer, so the cast is needed to give
        // the pair the type that accel_of returns.
        EXPECT_EQ(accel_of(children[0]),
                  std::pair(guint{GDK_KEY_F5},
                            static_cast<GdkModifierType>(GDK_MOD1_MASK | GDK_SHIFT_MASK)));
        EXPECT_FALSE(gtk_widget_get_sensitive(children[1]));
        EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(children[1])));
    }
    EXPECT_EQ(menu("text", open), "Öffnen");
    // A null accelerator clears it: the label goes back to key 0 and the description to null.
    menu("set_accelerator", with(open, {{"accelerator", nullptr}}));
    EXPECT_EQ(accel_of(children_of(bar)[0]).first, 0u);
    EXPECT_EQ(items_of(root)[0]["accelerator"], json(nullptr));

    // Icons come from image resources of the same web view.
    const ResourceId image = add_image();
    // A single description may stand in for an array of one. The new item lands at index 4, after
    // the four of the sample, and set_icon below finds it there.
    menu("append",
         with(root, {{"items",
                      json{{"kind", "Icon"}, {"id", "pic"}, {"text", "Pic"}, {"icon", image}}}}));
    for (GtkWidget* shell : {popup, bar}) {
        GtkImage* shown = image_of(children_of(shell).back());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(gtk_image_get_storage_type(shown), GTK_IMAGE_PIXBUF);
    }
    // Clearing the icon empties the image but keeps its widget in the box, so image_of still finds
    // it.
    menu("set_icon", with(ref(items_of(root)[4]), {{"icon", nullptr}}));
    EXPECT_EQ(gtk_image_get_storage_type(image_of(children_of(bar).back())), GTK_IMAGE_EMPTY);

    // The bar sits above the web view, which moves down by its height.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_allocated_height(bar) > 1; }));
    // A widget reports a height of 1 until GTK has laid it out, which the wait above rules out.
    // The extra time lets the web view move as well.
    pump(std::chrono::milliseconds(50));
    // GTK measures in logical units, while the command answers in physical pixels. A bar 25 units
    // high at scale 2 puts the web view at y 50.
    const int bar_height = gtk_widget_get_allocated_height(bar) * test_scale();
    const Answer position = call(*webview_, "webview_position", json::object());
    EXPECT_EQ(position.value, json({{"x", 0}, {"y", bar_height}}));

    // Takes the popup down before the window it is attached to is torn down.
    gtk_menu_popdown(GTK_MENU(popup));
}

// Checks the order twice: in the ids that the command reports, and in the texts of a popup that
// was built while the menu was still empty.
TEST_F(MenuFamily, AppendPrependInsertAndRemoveKeepTheOrder) {
    GtkWindow* main = open_window("main", {.visible = false});
    ASSERT_NE(main, nullptr);
    const json root = make("Menu");
    const json a = make("MenuItem", {{"id", "a"}, {"text", "A"}});
    const json b = make("MenuItem", {{"id", "b"}, {"text", "B"}});
    const json c = make("MenuItem", {{"id", "c"}, {"text", "C"}});
    // Opening the empty menu creates its widget before the first append, so each later change has
    // to be applied to a live widget instead of being picked up when it is built.
    menu("popup", root);
    GtkWidget* popup = popup_of(main);
    ASSERT_NE(popup, nullptr);
    // Popping down hides the menu but keeps the widget attached, and its texts are read further
    // down.
    gtk_menu_popdown(GTK_MENU(popup));

    EXPECT_EQ(menu("append", with(root, {{"items", json::array({a, c})}})), json(nullptr));
    EXPECT_EQ(ids_of(root), (std::vector<std::string>{"a", "c"}));
    // The position counts from 0 and names the place the item will have: with a, c in the menu, b
    // at 1 pushes c to 2.
    menu("insert", with(root, {{"items", b}, {"position", 1}}));
    EXPECT_EQ(ids_of(root), (std::vector<std::string>{"a", "b", "c"}));
    // Several prepended items keep the order they are given in, so z comes before y. Inserting
    // each one at the front in turn would reverse them.
    menu("prepend",
         with(root,
              {{"items", json::array({item("MenuItem", "z", "Z"), item("Check", "y", "Y")})}}));
    EXPECT_EQ(ids_of(root), (std::vector<std::string>{"z", "y", "a", "b", "c"}));
    // A position past the end means the end: 99 in a menu of five appends the item.
    menu("insert", with(root, {{"items", item("MenuItem", "end", "End")}, {"position", 99}}));
    EXPECT_EQ(ids_of(root), (std::vector<std::string>{"z", "y", "a", "b", "c", "end"}));

    menu("remove", with(root, {{"item", a}}));
    // remove_at answers with the description of the item it took out. Past the end it removes
    // nothing and answers null, whereas insert moves such a position to the end. From z, y, a, b,
    // c, end, the two removals leave y, b, c, end.
    const json removed = menu("remove_at", with(root, {{"position", 0}}));
    EXPECT_EQ(removed["id"], "z");
    EXPECT_EQ(menu("remove_at", with(root, {{"position", 99}})), json(nullptr));
    EXPECT_EQ(ids_of(root), (std::vector<std::string>{"y", "b", "c", "end"}));
    EXPECT_EQ(texts_of(popup), (std::vector<std::string>{"Y", "B", "C", "End"}));
    EXPECT_EQ(menu_error("remove", with(root, {{"item", a}})), host::item_not_in_menu_message);

    // One item in two menus has a widget in each, and both follow it.
    const json other = make("Submenu", {{"text", "Other"}});
    // Appending b here does not take it out of the root, so its text must change in two places at
    // once.
    menu("append", with(other, {{"items", b}}));
    menu("append", with(root, {{"items", other}}));
    menu("set_text", with(b, {{"text", "Bee"}}));
    GtkWidget* nested = gtk_menu_item_get_submenu(GTK_MENU_ITEM(children_of(popup).back()));
    EXPECT_EQ(texts_of(popup), (std::vector<std::string>{"Y", "Bee", "C", "End", "Other"}));
    EXPECT_EQ(texts_of(nested), std::vector<std::string>{"Bee"});
}

// Each row is one refused call. An unused rid, a rid that holds an image, a closed node and a node
// addressed under the wrong kind share one message; a kind mismatch is reported when the node is
// found but the command does not suit it.
TEST_F(MenuFamily, RejectsUnknownIdsWrongKindsAndBadItems) {
    const json root = sample();
    const json items = items_of(root);
    const json check = ref(items[1]);
    const json submenu = ref(items[3]);
    const ResourceId image = add_image();
    const json icon = make("Icon", {{"text", "I"}});
    // Counts up to the first rid not in use. Should the node made below be given this very number,
    // it is closed again before the cases run.
    ResourceId unknown = 1;
    while (tables_.table("main")->get_any(unknown)) ++unknown;
    const json closed = make("MenuItem", {{"text", "Closed"}});
    // Closing goes straight through the table, so the page's reference still looks valid but names
    // nothing.
    ASSERT_TRUE(tables_.table("main")->close(closed["rid"].get<ResourceId>()));

    // The cycle rows cover a submenu appended to itself and one wrapped in a new submenu that is
    // then appended to it, so the check must also look inside descriptions that are not built yet.
    const struct {
        std::string command;
        json args;
        std::string error;
    } cases[] = {
        {"text", {{"rid", unknown}, {"kind", "MenuItem"}}, invalid_resource_message(unknown)},
        {"text", {{"rid", image}, {"kind", "MenuItem"}}, invalid_resource_message(image)},
        {"text",
         {{"rid", check["rid"]}, {"kind", "MenuItem"}},
         invalid_resource_message(check["rid"].get<ResourceId>())},
        {"items", closed, invalid_resource_message(closed["rid"].get<ResourceId>())},
        {"set_checked", with(ref(items[0]), {{"checked", true}}),
         host::kind_mismatch_message("set_checked", "MenuItem")},
        {"text", root, host::kind_mismatch_message("text", "Menu")},
        {"append", with(check, {{"items", ref(items[0])}}),
         host::kind_mismatch_message("append", "Check")},
        {"append", with(root, {{"items", root}}), std::string(host::menu_as_item_message)},
        {"append", with(submenu, {{"items", submenu}}), std::string(host::submenu_cycle_message)},
        {"append",
         with(submenu, {{"items", json{{"kind", "Submenu"}, {"items", json::array({submenu})}}}}),
         std::string(host::submenu_cycle_message)},
        {"set_accelerator", with(ref(items[0]), {{"accelerator", "Ctrl+Hyper+K"}}),
         invalid_accelerator_message("Ctrl+Hyper+K")},
        {"set_accelerator", with(ref(items[0]), {{"accelerator", "Ctrl+"}}),
         invalid_accelerator_message("Ctrl+")},
        {"set_accelerator", with(ref(items[0]), {{"accelerator", "Ctrl+Nosuchkey"}}),
         invalid_accelerator_message("Ctrl+Nosuchkey")},
        {"set_icon", with(icon, {{"icon", check["rid"]}}),
         invalid_resource_message(check["rid"].get<ResourceId>())},
        {"set_text", check, "command set_text missing required key text"},
        {"set_enabled", with(check, {{"enabled", "yes"}}),
         "invalid args `enabled` for command `set_enabled`: invalid type: string \"yes\", expected "
         "a boolean"},
        {"new",
         {{"kind", "Menu"},
          {"options", {{"items", json::array({json{{"kind", "Predefined"}, {"item", "About"}}})}}}},
         ""},
        {"text", {{"rid", check["rid"]}, {"kind", "Button"}}, ""},
    };
    for (const auto& c : cases) {
        const std::string error = menu_error(c.command, c.args);
        // An empty error marks rows where an unknown name is refused: "About" as a predefined item
        // and "Button" as a kind. For these the start of the message and the words "unknown
        // variant" are checked, not the whole text.
        if (c.error.empty()) {
            EXPECT_TRUE(error.starts_with("invalid args `")) << c.command << ": " << error;
            EXPECT_NE(error.find("unknown variant"), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, c.error) << c.command << " " << c.args.dump();
        }
    }
    // A rejected change leaves the menu as it was.
    EXPECT_EQ(items_of(root), items);
    // "deep" is still alone in the submenu, so neither refused cycle left a part behind.
    EXPECT_EQ(items_of(submenu).size(), 1u);
}

// The handler is given for the root menu alone, yet items at both levels report to it. The number
// after the prefix is the channel: "__CHANNEL__:41" delivers to 41.
TEST_F(MenuFamily, ActivatingAnItemSendsItsIdToTheHandler) {
    GtkWindow* main = open_window("main");
    ASSERT_NE(main, nullptr);
    const json root = sample("__CHANNEL__:41");
    menu("popup", root);
    GtkWidget* popup = popup_of(main);
    ASSERT_NE(popup, nullptr);
    const auto children = children_of(popup);

    gtk_menu_item_activate(GTK_MENU_ITEM(children[0]));
    gtk_menu_item_activate(GTK_MENU_ITEM(children[1]));
    GtkWidget* deep = children_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(children[3])))[0];
    // "deep" is disabled, but gtk_menu_item_activate emits the signal without looking at
    // sensitivity, so its message arrives too.
    gtk_menu_item_activate(GTK_MENU_ITEM(deep));
    using Message = std::pair<std::uint32_t, std::string>;
    // The id is sent as JSON, which is why the quotes are part of the message. The order is that
    // of the activations.
    EXPECT_EQ(channels_->messages,
              (std::vector<Message>{{41, "\"open\""}, {41, "\"wrap\""}, {41, "\"deep\""}}));
    // The user's click flipped the check item, and the page sees it.
    EXPECT_EQ(menu("is_checked", ref(items_of(root)[1])), false);

    // Setting state from the page is no activation.
    channels_->messages.clear();
    // The click left "wrap" unchecked, so this is a real change. GTK emits "activate" for such a
    // change made by code as well, and that signal must not reach the channel.
    menu("set_checked", with(ref(items_of(root)[1]), {{"checked", true}}));
    EXPECT_TRUE(channels_->messages.empty());
    gtk_menu_popdown(GTK_MENU(popup));

    // A bare number is not a channel; the prefix is required.
    EXPECT_EQ(menu_error("new", {{"kind", "Menu"}, {"handler", "41"}}),
              "invalid args `handler` for command `new`: invalid channel string");
}

// A page's handle and the bar on screen have separate lifetimes: closing the handles must not take
// the bar or its items away.
TEST_F(MenuFamily, APageReleasingAMenuLeavesTheMenuBarIntact) {
    GtkWindow* main = open_window("main");
    ASSERT_NE(main, nullptr);
    const json root = sample();
    const json open = ref(items_of(root)[0]);
    menu("set_as_window_menu", {{"rid", root["rid"]}});

    // resources|close runs on a worker thread.
    std::thread([&] {
        // Closes both the menu and one of the items the bar shows. The join right after keeps the
        // captured locals alive for the thread and puts both closes before the checks.
        auto table = tables_.table("main");
        EXPECT_TRUE(table->close(root["rid"].get<ResourceId>()));
        EXPECT_TRUE(table->close(open["rid"].get<ResourceId>()));
    }).join();
    // Work that the closes queued for the main loop runs here, so damage to the bar would show in
    // the checks that follow.
    pump(std::chrono::milliseconds(50));
    GtkWidget* bar = bar_of(main);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(texts_of(bar), (std::vector<std::string>{"Open", "Wrap", "-", "More"}));
    // For the page the menu is gone all the same, and its rid is refused like an unknown one.
    EXPECT_EQ(menu_error("items", root), invalid_resource_message(root["rid"].get<ResourceId>()));

    // A second window menu replaces the first.
    menu("set_as_window_menu",
         {{"rid", make("Menu", {{"items", json::array({item("MenuItem", "x", "X")})}})["rid"]}});
    EXPECT_EQ(texts_of(bar_of(main)), std::vector<std::string>{"X"});
    // One bar and the web view: the old bar was taken out and not left beside the new one.
    EXPECT_EQ(children_of(gtk_bin_get_child(GTK_BIN(main))).size(), 2u);
}

// Two windows are opened because an application menu has to appear in both, while the calls come
// from "main" alone.
TEST_F(MenuFamily, DefaultAppMenuAndOtherPlatformsMenus) {
    GtkWindow* main = open_window("main", {.visible = false});
    GtkWindow* other = open_window("other", {.visible = false});
    ASSERT_NE(main, nullptr);
    ASSERT_NE(other, nullptr);
    const json made = menu("create_default", json::object());
    ASSERT_TRUE(made.is_array());
    const json root{{"rid", made[0]}, {"kind", "Menu"}};
    std::vector<std::string> titles;
    for (const auto& description : items_of(root)) {
        EXPECT_EQ(description["kind"], "Submenu");
        titles.push_back(description["text"]);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Window"}));
    const json edit = items_of(ref(items_of(root)[1]));
    // The id is assigned at run time, so it is copied from the answer. Text and accelerator are
    // the ones a predefined item brings along.
    EXPECT_EQ(edit[4], with(ref(edit[4]), {{"kind", "Predefined"},
                                           {"id", edit[4]["id"]},
                                           {"item", "Copy"},
                                           {"text", "Copy"},
                                           {"enabled", true},
                                           {"accelerator", "CmdOrCtrl+C"}}));

    // One call reaches the windows already open, including "other", which did not ask for it.
    EXPECT_EQ(menu("set_as_app_menu", {{"rid", made[0]}}), json(nullptr));
    for (GtkWindow* window : {main, other}) {
        GtkWidget* bar = bar_of(window);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(texts_of(bar), titles);
    }
    // These commands must be accepted here and answer null, so a page that calls them gets no
    // error.
    for (const char* command : {"set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}) {
        EXPECT_EQ(menu(command, root), json(nullptr)) << command;
    }
}

}  // namespace
}  // namespace orm::test
