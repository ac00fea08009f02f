#pragma once

// Synchronous notifiers: a class whose build() returns the initial state and whose methods
// publish new states. The object survives rebuilds (a watched provider changed, invalidate);
// only build() runs again.
//
//   class CounterNotifier : public Notifier<int> {
//    public:
//     int build() override { return ref().watch(startProvider); }
//     void increment() { setState(state() + 1); }
//   };
//   inline const auto counterProvider = NotifierProvider<CounterNotifier>("counterProvider");
//   ...
//   container.notifier(counterProvider).increment();

#include "core/state/provider.h"

namespace velmorin {

namespace state_detail {
template <typename N, typename E>
class NotifierElement;
}

/// What sync and async notifiers share: the ref of the current build and the state.
template <typename S>
class NotifierBase {
 public:
  virtual ~NotifierBase() = default;

  /// The current state (rebuilt first when stale); rethrows what build() threw.
  const S& state() const {
    if (!element_)
      throw ProviderError(QStringLiteral("The notifier was used after its provider was disposed"));
    return element_->value();
  }
  /// Publishes `next`; listeners hear of it when it differs. Ignored once disposed.
  void setState(S next) {
    if (element_) element_->setState(std::move(next));
  }
  /// setState(fn(state())).
  template <typename F>
  void update(F fn) {
    setState(fn(state()));
  }

 protected:
  /// The ref of the current build.
  Ref& ref() { return ref_; }
  bool mounted() const { return element_ && ref_.mounted(); }

 private:
  template <typename, typename>
  friend class state_detail::NotifierElement;
  state_detail::ValueElement<S>* element_ = nullptr;
  Ref ref_;
};

/// Base of synchronous notifiers with state T.
template <typename T>
class Notifier : public NotifierBase<T> {
 public:
  using State = T;
  /// The initial state; runs on first use and on every rebuild.
  virtual T build() = 0;
};

namespace state_detail {

/// Owns the notifier object across rebuilds. E is the element kind whose state it publishes.
template <typename N, typename E>
class NotifierElement : public E {
 public:
  using Factory = std::function<std::shared_ptr<N>()>;
  NotifierElement(ProviderContainer& c, ProviderId id, QString name, Lifetime lifetime,
                  Factory factory)
      : E(c, std::move(id), std::move(name), lifetime), factory_(std::move(factory)) {}

  N& notifier() {
    this->ensureFresh();
    return *notifier_;
  }

 protected:
  /// Creates the notifier on the first build and hands it the new ref.
  const std::shared_ptr<N>& attach(const Ref& ref) {
    if (!notifier_) {
      if constexpr (std::is_default_constructible_v<N>)
        notifier_ = factory_ ? factory_() : std::make_shared<N>();
      else
        notifier_ = factory_();  // family members and overrides always bring a factory
      notifier_->element_ = this;
    }
    notifier_->ref_ = ref;
    return notifier_;
  }
  void disposed() override {
    E::disposed();
    if (notifier_) {
      notifier_->element_ = nullptr;
      notifier_->ref_ = Ref();
    }
  }

 private:
  Factory factory_;
  std::shared_ptr<N> notifier_;
};

template <typename N>
class SyncNotifierElement final : public NotifierElement<N, ValueElement<typename N::State>> {
  using Base = NotifierElement<N, ValueElement<typename N::State>>;

 public:
  using Base::Base;

 protected:
  void build(Ref ref) override {
    try {
      auto& n = this->attach(ref);
      this->setState(n->build());
    } catch (...) {
      this->setError(AnyError::current());
    }
  }
};

}  // namespace state_detail

/// Shared part of the notifier provider kinds. The builder is a factory of the notifier object
/// (default: std::make_shared<N>()).
template <typename Self, typename S, typename E, typename N>
class BasicNotifierProvider
    : public BasicProvider<Self, S, E, std::function<std::shared_ptr<N>()>> {
  using Base = BasicProvider<Self, S, E, std::function<std::shared_ptr<N>()>>;

 public:
  using Base::Base;
  explicit BasicNotifierProvider(QString name, Lifetime lifetime = Lifetime::KeepAlive)
      : Base(std::move(name), nullptr, lifetime) {}
  static Self autoDispose(QString name) { return Self(std::move(name), Lifetime::AutoDispose); }
  /// One notifier per key, made as N(key).
  template <typename K>
  static ProviderFamily<Self, K> family(QString name, Lifetime lifetime = Lifetime::KeepAlive) {
    return ProviderFamily<Self, K>(name, [name, lifetime](const K& key) {
      return Self(
          name, [key] { return std::make_shared<N>(key); }, lifetime);
    });
  }
};

/// Provider of a synchronous notifier N (derived from Notifier<T>); its state is T.
template <typename N>
class NotifierProvider : public BasicNotifierProvider<NotifierProvider<N>, typename N::State,
                                                      state_detail::SyncNotifierElement<N>, N> {
 public:
  using BasicNotifierProvider<NotifierProvider<N>, typename N::State,
                              state_detail::SyncNotifierElement<N>, N>::BasicNotifierProvider;
};

}  // namespace velmorin
