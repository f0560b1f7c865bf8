/*
 * Collects plug-ins and a command handler, then hands both with the context to the platform's run
 * function. Empty and repeated entries are refused first, before any platform code runs.
 */
#include "framework/application.hpp"

#include <algorithm>
#include <utility>

#include "framework/backend.hpp"

namespace framework {

ApplicationBuilder& ApplicationBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

ApplicationBuilder& ApplicationBuilder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

Result<int> ApplicationBuilder::run(Context context) {
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    if (!plugins_[i]) return fail("a plug-in slot is empty");
    for (std::size_t j = 0; j < i; ++j) {
      if (plugins_[j]->name() == plugins_[i]->name()) {
        return fail("the plug-in " + std::string(plugins_[i]->name()) + " is registered twice");
      }
    }
  }
  // The builder gives up its plug-ins and handler here, so it serves one run.
  return run_platform(std::move(context), std::move(plugins_), std::move(invoke_handler_));
}

}  // namespace framework
