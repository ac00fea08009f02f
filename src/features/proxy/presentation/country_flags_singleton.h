#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace velmorin {

/// QML's access to the round flag artwork: `CountryFlags.asset("de")`.
class CountryFlags : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  /// The flag's asset path under the module's resources (the placeholder for unknown codes).
  Q_INVOKABLE QString asset(const QString& countryCode) const;
};

}  // namespace velmorin
