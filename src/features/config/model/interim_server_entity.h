#pragma once

// INTERIM: the least of the server record that the configuration builder needs, until the shared
// record of the server feature is available; then this file goes and its users include that one.

#include <QString>

namespace velmorin {

struct ServerEntity {
  QString id;
  QString country;
  QString city;
  /// The server's share link.
  QString url;

  /// Id of the automatic choice.
  static inline const QString kAutoId = QStringLiteral("AUTO");

  /// The automatic entity (id "AUTO") shows `automaticText`; any other shows its id, ": ", the
  /// country and, unless the city is empty or "Unknown", ", " and the city.
  QString displayName(const QString& automaticText) const {
    if (id.toUpper() == kAutoId) return automaticText;
    QString name = id + QStringLiteral(": ") + country;
    if (!city.isEmpty() && city != QStringLiteral("Unknown")) name += QStringLiteral(", ") + city;
    return name;
  }

  friend bool operator==(const ServerEntity&, const ServerEntity&) = default;
};

}  // namespace velmorin
