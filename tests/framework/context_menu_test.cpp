/*
 * Builds real WebKit context menus from lists of stock actions, filters them and reads them back
 * as lists for comparison. Each case gives what the browser offers, whether the click was in an
 * editable field, and what should remain. The filter changes the menu in place, so the menu that
 * was passed in is also the one inspected.
 */
#include "framework/gtk/context_menu.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "framework/gtk/gobject_ptr.hpp"

namespace {

using framework::gtk::GObjectPtr;
using Actions = std::vector<WebKitContextMenuAction>;

// Separators have no action of their own, so the lists use this value to mark them, both when
// building a menu and when reading it back.
constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

GObjectPtr<WebKitContextMenu> menu_of(const Actions& actions) {
  GObjectPtr<WebKitContextMenu> menu(webkit_context_menu_new());
  for (WebKitContextMenuAction action : actions) {
    webkit_context_menu_append(
        menu.get(), action == kSeparator ? webkit_context_menu_item_new_separator()
                                         : webkit_context_menu_item_new_from_stock_action(action));
  }
  return menu;
}

Actions actions_of(WebKitContextMenu* menu) {
  Actions actions;
  // The list still belongs to the menu, so it is walked but not freed.
  for (GList* link = webkit_context_menu_get_items(menu); link != nullptr; link = link->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(link->data);
    actions.push_back(webkit_context_menu_item_is_separator(item)
                          ? kSeparator
                          : webkit_context_menu_item_get_stock_action(item));
  }
  return actions;
}

struct MenuCase {
  const char* name;
  Actions offered;
  bool editable;
  Actions kept;
};

// Without this, GoogleTest would print a failing case as raw bytes.
void PrintTo(const MenuCase& c, std::ostream* out) { *out << c.name; }

class ContextMenu : public testing::TestWithParam<MenuCase> {};

TEST_P(ContextMenu, KeepsOnlyAFieldsEditingEntries) {
  const MenuCase& c = GetParam();
  auto menu = menu_of(c.offered);
  // The result says whether a menu is left to show, so it must be true exactly when the expected
  // list is not empty.
  EXPECT_EQ(framework::gtk::keep_editing_entries(menu.get(), c.editable), !c.kept.empty());
  EXPECT_EQ(actions_of(menu.get()), c.kept);
}

// In the text field 17 entries shrink to 10. The separator after the removed Back entry goes as
// well, the two in a row become one, and the one before Reload goes because nothing is left after
// it. A field that offers no editing entries must end up with nothing, not with a lone separator.
INSTANTIATE_TEST_SUITE_P(
    Menus, ContextMenu,
    testing::Values(
        MenuCase{"PageNavigation",
                 {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                  WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
                 false,
                 {}},
        // A selection or a link outside a field offers copying, but no menu shows there at all.
        MenuCase{"SelectedTextAndLinks",
                 {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                  WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                  WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, kSeparator,
                  WEBKIT_CONTEXT_MENU_ACTION_COPY},
                 false,
                 {}},
        MenuCase{
            "TextField",
            {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
             WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
             WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, kSeparator,
             WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
             WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
             kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, kSeparator,
             WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
            true,
            {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
             WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
             WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
             kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI}},
        MenuCase{"FieldWithoutEditingEntries",
                 {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator,
                  WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
                 true,
                 {}}),
    [](const testing::TestParamInfo<MenuCase>& info) { return info.param.name; });

}  // namespace
