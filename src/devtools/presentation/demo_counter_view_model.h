#pragma once

#include "core/state/notifier.h"
#include "core/state/presentation/view_model.h"

namespace velmorin {

/// The smallest example of the QML bridge: an auto-dispose counter and its view model
/// (DemoCounterPage.qml). Kept as the living reference for new pages and as a test subject.
class DemoCounterNotifier : public Notifier<int> {
 public:
  int build() override { return 0; }
  void increment() { setState(state() + 1); }
};
inline const auto demoCounterProvider =
    NotifierProvider<DemoCounterNotifier>::autoDispose("demoCounterProvider");

class DemoCounterViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  using ViewModel::ViewModel;

  int count() const { return count_; }
  Q_INVOKABLE void increment();

 Q_SIGNALS:
  void countChanged();

 protected:
  void bind() override;

 private:
  int count_ = 0;
};

}  // namespace velmorin
