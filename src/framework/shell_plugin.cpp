/*
 * Checks the arguments of "open", passes the address to the AppControl that setup stored, and
 * answers the call once the opening reports its outcome. Each refusal is answered at once and
 * still returns true, because the command was recognised.
 */
#include "framework/shell_plugin.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace framework {
namespace {

class ShellPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "shell"; }

  Status setup(const PluginSetup& setup) override {
    app_ = setup.app;
    return {};
  }

  bool handle(PluginCall& call) override {
    if (call.command != "open") return false;
    auto path = call.args.find("path");
    if (path == call.args.end() || !path->is_string()) {
      call.resolver->reject("shell open needs the address to open in \"path\"");
      return true;
    }
    // An explicit null counts as absent.
    if (auto with = call.args.find("with"); with != call.args.end() && !with->is_null()) {
      call.resolver->reject("shell open does not choose the program that opens an address");
      return true;
    }
    std::string url = path->get<std::string>();
    if (!is_openable_url(url)) {
      call.resolver->reject("shell open only opens http, https, mailto and tel addresses");
      return true;
    }
    // The callback may run after handle has returned, so it shares ownership of the resolver and
    // does not refer to `call`.
    std::shared_ptr<Resolver> resolver = std::move(call.resolver);
    app_->open_external(std::move(url), [resolver](Status status) {
      if (status) {
        resolver->resolve("null");
      } else {
        resolver->reject(status.error().message);
      }
    });
    return true;
  }

 private:
  std::shared_ptr<AppControl> app_;
};

}  // namespace

bool is_openable_url(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kSchemes{"http://", "https://",
                                                            "mailto:", "tel:"};
  const bool known = std::any_of(kSchemes.begin(), kSchemes.end(), [url](std::string_view scheme) {
    return url.starts_with(scheme) && url.size() > scheme.size();
  });
  const bool clean = std::none_of(url.begin(), url.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as a control
    // character without this cast.
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
  return known && clean;
}

std::unique_ptr<Plugin> make_shell_plugin() { return std::make_unique<ShellPlugin>(); }

}  // namespace framework
