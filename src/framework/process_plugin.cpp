/*
 * Answers "exit" and "restart" by passing them on to the AppControl that setup stores, so setup
 * has to run before handle.
 */
#include "framework/process_plugin.hpp"

#include <limits>

namespace framework {
namespace {

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }

  Status setup(const PluginSetup& setup) override {
    app_ = setup.app;
    return {};
  }

  bool handle(PluginCall& call) override {
    if (call.command == "exit") {
      int code = 0;
      if (auto value = call.args.find("code"); value != call.args.end() && !value->is_null()) {
        // The range is tested before the value is narrowed to int, so 2147483648 is rejected, not
        // wrapped.
        if (!value->is_number_integer() || *value < std::numeric_limits<int>::min() ||
            *value > std::numeric_limits<int>::max()) {
          call.resolver->reject("process exit needs an integer \"code\"");
          return true;
        }
        code = value->get<int>();
      }
      // Answered first, so the reply does not depend on what the exit does to the program.
      call.resolver->resolve("null");
      app_->exit(code);
      return true;
    }
    if (call.command == "restart") {
      call.resolver->resolve("null");
      app_->restart();
      return true;
    }
    // False marks the command as not handled here.
    return false;
  }

 private:
  std::shared_ptr<AppControl> app_;
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace framework
