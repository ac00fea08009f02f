#pragma once

#include "core/logger/layer_loggers.h"
#include "core/state/presentation/view_model.h"
#include "features/proxy/model/ip_info.h"
#include "features/proxy/model/proxy_entity.h"
#include "features/server/model/server_entity.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <optional>

namespace velmorin {

/// The active outbound and the exit IP as the home footer and the side bar's connection card
/// show them, with the IP details button.
class ConnectionInfoViewModel : public velmorin::ViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT
  /// The active-outbound holder holds data (the footer collapses otherwise).
  Q_PROPERTY(bool activeShown READ activeShown NOTIFY changed)
  /// The active outbound's shown name; "..." while none is known.
  Q_PROPERTY(QString outboundName READ outboundName NOTIFY changed)
  /// "data", "loading", "unknownIp" or "error".
  Q_PROPERTY(QString ipStatus READ ipStatus NOTIFY changed)
  Q_PROPERTY(QString ip READ ip NOTIFY changed)
  Q_PROPERTY(QString countryCode READ countryCode NOTIFY changed)
  /// The details button waits for the lookup.
  Q_PROPERTY(bool detailsBusy READ detailsBusy NOTIFY changed)

 public:
  using ViewModel::ViewModel;

  bool activeShown() const { return active_.has_value(); }
  QString outboundName() const { return outboundName_; }
  QString ipStatus() const { return ipStatus_; }
  QString ip() const { return ip_; }
  QString countryCode() const { return countryCode_; }
  bool detailsBusy() const { return detailsBusy_; }

  /// Looks the exit IP up again (long press on the address, tap on "Check IP").
  Q_INVOKABLE void refreshIp();
  /// Starts a lookup unless a result is at hand, waits for it and, when it brought an address,
  /// emits openDetailsDialog().
  Q_INVOKABLE void openDetails();

 Q_SIGNALS:
  void changed();
  /// The page opens the IP details dialog (which reads the holder's value).
  void openDetailsDialog();

 protected:
  void bind() override;

 private:
  QCoro::Task<> waitAndOpenDetails();
  void refreshName();

  std::optional<ProxyItemEntity> active_;
  QList<ServerEntity> servers_;
  QString outboundName_;
  QString ipStatus_ = QStringLiteral("loading");
  QString ip_;
  QString countryCode_;
  bool detailsBusy_ = false;
};

}  // namespace velmorin
