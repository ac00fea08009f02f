#include "core/preferences/per_app_proxy_mode.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace velmorin {

namespace {

constexpr std::array<std::pair<PerAppProxyMode, const char*>, 3> kModeNames{{
    {PerAppProxyMode::off, "off"},
    {PerAppProxyMode::include, "include"},
    {PerAppProxyMode::exclude, "exclude"},
}};

}  // namespace

QString name(PerAppProxyMode mode) {
  for (const auto& [value, text] : kModeNames) {
    if (value == mode) return QString::fromLatin1(text);
  }
  return {};
}

std::optional<PerAppProxyMode> perAppProxyModeFromName(const QString& name) {
  for (const auto& [value, text] : kModeNames) {
    if (name == QLatin1String(text)) return value;
  }
  return std::nullopt;
}

PerAppProxyMode perAppProxyModeOfStoredName(const QString& name) {
  if (auto mode = perAppProxyModeFromName(name)) return *mode;
  throw std::invalid_argument(
      QStringLiteral("[%1] is not a per-app proxy mode").arg(name).toStdString());
}

}  // namespace velmorin
