#pragma once

#include "core/async/completer.h"
#include "core/async/subscription.h"
#include "core/async/thread_check.h"
#include "core/model/failure.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace velmorin {

/// An error event of a stream: what was thrown and where. Error events do not end a stream.
struct StreamError {
  AnyError error;
  StackTrace stackTrace;
  friend bool operator==(const StreamError&, const StreamError&) = default;
};

/// Thrown by Stream::next() when the stream ends before it yields a value.
class StreamClosedError : public std::runtime_error {
 public:
  StreamClosedError() : std::runtime_error("The stream ended before it yielded a value") {}
};

template <typename T>
class StreamController;

namespace stream_detail {

struct Done {};

template <typename T>
struct Core {
  using Event = std::variant<T, StreamError, Done>;
  struct Listener {
    std::function<void(const T&)> onData;
    std::function<void(const AnyError&, const StackTrace&)> onError;
    std::function<void()> onDone;
    bool active = true;
  };

  std::vector<std::shared_ptr<Listener>> listeners;
  bool buffering = true;  // keep events until the first listener comes
  std::vector<Event> buffer;
  bool replayLatest = false;  // behaviour stream: a new listener gets the latest event
  std::optional<Event> latest;
  bool closed = false;
  std::function<void()> onListen;
  std::function<void()> onCancel;

  static void deliver(Listener& l, const Event& e) {
    if (!l.active) return;
    if (const T* v = std::get_if<T>(&e)) {
      if (l.onData) l.onData(*v);
    } else if (const StreamError* err = std::get_if<StreamError>(&e)) {
      if (l.onError) l.onError(err->error, err->stackTrace);
    } else {
      l.active = false;
      if (l.onDone) l.onDone();
    }
  }

  void dispatch(Event e) {
    VELMORIN_ASSERT_UI_THREAD();
    if (closed) return;
    const bool done = std::holds_alternative<Done>(e);
    if (done) closed = true;
    if (replayLatest && !done) latest = e;
    if (buffering) {
      buffer.push_back(std::move(e));
      return;
    }
    auto snapshot = listeners;  // callbacks may add or cancel listeners
    for (auto& l : snapshot) deliver(*l, e);
    if (done && !listeners.empty()) {
      listeners.clear();
      if (onCancel) onCancel();
    }
  }

  void remove(const std::shared_ptr<Listener>& l) {
    l->active = false;
    if (std::erase(listeners, l) > 0 && listeners.empty() && !closed && onCancel) onCancel();
  }
};

}  // namespace stream_detail

/// A broadcast stream of values and error events, ended by one done event. Get one from a
/// StreamController. Any number of listeners; a listener added later sees only later events,
/// except that events sent before the very first listener are buffered and handed to it, and a
/// behaviour stream hands each new listener its latest event (a value or an error).
/// Events are delivered synchronously, on the UI thread, in order.
template <typename T>
class Stream {
 public:
  using OnData = std::function<void(const T&)>;
  using OnError = std::function<void(const AnyError&, const StackTrace&)>;
  using OnDone = std::function<void()>;

  /// A stream that never yields; listening to it does nothing.
  Stream() : core_(std::make_shared<stream_detail::Core<T>>()) { core_->buffering = false; }

  /// Starts listening. Buffered or replayed events are delivered inside this call.
  /// The returned subscription cancels on destruction.
  [[nodiscard]] StreamSubscription listen(OnData onData, OnError onError = {},
                                          OnDone onDone = {}) const {
    VELMORIN_ASSERT_UI_THREAD();
    auto core = core_;
    auto l = std::make_shared<typename stream_detail::Core<T>::Listener>();
    l->onData = std::move(onData);
    l->onError = std::move(onError);
    l->onDone = std::move(onDone);
    const bool first = core->listeners.empty();
    if (!core->closed || core->buffering) core->listeners.push_back(l);
    auto buffered = std::exchange(core->buffer, {});
    core->buffering = false;
    for (auto& e : buffered) core->deliver(*l, e);
    if (core->replayLatest && core->latest) core->deliver(*l, *core->latest);
    if (core->closed) {
      stream_detail::Core<T>::deliver(*l, stream_detail::Done{});
      std::erase(core->listeners, l);
    } else if (first && l->active && core->onListen) {
      core->onListen();
    }
    return StreamSubscription([core, l] { core->remove(l); });
  }

  /// The next value. An error event is thrown; the end of the stream throws StreamClosedError.
  QCoro::Task<T> next() const { return nextOf(*this); }

