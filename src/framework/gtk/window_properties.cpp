/*
 * Maps a getter name to a GTK or GDK query and wraps the answer as JSON. The GDK surface, its
 * state bits and the scale factor are read first because several branches share them. The name is
 * then compared branch by branch until one returns, and an unknown name falls through to nullopt.
 */
#include "framework/gtk/window_properties.hpp"

namespace framework::gtk {

std::optional<nlohmann::json> window_property(GtkWindow* window, GtkWidget* view,
                                              std::string_view getter) {
  GtkWidget* widget = GTK_WIDGET(window);
  GdkWindow* surface = gtk_widget_get_window(widget);
  // A window that is not realized yet has no GdkWindow; the empty state then makes the minimized,
  // fullscreen and on-top getters answer false.
  const GdkWindowState state = surface ? gdk_window_get_state(surface) : GdkWindowState{};
  const int scale = gtk_widget_get_scale_factor(widget);
  if (getter == "title") {
    const char* title = gtk_window_get_title(window);
    return nlohmann::json(title ? title : "");
  }
  if (getter == "is_visible") return nlohmann::json(gtk_widget_get_visible(widget) != FALSE);
  if (getter == "is_focused") return nlohmann::json(gtk_window_is_active(window) != FALSE);
  if (getter == "is_maximized") return nlohmann::json(gtk_window_is_maximized(window) != FALSE);
  if (getter == "is_minimized") return nlohmann::json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (getter == "is_fullscreen") return nlohmann::json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (getter == "is_always_on_top") return nlohmann::json((state & GDK_WINDOW_STATE_ABOVE) != 0);
  if (getter == "is_resizable" || getter == "is_maximizable") {
    return nlohmann::json(gtk_window_get_resizable(window) != FALSE);
  }
  if (getter == "is_minimizable") return nlohmann::json(true);
  if (getter == "is_decorated") return nlohmann::json(gtk_window_get_decorated(window) != FALSE);
  if (getter == "is_closable") return nlohmann::json(gtk_window_get_deletable(window) != FALSE);
  if (getter == "is_enabled") return nlohmann::json(gtk_widget_get_sensitive(widget) != FALSE);
  if (getter == "scale_factor") return nlohmann::json(scale);
  if (getter == "inner_size") {
    // GTK allocates in logical pixels, so a view of 800 by 600 at scale 2 is reported as 1600 by
    // 1200.
    return nlohmann::json{{"width", gtk_widget_get_allocated_width(view) * scale},
                          {"height", gtk_widget_get_allocated_height(view) * scale}};
  }
  // Without a surface there is no frame to measure, and both names fall through to nullopt.
  if ((getter == "outer_size" || getter == "outer_position") && surface) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    if (getter == "outer_size") {
      return nlohmann::json{{"width", frame.width * scale}, {"height", frame.height * scale}};
    }
    return nlohmann::json{{"x", frame.x * scale}, {"y", frame.y * scale}};
  }
  return std::nullopt;
}

}  // namespace framework::gtk
