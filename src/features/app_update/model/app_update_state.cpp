#include "features/app_update/model/app_update_state.h"

#include <QHashFunctions>

namespace velmorin {

QString AppUpdateState::toString() const {
  switch (kind) {
    case Kind::initial:
      return QStringLiteral("AppUpdateState.initial()");
    case Kind::checking:
      return QStringLiteral("AppUpdateState.checking()");
    case Kind::notAvailable:
      return QStringLiteral("AppUpdateState.notAvailable()");
    case Kind::available:
      return QStringLiteral("AppUpdateState.available(versionInfo: %1)")
          .arg(versionInfo->toString());
    case Kind::ignored:
      return QStringLiteral("AppUpdateState.ignored(versionInfo: %1)").arg(versionInfo->toString());
    case Kind::error:
      return QStringLiteral("AppUpdateState.error(error: %1)").arg(error->toString());
  }
  return {};
}

size_t qHash(const AppUpdateState& state, size_t seed) {
  return qHashMulti(seed, static_cast<int>(state.kind),
                    state.versionInfo ? qHash(*state.versionInfo) : 0,
                    state.error ? state.error->toString() : QString());
}

QString toString(UpdateStatus status) {
  return status == UpdateStatus::idle ? QStringLiteral("UpdateStatus.idle")
                                      : QStringLiteral("UpdateStatus.installing");
}

}  // namespace velmorin
