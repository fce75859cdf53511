// Error classes raised inside the library. No error ever leaves an export:
// the export frame turns it into a text and a false answer.
#pragma once

#include <stdexcept>
#include <string>

// Inside a catch block: the message of the error being handled; an error
// that is not a standard exception has none of its own and reads
// "Unknown error".
inline std::string CurrentErrorMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// The general error for the texts the library raises.
class EDriverError : public std::runtime_error {
 public:
  explicit EDriverError(const std::string& message) : std::runtime_error(message) {}
};

// A text that is not a number where one is required.
class EConvertError : public EDriverError {
 public:
  using EDriverError::EDriverError;
};

// A file that cannot be created, opened, read or written; the message is the
// system's own text for the failure.
class EFileError : public EDriverError {
 public:
  using EDriverError::EDriverError;
};

// Raised by the older Java-bridge build when one of the preconditions it
// checks fails (an option list used against its invariants, an operation
// before the Java runtime exists, an empty settings path).
class EAssertionFailed : public EDriverError {
 public:
  using EDriverError::EDriverError;
};
