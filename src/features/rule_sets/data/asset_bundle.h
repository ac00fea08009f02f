#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace velmorin {

/// The assets packaged with the application, named by their path below the asset root
/// ("assets/core/rule_sets/geoip-private.srs"). Read from background workers: implementations
/// must be safe to use from any thread.
class AssetBundle {
 public:
  virtual ~AssetBundle() = default;
  /// Every asset name; throws std::runtime_error when the listing cannot be read.
  virtual QStringList list() const = 0;
  /// The bytes of one asset; throws std::runtime_error when it cannot be read.
  virtual QByteArray load(const QString& name) const = 0;

  /// The application's Qt resources below ":/Velmorin/" (where src/assets/ is packaged).
  static std::shared_ptr<const AssetBundle> resources();
};

}  // namespace velmorin
