#pragma once

#include "core/logger/layer_loggers.h"
#include "core/state/presentation/view_model.h"

#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velmorin {

/// Placed once by the application root around its body (`ConnectionWrapper {}` next to the
/// body's items; it shows nothing itself). When bound it creates the connection holder, which
/// starts following the engine's status; while it lives, each rise of the engine options'
/// pending-changes flag shows the toast "Reconnect to apply changes" and reconnects
/// (ConnectionNotifier::applyChangesAndReconnect).
class ConnectionWrapper : public ViewModel, public PresLogger {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit ConnectionWrapper(QObject* parent = nullptr);
  ~ConnectionWrapper() override;

 protected:
  void bind() override;

 private:
  std::vector<ProviderSubscription> subscriptions_;
};

}  // namespace velmorin
