#pragma once

#include "core/model/failure.h"

#include <optional>

namespace velmorin {

/// Whether two optional errors of failure fields are equal: both absent, the same thrown object, or
/// two thrown texts (QString) with the same content.
inline bool sameError(const std::optional<AnyError>& a, const std::optional<AnyError>& b) {
  if (!a || !b) return !a && !b;
  if (*a == *b) return true;
  const QString* ta = a->as<QString>();
  const QString* tb = b->as<QString>();
  return ta && tb && *ta == *tb;
}

}  // namespace velmorin
