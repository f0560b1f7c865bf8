#pragma once
// The player's account requests to the API server, and the token file they leave behind.

#include <string>

#include "core/http/client.hpp"
#include "core/records/auth_response.hpp"
#include "core/result.hpp"
#include "services/service_config.hpp"

namespace launcher::auth_service {

Result<AuthResponse> login(const ServiceConfig& config, const std::string& username,
                           const std::string& password);
Result<AuthResponse> register_user(const ServiceConfig& config, const std::string& username,
                                   const std::string& email, const std::string& password);
Result<AuthResponse> refresh_token(const ServiceConfig& config, const std::string& token);

// Removes the token file; sends nothing.
Status logout(const ServiceConfig& config);

// A 2xx answer as an `AuthResponse` (its token saved), any other as the server's reason.
Result<AuthResponse> handle_auth_response(const ServiceConfig& config,
                                          const http::Response& response);

// Writes the token, protected for the current user, to ".token" in the application data folder.
Status save_token(const ServiceConfig& config, const std::string& token);
Status delete_token(const ServiceConfig& config);

}  // namespace launcher::auth_service
