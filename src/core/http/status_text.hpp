#pragma once

#include <string>

namespace launcher::http {

// The standard reason phrase of a status code, or "<unknown status code>".
std::string reason_phrase(long code);

// "404 Not Found": the code, a blank and its reason phrase.
std::string status_text(long code);

}  // namespace launcher::http
