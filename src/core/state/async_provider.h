#pragma once

// Asynchronous providers; their state is an AsyncValue<T>:
//   - FutureProvider<T>:   a coroutine `[](Ref ref) -> QCoro::Task<T>` gives the value;
//   - StreamProvider<T>:   `[](Ref ref) -> Stream<T>`; each value or error event becomes the state;
//   - AsyncNotifierProvider<N>: N derives AsyncNotifier<T>, with a coroutine build() and methods
//     that publish new states.
// While a build runs the state is loading, carrying the previous value (isRefreshing()).
// `co_await container.future(p)` (or `ref.watchFuture(p)` inside a build) awaits the value.
//
//   inline const auto ipInfoProvider = FutureProvider<IpInfo>::autoDispose(
//       "ipInfoProvider", [](Ref ref) -> QCoro::Task<IpInfo> {
//         ref.disposeDelay(20s);
//         co_return co_await ref.read(ipInfoRepositoryProvider)->lookup();
//       });

#include "core/async/completer.h"
#include "core/async/stream.h"
#include "core/state/async_value.h"
#include "core/state/notifier.h"

#include <QCoro/QCoroTask>

namespace velmorin {

namespace state_detail {

template <typename T>
QCoro::Task<T> readyTask(T value) {
  co_return value;
}

/// Element whose state is an AsyncValue<T>, fed by builds that finish later.
template <typename T>
class AsyncElement : public ValueElement<AsyncValue<T>> {
 public:
  using ValueElement<AsyncValue<T>>::ValueElement;

  /// Completed now when the state is settled (data, or error), else when it settles.
  Completer<T> settled() {
    Completer<T> c;
    const AsyncValue<T>& s = this->value();
    if (!s.isLoading())
      settle(c, s);
    else
      waiters_.push_back(c);
    return c;
  }

 protected:
  /// Starts a build: the state goes to loading (carrying the previous value); returns the build's
  /// generation for finish().
  quint64 startLoading() {
    const AsyncValue<T>* prev = this->peek();
    this->setState(prev ? AsyncValue<T>::loading().copyWithPrevious(*prev)
                        : AsyncValue<T>::loading());
    return ++generation_;
  }

  /// Publishes the result of the build `generation` (ignored when a newer build started).
  void finish(quint64 generation, AsyncValue<T> result) {
    if (generation != generation_ || this->isDisposed()) return;
    const AsyncValue<T>* prev = this->peek();
    completing_ = true;
    this->setState(prev ? result.copyWithPrevious(*prev) : std::move(result));
    completing_ = false;
  }

  /// Awaits `task` and finishes build `generation` with its outcome. `keep` stays alive meanwhile.
  static QCoro::Task<> follow(std::weak_ptr<ElementBase> weak, quint64 generation,
                              QCoro::Task<T> task, std::shared_ptr<void> keep) {
    std::optional<AsyncValue<T>> result;
    try {
      result = AsyncValue<T>::data(co_await task);
    } catch (...) {
      result = AsyncValue<T>::currentError();
    }
    if (auto element = weak.lock())
      static_cast<AsyncElement&>(*element).finish(generation, std::move(*result));
    (void)keep;
  }

  /// Runs `task` as build `generation`.
  void runTask(quint64 generation, QCoro::Task<T> task, std::shared_ptr<void> keep = {}) {
    auto follower = follow(this->weak_from_this(), generation, std::move(task), std::move(keep));
    (void)follower;  // runs on by itself
  }

  bool isCompletingBuild() const override { return completing_; }

  void stateSet() override {
    const AsyncValue<T>& s = *this->peek();
    if (s.isLoading() || waiters_.empty()) return;
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& c : waiters) settle(c, s);
  }

  void disposed() override {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& c : waiters)
      c.completeError(ProviderError(this->name() + QStringLiteral(" was disposed while awaited")));
  }

 private:
  static void settle(Completer<T>& c, const AsyncValue<T>& s) {
    if (s.kind() == AsyncValue<T>::Kind::Error)
      c.completeError(s.errorOrNull()->pointer());
    else
      c.complete(*s.valueOrNull());
  }

