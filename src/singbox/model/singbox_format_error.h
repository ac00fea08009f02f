#pragma once

#include <stdexcept>

namespace velmorin {

/// A message of the engine that does not have the expected shape (a missing key, a value of the
/// wrong kind, an unrecognised status, text that is not JSON).
class SingboxFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velmorin
