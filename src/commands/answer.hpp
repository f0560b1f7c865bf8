#pragma once
// What a command task answers: the reply as compact JSON, or the error text.

#include <expected>
#include <string>
#include <string_view>

#include "core/json/writer.hpp"
#include "core/result.hpp"

namespace launcher::commands {

using Answer = std::expected<std::string, std::string>;

template <class T>
Answer reply(const T& record) {
  return json::to_json(record);
}
inline Answer reply_text(std::string_view text) {
  json::Writer writer;
  writer.string(text);
  return writer.take();
}
inline Answer reply_null() { return std::string("null"); }

// A refused argument carries no prefix of the command.
inline Answer refused(const Error& refusal) { return std::unexpected(refusal.message); }

// A handler's failure: the command's prefix, then the inner error's text.
inline Answer failed(std::string_view prefix, const Error& error) {
  return std::unexpected(std::string(prefix) + error.message);
}

}  // namespace launcher::commands