  quint64 generation_ = 0;
  bool completing_ = false;
  std::vector<Completer<T>> waiters_;
};

template <typename T>
class FutureElement final : public AsyncElement<T> {
 public:
  FutureElement(ProviderContainer& c, ProviderId id, QString name, Lifetime lifetime,
                std::function<QCoro::Task<T>(Ref)> build)
      : AsyncElement<T>(c, std::move(id), std::move(name), lifetime), build_(std::move(build)) {}

 protected:
  void build(Ref ref) override {
    const quint64 generation = this->startLoading();
    try {
      this->runTask(generation, build_(std::move(ref)));
    } catch (...) {
      this->finish(generation, AsyncValue<T>::currentError());
    }
  }

 private:
  std::function<QCoro::Task<T>(Ref)> build_;
};

template <typename T>
class StreamElement final : public AsyncElement<T> {
 public:
  StreamElement(ProviderContainer& c, ProviderId id, QString name, Lifetime lifetime,
                std::function<Stream<T>(Ref)> build)
      : AsyncElement<T>(c, std::move(id), std::move(name), lifetime), build_(std::move(build)) {}

 protected:
  void build(Ref ref) override {
    subscription_.cancel();
    const quint64 generation = this->startLoading();
    try {
      Stream<T> stream = build_(std::move(ref));
      subscription_ = stream.listen(
          [this, generation](const T& v) { this->finish(generation, AsyncValue<T>::data(v)); },
          [this, generation](const AnyError& e, const StackTrace& st) {
            this->finish(generation, AsyncValue<T>::error(e, st));
          });
    } catch (...) {
      this->finish(generation, AsyncValue<T>::currentError());
    }
  }
  void disposed() override {
    subscription_.cancel();
    AsyncElement<T>::disposed();
  }

 private:
  std::function<Stream<T>(Ref)> build_;
  StreamSubscription subscription_;
};

}  // namespace state_detail

/// Base of notifiers whose state is AsyncValue<T>, built by a coroutine that gives a `Built`
/// (the value itself, or a stream of values for StreamNotifier).
template <typename T, typename Built>
class AsyncNotifierBase : public NotifierBase<AsyncValue<T>> {
 public:
  using State = AsyncValue<T>;
  using Value = T;
  /// Runs on first use and on every rebuild. The object stays alive while it runs, also when
  /// the provider is disposed meanwhile (check mounted() after an await).
  virtual QCoro::Task<Built> build() = 0;
};

/// Base of asynchronous notifiers with value type T: build() gives the initial value.
template <typename T>
class AsyncNotifier : public AsyncNotifierBase<T, T> {};

namespace state_detail {

/// Element of a notifier N whose build() starts through `Start::start(element, generation,
/// notifier)`; what build() throws before it returns becomes the error state.
template <typename N, typename Start>
class StartedNotifierElement : public NotifierElement<N, AsyncElement<typename N::Value>> {
  using T = typename N::Value;
  using Base = NotifierElement<N, AsyncElement<T>>;

 public:
  using Base::Base;

 protected:
  void build(Ref ref) override {
    const quint64 generation = this->startLoading();
    try {
      auto notifier = this->attach(ref);
      static_cast<Start&>(*this).start(generation, std::move(notifier));
    } catch (...) {
      this->finish(generation, AsyncValue<T>::currentError());
    }
  }
};

template <typename N>
class AsyncNotifierElement final : public StartedNotifierElement<N, AsyncNotifierElement<N>> {
  using StartedNotifierElement<N, AsyncNotifierElement<N>>::StartedNotifierElement;

 public:
  void start(quint64 generation, std::shared_ptr<N> notifier) {
    auto task = notifier->build();
    this->runTask(generation, std::move(task), std::move(notifier));
  }
};

}  // namespace state_detail

