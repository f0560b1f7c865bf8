#pragma once
// Decoding of one call's arguments, key by key in the order a command reads them. A failure is the
// refusal text that answers the call: "invalid args `key` for command `name`: reason".

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record_reader.hpp"
#include "core/progress_sink.hpp"
#include "core/result.hpp"

namespace launcher::commands {

class Arguments {
 public:
  Arguments(std::string_view command, json::Document object, std::shared_ptr<ProgressSink> window)
      : command_(command), object_(std::move(object)), window_(std::move(window)) {}

  Result<std::string> required_text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::shared_ptr<ProgressSink>> calling_window() const;

  template <class T>
  Result<T> record(std::string_view key) const {
    const std::optional<json::Value> value = find(key);
    if (!value) return std::unexpected(missing(key));
    auto decoded = json::decode<T>(*value);
    if (!decoded) return std::unexpected(refusal(key, decoded.error().message));
    return decoded;
  }

 private:
  std::optional<json::Value> find(std::string_view key) const;
  Error refusal(std::string_view key, std::string_view reason) const;
  Error missing(std::string_view key) const;

  std::string_view command_;
  json::Document object_;
  std::shared_ptr<ProgressSink> window_;
};

}  // namespace launcher::commands
