#pragma once
// The read-only window getters of the "window" plug-in, answered from GTK's view of the window.

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace framework::gtk {

// Sizes and positions in physical pixels, as the page's interface expects; nothing for a getter
// GTK cannot answer.
std::optional<nlohmann::json> window_property(GtkWindow* window, GtkWidget* view,
                                              std::string_view getter);

}  // namespace framework::gtk
