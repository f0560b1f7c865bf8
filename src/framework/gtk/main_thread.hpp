#pragma once
// Work handed to the GLib main loop from any thread; it always runs later, never inside the
// caller, so a reply queued while a call is being handled cannot re-enter the handler.

#include <functional>

namespace framework::gtk {

void post_to_main_thread(std::function<void()> task);

}  // namespace framework::gtk
