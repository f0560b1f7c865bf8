#pragma once
// The seam between the shell's portable part and a platform: one function per platform file set
// (gtk/ today).

#include <memory>
#include <vector>

#include "framework/context.hpp"
#include "framework/invocation.hpp"
#include "framework/plugin.hpp"
#include "framework/result.hpp"

namespace framework {

Result<int> run_platform(Context context, std::vector<std::unique_ptr<Plugin>> plugins,
                         InvokeHandler invoke_handler);

}  // namespace framework
