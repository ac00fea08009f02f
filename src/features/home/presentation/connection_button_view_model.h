#pragma once

#include "core/async/clock.h"
#include "core/logger/layer_loggers.h"
#include "core/state/async_value.h"
#include "core/widget/presentation/page_view_model.h"
#include "features/connection/model/connection_status.h"
#include "features/home/model/connection_button_look.h"
#include "features/server/model/server_entity.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmorin {

/// The connect button: the connection state as text, centre and colours; a tap connects or
/// disconnects after 100 ms; "Switching" from a server change while connected until 900 ms after
/// the last change; one error dialog for each new failed state.
class ConnectionButtonViewModel : public velmorin::PageViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
  /// The state is loading: a loading indicator, taps ignored.
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool switching READ switching NOTIFY changed)
  /// "red", "orange", "amber" or "connected" (the theme's connected colour).
  Q_PROPERTY(QString iconTone READ iconTone NOTIFY changed)
  Q_PROPERTY(QString shadowTone READ shadowTone NOTIFY changed)
  Q_PROPERTY(double shadowOpacity READ shadowOpacity NOTIFY changed)
  /// The glow pulses: from a change of the look until the view reports `pulseDone`; a button
  /// appearing with the look whose pulse last ran out (glowPulseProvider) does not.
  Q_PROPERTY(bool pulsing READ pulsing NOTIFY pulsingChanged)
  /// How many 6 s grow-and-shrink cycles one pulse runs.
  Q_PROPERTY(int pulseCycles READ pulseCycles CONSTANT)

 public:
  static constexpr Millis kTapDelay{100};
  static constexpr Millis kSwitchingTime{900};
  static constexpr int kPulseCycles = 2;

  using PageViewModel::PageViewModel;

  QString text() const { return look().text; }
  QString statusLabel() const { return look().statusLabel; }
  bool loading() const { return look().loading; }
  bool switching() const { return switching_; }
  QString iconTone() const { return toneName(look().icon); }
  QString shadowTone() const { return toneName(look().shadow); }
  double shadowOpacity() const { return look().shadowOpacity; }
  bool pulsing() const { return pulsing_; }
  int pulseCycles() const { return kPulseCycles; }

  /// The view's pulse ran its cycles: the glow rests until the look changes again.
  Q_INVOKABLE void pulseDone();

  /// The pointer or the keyboard reached the button: the engine gets ready for a connect
  /// (ConnectionControl::prepareConnect), so that a tap does not wait for it to load.
  Q_INVOKABLE void prepare();

  /// Connects, or disconnects while connected, 100 ms later (unless the button has gone by then).
  /// A second tap within those 100 ms replaces the first: a double click toggles once, instead of
  /// starting a second connect while the first one runs.
  Q_INVOKABLE void tap();

  static QString toneName(ConnectionButtonTone tone);

 Q_SIGNALS:
  void changed();
  void pulsingChanged();

 protected:
  void bind() override;

 private:
  void onConnection(const AsyncValue<ConnectionStatus>& state);
  void onServer(const ServerEntity& server);
  void showFailure(const AsyncValue<ConnectionStatus>& state);
  void update();
  void setPulsing(bool pulsing);
  /// The look shown: none (empty) until the first connection state.
  const ConnectionButtonLook& look() const {
    static const ConnectionButtonLook kNone;
    return look_ ? *look_ : kNone;
  }

  std::optional<AsyncValue<ConnectionStatus>> state_;
  bool pendingChanges_ = false;
  std::optional<ServerEntity> lastServer_;
  bool switching_ = false;
  TimerHandle switchingTimer_;
  TimerHandle tapTimer_;
  std::optional<ConnectionButtonLook> look_;
  bool pulsing_ = false;
};

}  // namespace velmorin
