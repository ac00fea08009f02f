#pragma once

#include "core/state/presentation/view_model.h"

#include <QCoroTask>
#include <QPointer>

namespace velmorin {

/// View model of the first-run intro. Bound, it starts the automatic choice of region and
/// language once (not awaited). Start stores "intro_completed"; the router then leaves "/intro".
class IntroViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ELEMENT
  /// True from Start until the page goes away: the button is disabled and shows progress.
  Q_PROPERTY(bool starting READ starting NOTIFY startingChanged)

 public:
  using ViewModel::ViewModel;

  bool starting() const { return starting_; }
  /// Stores "intro_completed"; does nothing while starting. When the store refuses the value
  /// the button is enabled again, so that the user can try once more.
  Q_INVOKABLE void start();

 Q_SIGNALS:
  void startingChanged();

 protected:
  void bind() override;

 private:
  void setStarting(bool starting);
  static QCoro::Task<> storeCompleted(ProviderContainer& container, QPointer<IntroViewModel> page);

  bool starting_ = false;
};

}  // namespace velmorin
