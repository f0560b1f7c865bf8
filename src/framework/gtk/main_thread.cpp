/*
 * Boxes a callable on the heap and queues it as a GLib idle source that runs once; GLib calls
 * destroy_task to free the box when the source goes away.
 */
#include "framework/gtk/main_thread.hpp"

#include <glib.h>

#include <memory>

namespace framework::gtk {
namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_task(gpointer data) { std::unique_ptr<Task> owned(static_cast<Task*>(data)); }

}  // namespace

void post_to_main_thread(std::function<void()> task) {
  auto boxed = std::make_unique<Task>(std::move(task));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, boxed.release(), destroy_task);
}

}  // namespace framework::gtk
