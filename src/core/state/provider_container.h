#pragma once

// The reactive state container: providers (named, lazily created, observable entries), the
// container that holds their current elements, and the Ref handle a provider's build receives.
// See docs/runtime.md ("The state container") for a walk-through; provider kinds live in
// provider.h, notifier.h and async_provider.h.

#include "core/async/clock.h"
#include "core/async/subscription.h"
#include "core/model/failure.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

class QObject;

namespace velmorin {

class ProviderContainer;
class Ref;
class KeepAliveLink;
using ProviderSubscription = Subscription;

/// Misuse of the container: a provider that must be overridden and is not, a provider that
/// depends on itself, a Ref used after its build ended.
class ProviderError : public std::logic_error {
 public:
  explicit ProviderError(const QString& message) : std::logic_error(message.toStdString()) {}
};

/// Whether a provider's element stays for the whole run or is released when nothing uses it.
enum class Lifetime { KeepAlive, AutoDispose };

namespace state_detail {

/// The type-erased key of a family member.
struct FamilyArg {
  virtual ~FamilyArg() = default;
  virtual size_t hash() const = 0;
  virtual bool equals(const FamilyArg& other) const = 0;  // same family, so same key type
};

template <typename K>
struct TypedFamilyArg final : FamilyArg {
  explicit TypedFamilyArg(K k) : key(std::move(k)) {}
  size_t hash() const override {
    if constexpr (requires { std::hash<K>{}(key); })
      return std::hash<K>{}(key);
    else
      return qHash(key);
  }
  bool equals(const FamilyArg& other) const override {
    return static_cast<const TypedFamilyArg&>(other).key == key;
  }
  K key;
};

/// Identity of a provider: its definition's token, plus the key for a family member.
struct ProviderId {
  const void* origin = nullptr;
  std::shared_ptr<const FamilyArg> arg;
  friend bool operator==(const ProviderId& a, const ProviderId& b) {
    return a.origin == b.origin && (a.arg == b.arg || (a.arg && b.arg && a.arg->equals(*b.arg)));
  }
};
struct ProviderIdHash {
  size_t operator()(const ProviderId& id) const noexcept {
    const size_t h = std::hash<const void*>{}(id.origin);
    return id.arg ? h ^ (id.arg->hash() + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)) : h;
  }
};

class ElementBase;

/// One listener of an element: a callback, or another element that watches it.
struct ListenerNode {
  ElementBase* source = nullptr;     // null once removed
  ElementBase* dependent = nullptr;  // set for a watch from another provider's build
  bool futureOnly = false;           // watchFuture: ignores the completion of a build
  std::function<void(const void* prev, const void* next)> onChange;
};

/// What belongs to one build of an element; the Ref handed to the build points here.
struct BuildScope {
  ElementBase* element = nullptr;  // null once the build is over (rebuilt or disposed)
  std::vector<std::function<void()>> onDispose, onCancel, onResume;
  std::vector<Subscription> listens;
  int keepAliveLinks = 0;
};

/// The live instance of a provider inside a container (type-erased part).
class ElementBase : public std::enable_shared_from_this<ElementBase> {
 public:
  ElementBase(ProviderContainer& container, ProviderId id, QString name, Lifetime lifetime);
  virtual ~ElementBase();
  ElementBase(const ElementBase&) = delete;
  ElementBase& operator=(const ElementBase&) = delete;

  const QString& name() const { return name_; }
  const ProviderId& id() const { return id_; }
  ProviderContainer& container() const { return container_; }
  bool isDisposed() const { return disposed_; }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }
  /// Auto-dispose, no listener, no keep-alive link.
  bool canBeDisposed() const;

  void mount();
  /// Rebuilds when marked dirty; throws ProviderError on a dependency cycle.
  void ensureFresh();
  /// Marks for rebuild: at once when listened, else on the next read.
  void invalidate();
  void dispose();

  std::shared_ptr<ListenerNode> addListener(std::function<void(const void*, const void*)> fn);
  void removeListener(const std::shared_ptr<ListenerNode>& node);
  /// Registers `source` as a dependency of the running build (ref.watch).
  void watch(ElementBase& source, bool futureOnly);

  /// The Ref of the current build.
  Ref currentRef() const;

 protected:
  /// Computes the state for one build; reports failures through the typed state, never throws.
  virtual void build(Ref ref) = 0;
  virtual bool hasState() const = 0;
  /// Typed clean-up when disposed (stream subscriptions, waiters).
  virtual void disposed() {}
  /// True while an asynchronous build publishes its own result (futureOnly watchers skip it).
  virtual bool isCompletingBuild() const { return false; }
  void notifyListeners(const void* prev, const void* next);

 private:
  void runBuild();
  void endScope(BuildScope& scope);
  void dependencyChanged();

