#pragma once

#include "core/widget/presentation/page_view_model.h"
#include "singbox/model/singbox_config_enum.h"

#include <QCoroTask>
#include <QVariantList>

namespace velmorin {

/// View model of the quick-settings sheet: the service mode, the WARP switch (once the user
/// consented to WARP) and the local proxy address.
class QuickSettingsViewModel : public velmorin::PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  /// The segments in order: {mode: "proxy", label: "Proxy", experimental: false, tooltip: ""}.
  Q_PROPERTY(QVariantList modes READ modes NOTIFY modesChanged)
  /// The current service mode's name: "proxy", "systemProxy" or "tun".
  Q_PROPERTY(QString serviceMode READ serviceMode NOTIFY serviceModeChanged)
  Q_PROPERTY(bool warpConsentGiven READ warpConsentGiven NOTIFY warpChanged)
  Q_PROPERTY(bool warpEnabled READ warpEnabled NOTIFY warpChanged)
  /// Whether the local proxy block shows (proxy and system-proxy modes).
  Q_PROPERTY(bool proxyShown READ proxyShown NOTIFY serviceModeChanged)
  /// "127.0.0.1:" and the mixed port.
  Q_PROPERTY(QString proxyAddress READ proxyAddress NOTIFY proxyAddressChanged)

 public:
  using PageViewModel::PageViewModel;

  QVariantList modes() const { return modes_; }
  QString serviceMode() const { return name(serviceMode_); }
  bool warpConsentGiven() const { return warpConsentGiven_; }
  bool warpEnabled() const { return warpEnabled_; }
  bool proxyShown() const { return serviceMode_ != ServiceMode::tun; }
  QString proxyAddress() const;

  /// Stores the mode of this name; an unknown name changes nothing.
  Q_INVOKABLE void selectServiceMode(const QString& mode);
  Q_INVOKABLE void setWarpEnabled(bool enabled);
  /// The engine options page at its WARP section, in place of the current location.
  Q_INVOKABLE void openWarpOptions();

  QCoro::Task<bool> updateServiceMode(ServiceMode mode);
  QCoro::Task<bool> updateWarp(bool enabled);

 Q_SIGNALS:
  void modesChanged();
  void serviceModeChanged();
  void warpChanged();
  void proxyAddressChanged();

 protected:
  void bind() override;

 private:
  QVariantList modes_;
  ServiceMode serviceMode_ = ServiceMode::systemProxy;
  bool warpConsentGiven_ = false;
  bool warpEnabled_ = false;
  qint64 mixedPort_ = 0;
};

}  // namespace velmorin
