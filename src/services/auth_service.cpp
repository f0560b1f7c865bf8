/*
 * Turns login, registration and token refresh into POST requests and keeps the token of the latest
 * accepted answer on disk. Login and registration share one path: sorted JSON body, request, then
 * a reading of the status. Refresh sends its token in a header instead and joins them only for a
 * 2xx answer. Success is reported only after the token has been saved, so a failed save fails the
 * whole request. No state is held in memory; the token file is what remains between calls, and
 * logging out just deletes it.
 */
#include "services/auth_service.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/http/status_text.hpp"
#include "core/json/writer.hpp"
#include "core/os_error.hpp"
#include "platform/data_protection.hpp"
#include "platform/file_replace.hpp"

namespace launcher::auth_service {
namespace {

constexpr char kTokenFileName[] = ".token";

// `save_token` joins the same two parts itself, as it also needs the folder alone; the two must
// agree, or a logout would miss the saved file.
Result<std::string> token_path(const ServiceConfig& config) {
  auto folder = app_data_folder(config);
  if (!folder) return folder;
  return *folder + "/" + kTokenFileName;
}

// A compact object of text members, its keys in ascending byte order whatever order they come in.
std::string text_object(std::vector<std::pair<std::string_view, std::string_view>> members) {
  // Only the keys are compared: username, email, password go out as email, password, username. The
  // views borrow the caller's strings, which must live until the text is built.
  std::ranges::sort(members, {}, &std::pair<std::string_view, std::string_view>::first);
  json::Writer writer;
  writer.begin_object();
  for (const auto& [key, value] : members) writer.key(key).string(value);
  writer.end_object();
  return writer.take();
}

// Fails by itself only when no response arrives; one with any status goes on to
// `handle_auth_response`.
Result<AuthResponse> post_credentials(const ServiceConfig& config, std::string_view path,
                                      std::string body) {
  auto client = http::Client::create(config.http);
  if (!client) return std::unexpected(client.error());
  const std::string url = config.api_base_url + std::string(path);
  auto response = client->post(url, {{"Content-Type", "application/json"}}, std::move(body));
  if (!response) return std::unexpected(response.error());
  return handle_auth_response(config, *response);
}

// The answer of a 2xx status: the record, once its token is in the file.
Result<AuthResponse> accept(const ServiceConfig& config, const http::Response& response) {
  auto record = json::decode_text<AuthResponse>(response.body);
  if (!record) return fail(http::kDecodeError);
  // A body that does not decode has returned by now, so it never touches the token file.
  if (auto saved = save_token(config, record->token); !saved) {
    return std::unexpected(saved.error());
  }
  return record;
}

// A string "detail" member of the top-level object, the last one where the key repeats.
std::optional<std::string> detail_of(const std::string& body) {
  auto document = json::parse(body);
  if (!document) return std::nullopt;
  std::optional<std::string> detail;
  for (const json::Member member : document->root().members()) {
    if (member.key != "detail") continue;
    // A later "detail" that is no string clears an earlier one: {"detail":"a","detail":5} yields
    // none.
    detail = member.value.kind() == json::Kind::String
                 ? std::optional<std::string>(member.value.text())
                 : std::nullopt;
  }
  return detail;
}

}  // namespace

Result<AuthResponse> login(const ServiceConfig& config, const std::string& username,
                           const std::string& password) {
  return post_credentials(config, "/loginUser",
                          text_object({{"username", username}, {"password", password}}));
}

Result<AuthResponse> register_user(const ServiceConfig& config, const std::string& username,
                                   const std::string& email, const std::string& password) {
  return post_credentials(
      config, "/registerUser",
      text_object({{"username", username}, {"email", email}, {"password", password}}));
}

// The token comes from the caller, not from the file. A refused refresh leaves that file as it
// was.
Result<AuthResponse> refresh_token(const ServiceConfig& config, const std::string& token) {
  auto client = http::Client::create(config.http);
  if (!client) return std::unexpected(client.error());
  const std::string url = config.api_base_url + "/refreshUser";
  auto response = client->post(url, {{"Authorization", "Bearer " + token}}, std::nullopt,
                               /*body_on_error=*/false);
  if (!response) return std::unexpected(response.error());
  // One fixed text for every other status: a 401 and a 500 read the same to the caller.
  if (!response->success()) return fail("Token refresh failed");
  return accept(config, *response);
}

Status logout(const ServiceConfig& config) { return delete_token(config); }

Result<AuthResponse> handle_auth_response(const ServiceConfig& config,
                                          const http::Response& response) {
  if (response.success()) return accept(config, response);
  // A body that is not JSON, or has no text under "detail", falls through to the status text.
  if (auto detail = detail_of(response.body)) return fail(std::move(*detail));
  return fail("HTTP " + http::status_text(response.status));
}

Status save_token(const ServiceConfig& config, const std::string& token) {
  auto folder = app_data_folder(config);
  if (!folder) return std::unexpected(folder.error());
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  // The error code decides, not the returned bool, which is also false when the folder already
  // exists.
  if (error) return fail(os_error_text(error.value()));
  auto protected_token = platform::protect_for_current_user(token);
  // Protection comes before the write, so its failure leaves an earlier token file untouched.
  if (!protected_token) return std::unexpected(protected_token.error());
  return platform::replace_file(*folder + "/" + kTokenFileName, *protected_token,
                                platform::FileAccess::OwnerOnly);
}

Status delete_token(const ServiceConfig& config) {
  auto path = token_path(config);
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  // Looks at the entry itself without following a link: a link to a folder passes the folder test
  // below and only the link is removed.
  const auto status = std::filesystem::symlink_status(*path, error);
  // With no token file there is nothing to do, so logging out twice succeeds.
  if (error || !std::filesystem::exists(status)) return {};
  // Only a file is removed; a folder in its place stays and is reported.
  if (std::filesystem::is_directory(status)) {
    return fail(os_error_text(static_cast<int>(std::errc::is_a_directory)));
  }
  // A false result without an error means the file vanished since the check, which counts as
  // removed.
  if (!std::filesystem::remove(*path, error) && error) return fail(os_error_text(error.value()));
  return {};
}

}  // namespace launcher::auth_service
