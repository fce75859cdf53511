// Error classes raised inside the library. No error ever leaves an export:
// the export frame turns it into a text and a false answer.
#pragma once

#include <stdexcept>
#include <string>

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
