#pragma once

// Notifiers fed by a stream: build() may await other providers first and then hands over the
// stream whose values and error events become the state, one after the other.
//
//   class StatsNotifier : public StreamNotifier<StatsEntity> {
//    public:
//     QCoro::Task<Stream<StatsEntity>> build() override {
//       const bool running = co_await ref().watchFuture(serviceRunningProvider);
//       ...
//       co_return repository->watchStats().map(...);
//     }
//   };
//   inline const auto statsNotifierProvider =
//       StreamNotifierProvider<StatsNotifier>::autoDispose("statsNotifierProvider");
//
// The state is loading until the stream's first event (carrying the previous value while a
// rebuild runs), then data or error with every event; an error event does not end it. A rebuild
// (a watched provider changed, invalidation) or the disposal cancels the stream's subscription.

#include "core/state/async_provider.h"

namespace velmorin {

/// Base of notifiers whose state follows a stream; the state is AsyncValue<T>. What build()
/// throws becomes the error state.
template <typename T>
class StreamNotifier : public AsyncNotifierBase<T, Stream<T>> {};

namespace state_detail {

template <typename N>
class StreamNotifierElement final : public StartedNotifierElement<N, StreamNotifierElement<N>> {
  using T = typename N::Value;
  using Base = StartedNotifierElement<N, StreamNotifierElement<N>>;

 public:
  using Base::Base;

  void start(quint64 generation, std::shared_ptr<N> notifier) {
    subscription_.cancel();
    current_ = generation;
    auto task = notifier->build();
    auto follower =
        follow(this->weak_from_this(), generation, std::move(task), std::move(notifier));
    (void)follower;  // runs on by itself
  }

 protected:
  void disposed() override {
    subscription_.cancel();
    Base::disposed();
  }

 private:
  static QCoro::Task<> follow(std::weak_ptr<ElementBase> weak, quint64 generation,
                              QCoro::Task<Stream<T>> task, std::shared_ptr<void> keep) {
    std::optional<Stream<T>> stream;
    std::optional<AsyncValue<T>> failed;
    try {
      stream = co_await task;
    } catch (...) {
      failed = AsyncValue<T>::currentError();
    }
    (void)keep;
    auto element = weak.lock();
    if (!element) co_return;
    auto& self = static_cast<StreamNotifierElement&>(*element);
    if (self.current_ != generation || self.isDisposed()) co_return;
    if (failed) {
      self.finish(generation, std::move(*failed));
      co_return;
    }
    self.subscription_ = stream->listen(
        [weak, generation](const T& value) {
          if (auto e = weak.lock())
            static_cast<StreamNotifierElement&>(*e).finish(generation, AsyncValue<T>::data(value));
        },
        [weak, generation](const AnyError& error, const StackTrace& stackTrace) {
          if (auto e = weak.lock())
            static_cast<StreamNotifierElement&>(*e).finish(generation,
                                                           AsyncValue<T>::error(error, stackTrace));
        });
  }

  StreamSubscription subscription_;
  quint64 current_ = 0;
};

}  // namespace state_detail

/// Provider of a stream notifier N (derived from StreamNotifier<T>).
template <typename N>
class StreamNotifierProvider
    : public BasicNotifierProvider<StreamNotifierProvider<N>, AsyncValue<typename N::Value>,
                                   state_detail::StreamNotifierElement<N>, N> {
 public:
  using Value = typename N::Value;
  using Future = QCoro::Task<Value>;
  using BasicNotifierProvider<StreamNotifierProvider<N>, AsyncValue<typename N::Value>,
                              state_detail::StreamNotifierElement<N>, N>::BasicNotifierProvider;
};

}  // namespace velmorin
