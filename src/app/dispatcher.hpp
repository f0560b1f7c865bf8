#pragma once
// Routes the page's calls of the launcher's own commands by name to their handlers. It only
// compares the name and starts a task: decoding, file access and network all happen in the task.

#include "app/task_runtime.hpp"
#include "framework/invocation.hpp"
#include "services/service_config.hpp"

namespace launcher::app {

class Dispatcher {
 public:
  Dispatcher(ServiceConfig config, TaskRuntime& runtime)
      : config_(std::move(config)), runtime_(runtime) {}

  // The shell's invoke handler: false for a name that is not one of the commands.
  bool invoke(framework::Invocation& invocation);

 private:
  ServiceConfig config_;
  TaskRuntime& runtime_;
};

}  // namespace launcher::app
