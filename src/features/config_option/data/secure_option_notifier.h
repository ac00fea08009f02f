#pragma once

#include "core/logger/layer_loggers.h"
#include "core/preferences/preference_store.h"
#include "core/state/notifier.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace velmorin {

class SecureStorage;

/// An engine option whose text is a secret (a WARP account value): kept in the secure store
/// under its option key, never in the preference file, and never written to the log. Behaves
/// like a PreferencesNotifier<QString> provider with the empty default and no validator.
///
/// A value that an earlier version left in the preference file is moved to the secure store
/// when the provider is built; the preference copy is removed only once the secure store holds
/// the value, so a failed move keeps it (and uses it) until a later build succeeds.
///
///   inline const auto tokenProvider = SecureOptionNotifier::create("warp-access-token");
///   co_await container.notifier(tokenProvider).update(token);
class SecureOptionNotifier : public Notifier<QString>,
                             public std::enable_shared_from_this<SecureOptionNotifier>,
                             public InfraLogger {
 public:
  using Provider = NotifierProvider<SecureOptionNotifier>;

  explicit SecureOptionNotifier(QString key) : key_(std::move(key)) {}
  SecureOptionNotifier() = default;

  /// A provider that stays once read; named after its key. Needs the loaded preference store
  /// (sharedPreferencesProvider) and the secure store (secureStorageProvider).
  static Provider create(QString key);

  QString build() override;

  const QString& key() const { return key_; }

  /// Stores `value` in the secure store, then publishes it; false (state unchanged) when the
  /// secure store refused it.
  QCoro::Task<bool> update(QString value);
  /// The same: the stored form is the value itself.
  QCoro::Task<> updateRaw(QString value);
  /// Removes the value from the secure store (and any preference copy) and rebuilds: the state
  /// becomes empty.
  QCoro::Task<> reset();

 private:
  bool writeSecure(const QString& value);
  void warn(const QString& prefix);
  // Removes the preference copy in the background; a failure leaves it for the next build.
  void removePreferenceCopy();
  static QCoro::Task<> resetOf(std::shared_ptr<SecureOptionNotifier> self);

  QString key_;
  std::shared_ptr<PreferenceStore> preferences_;
  std::shared_ptr<SecureStorage> secure_;
};

}  // namespace velmorin
