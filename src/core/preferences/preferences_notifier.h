#pragma once

#include "core/preferences/preferences_entry.h"

#include <QObject>
#include <QPointer>

namespace velmorin {

/// What makes one preference: key, default, and the optional mapping and validator of its
/// PreferencesEntry. Bound to a loaded store it gives the entry.
///
///   const PreferenceDefinition<bool> quitOnClose{"quit_on_close", true};
///   PreferencesNotifier<bool> notifier(quitOnClose.entry(store));
template <typename T, typename P = T>
struct PreferenceDefinition {
  QString key;
  T defaultValue;
  typename PreferencesEntry<T, P>::MapFrom mapFrom = {};
  typename PreferencesEntry<T, P>::MapTo mapTo = {};
  typename PreferencesEntry<T, P>::Validator validator = {};

  PreferencesEntry<T, P> entry(std::shared_ptr<PreferenceStore> store) const {
    return PreferencesEntry<T, P>(std::move(store), key, defaultValue, mapFrom, mapTo, validator);
  }
};

/// The signal half of PreferencesNotifier (templates cannot declare signals).
class PreferencesNotifierBase : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 Q_SIGNALS:
  /// The state changed to a different value.
  void stateChanged();
};

/// An observable value bound to one PreferencesEntry. The state starts as the entry's read
/// value and changes only through update, updateRaw and reset; a write to the same key by other
/// code is not seen until a new notifier is made.
///
///   PreferencesNotifier<bool> n(Preferences::quitOnClose().entry(store));
///   QObject::connect(&n, &PreferencesNotifierBase::stateChanged, [&] { use(n.state()); });
///   co_await n.update(false);
template <typename T, typename P = T>
class PreferencesNotifier : public PreferencesNotifierBase {
 public:
  explicit PreferencesNotifier(PreferencesEntry<T, P> entry, QObject* parent = nullptr)
      : PreferencesNotifierBase(parent), entry_(std::move(entry)), state_(entry_.read()) {}

  const T& state() const { return state_; }
  const PreferencesEntry<T, P>& entry() const { return entry_; }

  /// Writes `value`, then publishes it; a rejected or failed write leaves the state as it was.
  /// Answers whether the value was stored.
  QCoro::Task<bool> update(T value) {
    QPointer<PreferencesNotifierBase> alive(this);
    const bool stored = co_await entry_.write(value);
    if (stored && alive) setState(std::move(value));
    co_return stored;
  }

  /// The same for a value in stored form; fails when it cannot be mapped.
  QCoro::Task<> updateRaw(P raw) {
    QPointer<PreferencesNotifierBase> alive(this);
    std::optional<T> stored = co_await entry_.writeRaw(std::move(raw));
    if (stored && alive) setState(std::move(*stored));
  }

  /// Removes the stored value; the state falls back to the default.
  QCoro::Task<> reset() {
    QPointer<PreferencesNotifierBase> alive(this);
    co_await entry_.remove();
    if (alive) setState(entry_.read());
  }

 private:
  void setState(T value) {
    if (value == state_) return;
    state_ = std::move(value);
    Q_EMIT stateChanged();
  }

  PreferencesEntry<T, P> entry_;
  T state_;
};

}  // namespace velmorin