/// Shared part of the future and stream providers: a builder `[](Ref ref) -> R`.
template <typename Self, typename T, typename E, typename R>
class BasicAsyncProvider : public BasicProvider<Self, AsyncValue<T>, E, std::function<R(Ref)>> {
  using Base = BasicProvider<Self, AsyncValue<T>, E, std::function<R(Ref)>>;

 public:
  using Value = T;
  using Future = QCoro::Task<T>;
  using Base::Base;

  /// `build(ref, key)` gives the member for `key`. Coroutines take the key by value
  /// (`[](Ref ref, QString id) -> QCoro::Task<T> {...}`).
  template <typename K, typename F>
  static ProviderFamily<Self, K> family(QString name, F build,
                                        Lifetime lifetime = Lifetime::KeepAlive) {
    return ProviderFamily<Self, K>(name, [name, build, lifetime](const K& key) {
      return Self(
          name, [build, key](Ref ref) { return build(std::move(ref), key); }, lifetime);
    });
  }
};

/// Provider of a value computed by a coroutine.
template <typename T>
class FutureProvider : public BasicAsyncProvider<FutureProvider<T>, T,
                                                 state_detail::FutureElement<T>, QCoro::Task<T>> {
 public:
  using BasicAsyncProvider<FutureProvider<T>, T, state_detail::FutureElement<T>,
                           QCoro::Task<T>>::BasicAsyncProvider;

  /// This provider with the ready value `value`, in one container.
  Override overrideWithValue(T value) const {
    return this->overrideWith([value](Ref) { return state_detail::readyTask(value); });
  }
};

/// Provider of the latest event of a stream.
template <typename T>
class StreamProvider
    : public BasicAsyncProvider<StreamProvider<T>, T, state_detail::StreamElement<T>, Stream<T>> {
 public:
  using BasicAsyncProvider<StreamProvider<T>, T, state_detail::StreamElement<T>,
                           Stream<T>>::BasicAsyncProvider;

  /// This provider showing `value`, in one container.
  Override overrideWithValue(T value) const {
    return this->overrideWith(
        [value](Ref) { return StreamController<T>::behavior(value).stream(); });
  }
};

/// Provider of an asynchronous notifier N (derived from AsyncNotifier<T>).
template <typename N>
class AsyncNotifierProvider
    : public BasicNotifierProvider<AsyncNotifierProvider<N>, AsyncValue<typename N::Value>,
                                   state_detail::AsyncNotifierElement<N>, N> {
 public:
  using Value = typename N::Value;
  using Future = QCoro::Task<Value>;
  using BasicNotifierProvider<AsyncNotifierProvider<N>, AsyncValue<typename N::Value>,
                              state_detail::AsyncNotifierElement<N>, N>::BasicNotifierProvider;
};

namespace state_detail {
template <typename T>
QCoro::Task<T> awaitSettled(Completer<T> settled, ProviderSubscription keepAlive) {
  auto keep = std::move(keepAlive);  // released once the value is in
  // Only the element holds the completer meanwhile: an element that goes ends the wait.
  co_return co_await std::move(settled).future();
}
}  // namespace state_detail

template <typename P>
typename P::Future ProviderContainer::future(const P& p) {
  auto keepAlive = listen(p, [](const auto&) {});
  return state_detail::awaitSettled(element(p).settled(), std::move(keepAlive));
}

template <typename P>
typename P::Future Ref::watchFuture(const P& p) {
  auto& self = element();
  auto& source = container().element(p);
  self.watch(source, true);
  return state_detail::awaitSettled(source.settled(), ProviderSubscription());
}

/// Runs `fn` (a coroutine returning T) and gives its outcome as data or error:
/// `setState(co_await asyncGuard([&]() -> QCoro::Task<T> {...}))`.
template <typename F>
auto asyncGuard(F fn) -> QCoro::Task<AsyncValue<typename decltype(fn())::value_type>> {
  using T = typename decltype(fn())::value_type;
  try {
    co_return AsyncValue<T>::data(co_await fn());
  } catch (...) {
    co_return AsyncValue<T>::currentError();
  }
}

}  // namespace velmorin
