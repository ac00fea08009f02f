#pragma once

#include "core/async/clock.h"
#include "core/logger/layer_loggers.h"
#include "core/state/presentation/view_model.h"
#include "features/proxy/model/proxy_entity.h"
#include "features/server/model/server_entity.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmorin {

/// The delay chip under the connect button: the active outbound's last URL-test delay; a tap
/// tests again (at most once per 2 s). Shown only while the active outbound is known. Without a
/// delay it shows a placeholder, which shimmers only while a test runs.
class ActiveProxyDelayViewModel : public velmorin::ViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT
  /// True while the active-outbound holder holds data.
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  /// True while a test runs and the delay is unknown (0 or less), and for 1 s after the last
  /// server change: the placeholder shimmers.
  Q_PROPERTY(bool testing READ testing NOTIFY changed)
  /// True while the delay is unknown or testing is true: the placeholder shows.
  Q_PROPERTY(bool unknown READ unknown NOTIFY changed)
  /// True for a delay above 65000 ms.
  Q_PROPERTY(bool timedOut READ timedOut NOTIFY changed)
  /// "Timeout", or the delay in ms as a number.
  Q_PROPERTY(QString delayText READ delayText NOTIFY changed)
  Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)

 public:
  static constexpr qint64 kTimeoutDelay = 65000;
  static constexpr Millis kSwitchingTime{1000};

  using ViewModel::ViewModel;

  bool shown() const { return active_.has_value(); }
  bool testing() const;
  bool unknown() const;
  bool timedOut() const;
  QString delayText() const { return delayText_; }
  QString accessibleName() const { return accessibleName_; }

  /// Tests the active outbound's group again (throttled by the holder).
  Q_INVOKABLE void tap();

 Q_SIGNALS:
  void changed();

 protected:
  void bind() override;

 private:
  void onServer(const ServerEntity& server);
  void refreshTexts();

  std::optional<ProxyItemEntity> active_;
  std::optional<ServerEntity> lastServer_;
  bool switching_ = false;
  bool testRunning_ = false;
  TimerHandle switchingTimer_;
  QString delayText_;
  QString accessibleName_;
};

}  // namespace velmorin
