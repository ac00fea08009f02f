#pragma once

#include "features/server/model/server_entity.h"

#include <QList>
#include <QString>

#include <functional>

namespace velmorin {

/// Turns the server list and the selection into the minimal engine configuration: the log level,
/// the outbounds and the final route. Keeps no state; every call is synchronous.
class DynamicConfigService {
 public:
  /// Uniformly distributed 64-bit values for the random draw of the automatic choice.
  using RandomSource = std::function<quint64()>;
  /// Receives warnings about servers left out because their link could not be read.
  using WarningSink = std::function<void(const QString&)>;

  /// Empty arguments use the system's random generator and the "config" log category.
  explicit DynamicConfigService(RandomSource random = {}, WarningSink warn = {});

  /// The configuration as compact JSON. An empty list, or links that yield no outbound, give the
  /// block-only configuration. The id "AUTO" (exactly) selects up to three servers drawn from the
  /// first twenty premium ones (up to twenty from the first twenty servers when none is premium)
  /// in the URL-test group "auto" (members whose tags coincide get "_2", "_3", ... from the
  /// second on, since an engine refuses two outbounds with one tag); any other selection uses the
  /// list entry with its id, or itself when the list has none. `automaticText` is the translated
  /// automatic-choice text that display names (and so tags) use.
  QString generateConfig(const QList<ServerEntity>& servers, const ServerEntity& selected,
                         const QString& automaticText) const;

  /// Whether `config` is the block-only configuration: no server it was made from can be used.
  static bool isBlockOnly(const QString& config);

 private:
  RandomSource random_;
  WarningSink warn_;
};

}  // namespace velmorin
