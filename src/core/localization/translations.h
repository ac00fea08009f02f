#pragma once

namespace velmorin {

/// Root of the translation tree. Stand-in until the generated tree replaces this file.
class Translations {
 public:
  virtual ~Translations() = default;
};

}  // namespace velmorin
