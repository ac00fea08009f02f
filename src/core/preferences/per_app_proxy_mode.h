#pragma once

#include <QString>

#include <optional>

namespace velmorin {

/// Which applications the tunnel takes: all (off), only the listed ones (include) or all but
/// the listed ones (exclude). Stored by name.
enum class PerAppProxyMode { off, include, exclude };

/// The value's name: "off", "include" or "exclude".
QString name(PerAppProxyMode mode);
/// The value of that name, or nothing.
std::optional<PerAppProxyMode> perAppProxyModeFromName(const QString& name);
/// The value of a stored name; throws std::invalid_argument for a name of no value.
PerAppProxyMode perAppProxyModeOfStoredName(const QString& name);

}  // namespace velmorin
