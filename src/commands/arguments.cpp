/*
 * Finds keys in one call's argument object and decodes their values, turning a missing or
 * unreadable one into a refusal that names key and command. The text readers start from `find`,
 * while `calling_window` checks the sink that came with the call.
 */
#include "commands/arguments.hpp"

namespace launcher::commands {

std::optional<json::Value> Arguments::find(std::string_view key) const {
  // The last occurrence wins, as for any JSON object handed over by the page.
  std::optional<json::Value> found;
  // The scan has no early exit: for `{"a":1,"a":2}` it must reach the second member to give 2.
  for (const json::Member member : object_.root().members()) {
    if (member.key == key) found = member.value;
  }
  return found;
}

Error Arguments::refusal(std::string_view key, std::string_view reason) const {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
               "`: " + std::string(reason)};
}

// For `username` of `login` the reason part reads "command login missing required key username",
// after the usual opening that `refusal` adds.
Error Arguments::missing(std::string_view key) const {
  return refusal(key, "command " + std::string(command_) + " missing required key " +
                          std::string(key));
}

Result<std::string> Arguments::required_text(std::string_view key) const {
  const std::optional<json::Value> value = find(key);
  if (!value) return std::unexpected(missing(key));
  std::string text;
  if (auto status = json::read(*value, text); !status) {
    return std::unexpected(refusal(key, status.error().message));
  }
  return text;
}

Result<std::optional<std::string>> Arguments::optional_text(std::string_view key) const {
  const std::optional<json::Value> value = find(key);
  // An absent key is a success without a value; only a present value that cannot be read is
  // refused.
  if (!value) return std::optional<std::string>();
  std::optional<std::string> text;
  if (auto status = json::read(*value, text); !status) {
    return std::unexpected(refusal(key, status.error().message));
  }
  return text;
}

Result<std::shared_ptr<ProgressSink>> Arguments::calling_window() const {
  if (!window_) {
    return std::unexpected(refusal("window", "the calling webview is not a window of its own"));
  }
  return window_;
}

}  // namespace launcher::commands
