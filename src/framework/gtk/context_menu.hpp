#pragma once
// What a right click in the window may offer. The web engine's own menu holds navigation (Back,
// Forward, Stop, Reload) that would reload or leave the page behind the player's back; a desktop
// program shows none of it.

#include <webkit2/webkit2.h>

namespace framework::gtk {

// Cuts `menu` down to a text field's editing entries (clipboard, selection, inserted characters)
// and tidies its separators; outside editable content nothing is kept. Answers whether anything
// is left to show.
bool keep_editing_entries(WebKitContextMenu* menu, bool editable);

// Connects the rule above to the web view's "context-menu" signal.
void limit_context_menu(WebKitWebView* view);

}  // namespace framework::gtk