  ProviderContainer& container_;
  ProviderId id_;
  QString name_;
  Lifetime lifetime_;
  bool dirty_ = false;
  bool building_ = false;
  bool disposed_ = false;
  bool cancelled_ = false;
  std::shared_ptr<BuildScope> scope_;
  std::vector<std::shared_ptr<ListenerNode>> listeners_;
  std::unordered_map<ElementBase*, std::shared_ptr<ListenerNode>> deps_, oldDeps_;
};

/// Element with a typed current state (or the error its build threw).
template <typename T>
class ValueElement : public ElementBase {
 public:
  using ElementBase::ElementBase;

  /// The fresh state; rethrows what the build threw.
  const T& value() {
    ensureFresh();
    if (error_) error_.rethrow();
    if (!state_) throw ProviderError(name() + QStringLiteral(" was read before it had a state"));
    return *state_;
  }
  /// The current state without rebuilding, or nullptr.
  const T* peek() const { return state_ ? &*state_ : nullptr; }

  /// Publishes a new state; listeners hear of it only when it differs (operator==).
  void setState(T next) {
    if constexpr (std::equality_comparable<T>) {
      if (state_ && !error_ && *state_ == next) return;
    }
    std::optional<T> prev = std::move(state_);
    state_.emplace(std::move(next));
    error_ = AnyError();
    notifyListeners(&prev, &*state_);
    stateSet();
  }
  void setError(AnyError error) { error_ = std::move(error); }

  template <typename F>
  ProviderSubscription subscribe(F callback, bool fireImmediately) {
    auto call = [callback](const std::optional<T>& prev, const T& next) mutable {
      if constexpr (std::is_invocable_v<F&, const std::optional<T>&, const T&>)
        callback(prev, next);
      else
        callback(next);
    };
    auto node = addListener([call](const void* prev, const void* next) mutable {
      call(*static_cast<const std::optional<T>*>(prev), *static_cast<const T*>(next));
    });
    if (fireImmediately && state_ && !error_) call(std::nullopt, *state_);
    return ProviderSubscription([node] {
      if (node->source) node->source->removeListener(node);
    });
  }

 protected:
  bool hasState() const override { return state_.has_value(); }
  virtual void stateSet() {}

 private:
  std::optional<T> state_;
  AnyError error_;
};

}  // namespace state_detail

/// Replaces a provider's definition in one container (tests, the entry routine's environment).
/// Made by a provider's overrideWith/overrideWithValue or a family's overrideWith.
class Override {
 public:
  using Factory = std::function<std::shared_ptr<state_detail::ElementBase>(
      ProviderContainer&, const state_detail::ProviderId&)>;
  Override(state_detail::ProviderId id, std::shared_ptr<const void> keep, Factory factory)
      : id_(std::move(id)), keep_(std::move(keep)), factory_(std::move(factory)) {}

 private:
  friend class ProviderContainer;
  state_detail::ProviderId id_;
  std::shared_ptr<const void> keep_;
  Factory factory_;
};

/// Keeps an auto-dispose provider alive while open, even without listeners. Closing it (or
/// destroying it) allows disposal again. Belongs to the build that made it.
class [[nodiscard]] KeepAliveLink {
 public:
  KeepAliveLink() = default;
  explicit KeepAliveLink(std::weak_ptr<state_detail::BuildScope> scope)
      : scope_(std::move(scope)) {}
  KeepAliveLink(KeepAliveLink&& o) noexcept : scope_(std::exchange(o.scope_, {})) {}
  KeepAliveLink& operator=(KeepAliveLink&& o) noexcept {
    if (this != &o) {
      close();
      scope_ = std::exchange(o.scope_, {});
    }
    return *this;
  }
  ~KeepAliveLink() { close(); }
  void close();

 private:
  std::weak_ptr<state_detail::BuildScope> scope_;
};

/// The handle a provider's build (or a notifier, through ref()) uses to reach other providers and
/// its own life cycle. Cheap to copy. It belongs to one build: once the provider is rebuilt or
/// disposed its methods throw ProviderError (check mounted() after an await).
/// Coroutine builders take it by value: `[](Ref ref) -> QCoro::Task<T> {...}`.
class Ref {
 public:
  Ref() = default;
  explicit Ref(std::shared_ptr<state_detail::BuildScope> scope) : scope_(std::move(scope)) {}

  /// Reads `p` and rebuilds this provider when `p`'s state changes.
  template <typename P>
  typename P::State watch(const P& p);
  /// Reads `p` once (no dependency).
  template <typename P>
  typename P::State read(const P& p);
  /// The notifier object of a notifier provider (no dependency).
  template <typename P>
  auto& notifier(const P& p);
  /// Calls back on each change of `p` for as long as this build lasts.
  template <typename P, typename F>
  void listen(const P& p, F callback, bool fireImmediately = false);
  /// Awaits the value of the async provider `p` and rebuilds this provider when `p` is rebuilt or
  /// set anew (not when the awaited build completes). Defined in async_provider.h.
  template <typename P>
  typename P::Future watchFuture(const P& p);
  template <typename P>
  void invalidate(const P& p);
  void invalidateSelf();

