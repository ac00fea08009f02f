#pragma once

#include "core/preferences/preferences_entry.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/notifier.h"

#include <functional>
#include <memory>
#include <optional>

namespace velmorin {

/// The optional parts of a preference provider: mapping and validator of its entry, and a
/// default computed when the provider is built (nothing: the plain default applies).
template <typename T, typename P = T>
struct PreferenceOptions {
  typename PreferencesEntry<T, P>::MapFrom mapFrom = {};
  typename PreferencesEntry<T, P>::MapTo mapTo = {};
  typename PreferencesEntry<T, P>::Validator validator = {};
  std::function<std::optional<T>(Ref&)> defaultValueFunction = {};
};

/// An observable value bound to one PreferencesEntry, published as a provider.
///
/// Its state is the entry's read value when it is built; it changes only through update,
/// updateRaw and reset (a write to the same key by other code is seen once the provider is
/// rebuilt). Building it before the store has loaded fails.
///
///   inline const auto portProvider = PreferencesNotifier<int>::create(
///       "port", 2080, {.validator = [](const int& p) { return p > 0 && p < 65536; }});
///   int port = container.read(portProvider);
///   co_await container.notifier(portProvider).update(8080);
template <typename T, typename P = T>
class PreferencesNotifier : public Notifier<T>,
                            public std::enable_shared_from_this<PreferencesNotifier<T, P>> {
 public:
  using Provider = NotifierProvider<PreferencesNotifier>;

  PreferencesNotifier(QString key, T defaultValue, PreferenceOptions<T, P> options)
      : key_(std::move(key)),
        defaultValue_(std::move(defaultValue)),
        options_(std::move(options)) {}
  // The container can make notifiers without a factory; preference providers always have one.
  PreferencesNotifier() = default;

  /// A provider that stays once read; named after its key.
  static Provider create(QString key, T defaultValue, PreferenceOptions<T, P> options = {}) {
    return make(std::move(key), std::move(defaultValue), std::move(options), Lifetime::KeepAlive);
  }
  /// The same, released when nothing observes it.
  static Provider createAutoDispose(QString key, T defaultValue,
                                    PreferenceOptions<T, P> options = {}) {
    return make(std::move(key), std::move(defaultValue), std::move(options), Lifetime::AutoDispose);
  }

  T build() override {
    const auto store = this->ref().watch(sharedPreferencesProvider).requireValue();
    T fallback = defaultValue_;
    if (options_.defaultValueFunction) {
      if (auto computed = options_.defaultValueFunction(this->ref()))
        fallback = std::move(*computed);
    }
    entry_.emplace(store, key_, std::move(fallback), options_.mapFrom, options_.mapTo,
                   options_.validator);
    return entry_->read();
  }

  /// The entry of the current build.
  const PreferencesEntry<T, P>& entry() const {
    this->state();  // builds first; rethrows a failed build
    return *entry_;
  }

  /// Writes `value`, then publishes it; a refused or failed write leaves the state as it was.
  /// Answers whether the value was stored.
  QCoro::Task<bool> update(T value) {
    const auto entry = this->entry();
    return updateOf(this->shared_from_this(), entry, std::move(value));
  }

  /// The same for a value in stored form; fails when it cannot be mapped.
  QCoro::Task<> updateRaw(P raw) {
    const auto entry = this->entry();
    return updateRawOf(this->shared_from_this(), entry, std::move(raw));
  }

  /// Removes the stored value and rebuilds the provider: the state falls back to the default.
  QCoro::Task<> reset() {
    const auto entry = this->entry();
    return resetOf(this->shared_from_this(), entry);
  }

 private:
  static Provider make(QString key, T defaultValue, PreferenceOptions<T, P> options,
                       Lifetime lifetime) {
    return Provider(
        key,
        [key, defaultValue, options] {
          return std::make_shared<PreferencesNotifier>(key, defaultValue, options);
        },
        lifetime);
  }

  // Static coroutines: the notifier is kept alive through `self` while the write runs.
  static QCoro::Task<bool> updateOf(std::shared_ptr<PreferencesNotifier> self,
                                    PreferencesEntry<T, P> entry, T value) {
    const bool stored = co_await entry.write(value);
    if (stored) self->setState(std::move(value));
    co_return stored;
  }

  static QCoro::Task<> updateRawOf(std::shared_ptr<PreferencesNotifier> self,
                                   PreferencesEntry<T, P> entry, P raw) {
    std::optional<T> stored = co_await entry.writeRaw(std::move(raw));
    if (stored) self->setState(std::move(*stored));
  }

  static QCoro::Task<> resetOf(std::shared_ptr<PreferencesNotifier> self,
                               PreferencesEntry<T, P> entry) {
    co_await entry.remove();
    if (self->mounted()) self->ref().invalidateSelf();
  }

  QString key_;
  T defaultValue_{};
  PreferenceOptions<T, P> options_;
  std::optional<PreferencesEntry<T, P>> entry_;
};

}  // namespace velmorin
