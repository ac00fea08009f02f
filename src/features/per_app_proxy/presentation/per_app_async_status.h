#pragma once

#include "core/state/async_value.h"

#include <QString>

namespace velmorin {

/// What a view shows for an async value: "loading", "error" or "data" (a refresh keeps showing
/// the previous value or error).
template <typename T>
QString asyncStatusOf(const AsyncValue<T>& value) {
  return value.when([](const T&) { return QStringLiteral("data"); },
                    [](const AnyError&, const StackTrace&) { return QStringLiteral("error"); },
                    [] { return QStringLiteral("loading"); });
}

}  // namespace velmorin
