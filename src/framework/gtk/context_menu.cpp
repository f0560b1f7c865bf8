/*
 * Reduces the web view's context menu to text editing entries. The signal handler asks WebKit
 * whether the click hit editable content, `keep_editing_entries` removes the other items and then
 * the separators left without a purpose, and its answer decides whether the menu is shown.
 */
#include "framework/gtk/context_menu.hpp"

#include <vector>

namespace framework::gtk {
namespace {

// A list of what may stay, so an action that is not named here, a custom one included, is removed.
bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      return true;
    default:
      return false;
  }
}

// Returns a copy of the list, because the callers remove items while they walk it and a removal
// would free the link that the loop stands on.
std::vector<WebKitContextMenuItem*> items_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> items;
  for (GList* link = webkit_context_menu_get_items(menu); link != nullptr; link = link->next) {
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(link->data));
  }
  return items;
}

// A separator stays only between two groups of entries that are left.
void tidy_separators(WebKitContextMenu* menu) {
  // `pending` is a separator that still waits for an entry after it. Separator, Copy, separator,
  // separator, Paste, separator becomes Copy, separator, Paste: the first has no entry before it,
  // the fourth follows a pending one, and the last is still pending at the end.
  bool after_entry = false;
  WebKitContextMenuItem* pending = nullptr;
  for (WebKitContextMenuItem* item : items_of(menu)) {
    if (!webkit_context_menu_item_is_separator(item)) {
      after_entry = true;
      pending = nullptr;
    } else if (!after_entry || pending != nullptr) {
      webkit_context_menu_remove(menu, item);
    } else {
      pending = item;
    }
  }
  if (pending != nullptr) webkit_context_menu_remove(menu, pending);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  const bool editable = webkit_hit_test_result_context_is_editable(hit) != FALSE;
  // TRUE tells the engine that the menu is handled: nothing is shown.
  return keep_editing_entries(menu, editable) ? FALSE : TRUE;
}

}  // namespace

bool keep_editing_entries(WebKitContextMenu* menu, bool editable) {
  if (!editable) {
    webkit_context_menu_remove_all(menu);
    return false;
  }
  for (WebKitContextMenuItem* item : items_of(menu)) {
    // Separators have no editing action and would all be removed below; `tidy_separators` judges
    // them once the entries are settled.
    if (webkit_context_menu_item_is_separator(item)) continue;
    if (!is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    }
  }
  tidy_separators(menu);
  return webkit_context_menu_get_n_items(menu) > 0;
}

void limit_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace framework::gtk
