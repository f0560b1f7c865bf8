/*
 * Turns a caught exception into an error value by throwing it again and letting the handlers sort
 * it by type; the pointer must hold an exception.
 */
#include "core/thrown_error.hpp"

#include <new>
#include <string>
#include <system_error>

namespace launcher {

Error thrown_error(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    return Error{"not enough memory"};
  } catch (const std::system_error& error) {
    // Only codes of these two categories get their number added; another category numbers its
    // errors in its own way.
    if (error.code().category() == std::system_category() ||
        error.code().category() == std::generic_category()) {
      return Error{std::string(error.what()) + " (os error " +
                   std::to_string(error.code().value()) + ")"};
    }
    return Error{error.what()};
  } catch (const std::exception& error) {
    return Error{error.what()};
  } catch (...) {
    return Error{"unexpected failure"};
  }
}

}  // namespace launcher
