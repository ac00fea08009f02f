#pragma once

#include "core/state/provider_container.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>

#include <vector>

class QQmlEngine;

namespace velmorin {

/// Makes `container` the one the view models of `engine` bind to. The container must outlive
/// the engine. main() does this once; a QML test does it for its own engine.
void installProviderContainer(QQmlEngine& engine, ProviderContainer& container);
/// The container installed for the engine that created `object`, or nullptr.
ProviderContainer* providerContainerOf(const QObject* object);

/// Base of the C++ view models that QML pages instantiate (`FooViewModel { id: vm }`).
/// Views never reach into the container: a view model exposes Q_PROPERTYs and Q_INVOKABLEs,
/// and watches providers for as long as it lives. It lives as long as its page, so closing the
/// page releases the auto-dispose providers it watched.
///
///   class CounterViewModel : public velmorin::ViewModel {
///     Q_OBJECT
///     QML_ELEMENT
///     Q_PROPERTY(int count READ count NOTIFY countChanged)
///    public:
///     Q_INVOKABLE void increment() { notifier(counterProvider).increment(); }
///    protected:
///     void bind() override { watch(counterProvider, [this](int n) { setCount(n); }); }
///     ...
///   };
///
/// A subclass names its base with the namespace: Qt 6.4's type registrar finds only qualified
/// base names, and without the base the QML tools see none of the inherited properties.
class ViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ANONYMOUS

 public:
  explicit ViewModel(QObject* parent = nullptr);
  ~ViewModel() override;

  /// For view models made in C++: binds to `container` at once.
  void attach(ProviderContainer& container);
  bool isBound() const { return container_ != nullptr; }

 protected:
  /// Runs once the container is known (after the QML component is complete): watch here.
  virtual void bind() = 0;

  ProviderContainer& container() const;
  /// Calls `onChange(state)` now and on every change of `p` while this view model lives.
  template <typename P, typename F>
  void watch(const P& p, F onChange) {
    subscriptions_.push_back(container().listen(
        p, [onChange](const typename P::State& next) mutable { onChange(next); }, true));
  }
  template <typename P>
  auto& notifier(const P& p) {
    return container().notifier(p);
  }
  template <typename P>
  typename P::State read(const P& p) {
    return container().read(p);
  }

  void classBegin() override {}
  void componentComplete() override;

 private:
  ProviderContainer* container_ = nullptr;
  std::vector<ProviderSubscription> subscriptions_;
};

}  // namespace velmorin