  /// Runs when this build ends: before a rebuild, or when the provider is disposed.
  void onDispose(std::function<void()> fn);
  /// Runs when the last listener leaves.
  void onCancel(std::function<void()> fn);
  /// Runs when a listener comes after onCancel ran.
  void onResume(std::function<void()> fn);
  /// Keeps this auto-dispose provider alive until the link is closed.
  KeepAliveLink keepAlive();
  /// Keeps this provider alive for `delay` after its last listener leaves (on the clock of
  /// clockProvider); a listener that comes back in time keeps the state.
  void disposeDelay(Millis delay);

  /// False once this build is over.
  bool mounted() const { return scope_ && scope_->element; }
  ProviderContainer& container() const;

 private:
  state_detail::ElementBase& element() const;
  std::shared_ptr<state_detail::BuildScope> scope_;
};

/// One container per run (and one per help-desk client). Holds the elements of the providers in
/// use; everything runs on the UI thread. Auto-dispose providers are released (after the current
/// event-loop turn) when their last listener leaves; a provider only read is created and then
/// released the same way.
///
///   ProviderContainer container({environmentProvider.overrideWithValue(Environment::prod)});
///   int n = container.read(counterProvider);
///   auto sub = container.listen(counterProvider, [](auto prev, int next) {...});
///   container.notifier(counterProvider).increment();
class ProviderContainer {
 public:
  explicit ProviderContainer(std::vector<Override> overrides = {});
  ~ProviderContainer();
  ProviderContainer(const ProviderContainer&) = delete;
  ProviderContainer& operator=(const ProviderContainer&) = delete;

  /// The current state of `p` (created on first use); rethrows what its build threw.
  template <typename P>
  typename P::State read(const P& p) {
    return element(p).value();
  }
  /// Calls `callback(prev, next)` (or `callback(next)`) on each change of `p`, prev being a
  /// std::optional empty on the immediate call. The subscription keeps `p` alive.
  template <typename P, typename F>
  [[nodiscard]] ProviderSubscription listen(const P& p, F callback, bool fireImmediately = false) {
    return element(p).subscribe(std::move(callback), fireImmediately);
  }
  /// The notifier object of a notifier provider.
  template <typename P>
  auto& notifier(const P& p) {
    return element(p).notifier();
  }
  /// Awaits the value of an async provider (its current one, or the one its running build
  /// yields); an error is thrown. Keeps the provider alive while waiting. In async_provider.h.
  template <typename P>
  typename P::Future future(const P& p);
  /// Rebuilds `p` at once when listened, else on its next read. Does nothing when not created.
  template <typename P>
  void invalidate(const P& p) {
    if (auto* e = find(p.id())) e->invalidate();
  }
  /// Whether `p` currently has an element in this container.
  template <typename P>
  bool exists(const P& p) const {
    return find(p.id()) != nullptr;
  }

  /// The fresh element of `p`, created when missing (for provider kinds).
  template <typename P>
  typename P::Element& element(const P& p) {
    return static_cast<typename P::Element&>(
        obtain(p.id(), [&p, this] { return p.makeElement(*this, p.id()); }));
  }

  /// Disposes `element` after the current event-loop turn if it can be disposed then.
  void scheduleDisposeCheck(state_detail::ElementBase& element);
  /// Disposes at once every element that can be disposed now.
  void flushDisposals();
  bool isTearingDown() const { return tearingDown_; }

 private:
  state_detail::ElementBase& obtain(
      const state_detail::ProviderId& id,
      const std::function<std::shared_ptr<state_detail::ElementBase>()>& make);
  state_detail::ElementBase* find(const state_detail::ProviderId& id) const;

  std::unordered_map<state_detail::ProviderId, std::shared_ptr<state_detail::ElementBase>,
                     state_detail::ProviderIdHash>
      elements_;
  std::unordered_map<state_detail::ProviderId, Override, state_detail::ProviderIdHash> overrides_;
  std::vector<state_detail::ElementBase*> mountOrder_;
  std::vector<std::weak_ptr<state_detail::ElementBase>> pendingDisposal_;
  std::unique_ptr<QObject> loopContext_;
  bool flushPosted_ = false;
  bool tearingDown_ = false;
};

// ---- Ref templates ----

template <typename P>
typename P::State Ref::watch(const P& p) {
  auto& self = element();
  auto& source = container().element(p);
  self.watch(source, false);
  return source.value();
}

template <typename P>
typename P::State Ref::read(const P& p) {
  element();
  return container().read(p);
}

template <typename P>
auto& Ref::notifier(const P& p) {
  element();
  return container().notifier(p);
}

template <typename P, typename F>
void Ref::listen(const P& p, F callback, bool fireImmediately) {
  element();
  auto sub = container().listen(p, std::move(callback), fireImmediately);
  scope_->listens.push_back(std::move(sub));
}

template <typename P>
void Ref::invalidate(const P& p) {
  element();
  container().invalidate(p);
}

}  // namespace velmorin
