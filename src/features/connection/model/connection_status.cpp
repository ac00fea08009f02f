#include "features/connection/model/connection_status.h"

#include "core/localization/translations.h"

namespace velmorin {

QString ConnectionStatus::format() const {
  switch (kind_) {
    case Kind::connecting:
      return QStringLiteral("CONNECTING");
    case Kind::connected:
      return QStringLiteral("CONNECTED");
    case Kind::disconnecting:
      return QStringLiteral("DISCONNECTING");
    case Kind::disconnected:
      break;
  }
  return failure_ ? QStringLiteral("CONNECTION FAILURE: ") + failure_->toString()
                  : QStringLiteral("DISCONNECTED");
}

QString ConnectionStatus::present(const Translations& t) const {
  const auto& texts = t.connection();
  switch (kind_) {
    case Kind::connecting:
      return texts.connecting();
    case Kind::connected:
      return texts.connected();
    case Kind::disconnecting:
      return texts.disconnecting();
    case Kind::disconnected:
      break;
  }
  return texts.tapToConnect();
}

QString ConnectionStatus::toString() const {
  switch (kind_) {
    case Kind::connecting:
      return QStringLiteral("ConnectionStatus.connecting()");
    case Kind::connected:
      return QStringLiteral("ConnectionStatus.connected()");
    case Kind::disconnecting:
      return QStringLiteral("ConnectionStatus.disconnecting()");
    case Kind::disconnected:
      break;
  }
  return QStringLiteral("ConnectionStatus.disconnected(connectionFailure: ") +
         (failure_ ? failure_->toString() : QStringLiteral("null")) + QLatin1Char(')');
}

}  // namespace velmorin
