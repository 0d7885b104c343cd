// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "menu" command family: native GTK menus that pages build and change, held as resources of
// the calling web view. A menu or item is addressed by its resource id `rid` and its `kind`
// ("Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon"); an id of another kind is as
// invalid as an unknown one.
//
// An item description (in `new`'s `options`, and in `items` of `append`, `prepend`, `insert`
// and of submenus) is either `{ "rid", "kind" }` for an existing item, or the fields of a new
// one: `kind`, `id`, `text`, `enabled`, `checked` (Check), `accelerator` ("CmdOrCtrl+Shift+S"),
// `icon` (an image resource id, Icon), `item` (the predefined item, Predefined) and `items`
// (Menu, Submenu). `items` and `get` answer descriptions with `rid`, `kind`, `id` and the
// item's state. Activating an item sends its id to the `handler` channel given to `new`.

#include <memory>
#include <string>
#include <string_view>

#include "host/window/host.hpp"
#include "runtime/plugin/plugin.hpp"
#include "runtime/plugin/resource_table.hpp"

namespace orm::host {

inline constexpr std::string_view menu_as_item_message =
    "a Menu cannot be an item of another menu; use a Submenu";
inline constexpr std::string_view submenu_cycle_message = "a submenu cannot contain itself";
inline constexpr std::string_view item_not_in_menu_message = "the item is not in this menu";
inline constexpr std::string_view window_menu_unavailable_message =
    "the window cannot hold a menu bar";
// "`{command}` does not apply to {kind}"
std::string kind_mismatch_message(std::string_view command, std::string_view kind);

std::shared_ptr<Plugin> make_menu_plugin(Host& host, ResourceTables& resources);

}  // namespace orm::host