  /// A stream of fn(value) for every value; errors and the end pass through. It listens to this
  /// stream only while it has listeners itself.
  template <typename Fn>
  auto map(Fn fn) const -> Stream<std::decay_t<std::invoke_result_t<Fn, const T&>>> {
    using U = std::decay_t<std::invoke_result_t<Fn, const T&>>;
    return transform<U>(
        [fn = std::move(fn)](StreamController<U>& out, const T& v) { out.add(fn(v)); },
        [](StreamController<U>& out, const AnyError& e, const StackTrace& st) {
          out.addError(e, st);
        });
  }

  /// The general form of map(): onData and onError receive the output controller and decide
  /// what to send. The output ends when this stream ends.
  template <typename U, typename OnD, typename OnE>
  Stream<U> transform(OnD onData, OnE onError) const;

 private:
  friend class StreamController<T>;
  explicit Stream(std::shared_ptr<stream_detail::Core<T>> core) : core_(std::move(core)) {}

  static QCoro::Task<T> nextOf(Stream self) {
    Completer<T> c;
    auto sub = self.listen(
        [c](const T& v) mutable { c.complete(v); },
        [c](const AnyError& e, const StackTrace&) mutable { c.completeError(e.pointer()); },
        [c]() mutable { c.completeError(StreamClosedError()); });
    co_return co_await c.future();
  }

  std::shared_ptr<stream_detail::Core<T>> core_;
};

/// The sending side of a Stream.
///
///   StreamController<int> ctrl;             // buffers until the first listener
///   ctrl.setOnListen([] { /* start producing */ });
///   ctrl.setOnCancel([] { /* last listener left: clean up */ });
///   return ctrl.stream();
///
///   auto status = StreamController<Status>::behavior(Status::stopped());  // replays the latest
template <typename T>
class StreamController {
 public:
  StreamController() : core_(std::make_shared<stream_detail::Core<T>>()) {}

  /// A behaviour stream: seeded with `seed`, it gives each new listener the latest event, an
  /// error included. It does not buffer.
  static StreamController behavior(T seed) {
    StreamController c;
    c.core_->buffering = false;
    c.core_->replayLatest = true;
    c.core_->latest.emplace(std::in_place_index<0>, std::move(seed));
    return c;
  }
  /// A broadcast stream that drops events while nobody listens, also before the first listener.
  static StreamController unbuffered() {
    StreamController c;
    c.core_->buffering = false;
    return c;
  }

  Stream<T> stream() const { return Stream<T>(core_); }

  void add(T value) {
    core_->dispatch(typename Core::Event(std::in_place_index<0>, std::move(value)));
  }
  void addError(AnyError error, StackTrace stackTrace = {}) {
    core_->dispatch(StreamError{std::move(error), std::move(stackTrace)});
  }
  /// Ends the stream: listeners get their done event, later listeners get it at once.
  void close() { core_->dispatch(stream_detail::Done{}); }

  /// Called when the number of listeners goes from zero to one.
  void setOnListen(std::function<void()> fn) { core_->onListen = std::move(fn); }
  /// Called when the last listener leaves (or the stream is closed while listened).
  void setOnCancel(std::function<void()> fn) { core_->onCancel = std::move(fn); }

  bool hasListener() const { return !core_->listeners.empty(); }
  bool isClosed() const { return core_->closed; }
  /// The latest value of a behaviour stream (nullptr when its latest event is an error).
  const T* latestValue() const { return core_->latest ? std::get_if<T>(&*core_->latest) : nullptr; }

 private:
  using Core = stream_detail::Core<T>;
  template <typename>
  friend class Stream;
  explicit StreamController(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::shared_ptr<Core> core_;
};

template <typename T>
template <typename U, typename OnD, typename OnE>
Stream<U> Stream<T>::transform(OnD onData, OnE onError) const {
  auto out = StreamController<U>::unbuffered();
  std::weak_ptr<stream_detail::Core<U>> weakOut = out.core_;
  auto upstream = std::make_shared<StreamSubscription>();
  out.setOnListen([source = *this, weakOut, upstream, onData = std::move(onData),
                   onError = std::move(onError)] {
    *upstream = source.listen(
        [weakOut, onData](const T& v) {
          if (auto c = weakOut.lock()) {
            StreamController<U> ctrl(c);
            onData(ctrl, v);
          }
        },
        [weakOut, onError](const AnyError& e, const StackTrace& st) {
          if (auto c = weakOut.lock()) {
            StreamController<U> ctrl(c);
            onError(ctrl, e, st);
          }
        },
        [weakOut] {
          if (auto c = weakOut.lock()) c->dispatch(stream_detail::Done{});
        });
  });
  out.setOnCancel([upstream] { upstream->cancel(); });
  return out.stream();
}

}  // namespace velmorin
