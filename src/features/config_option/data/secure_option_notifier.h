#pragma once

#include "core/logger/layer_loggers.h"
#include "core/preferences/preferences_notifier.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace velmorin {

class SecureStorage;

/// An engine option whose text is a secret (a WARP account value): kept in the secure store
/// under its option key, never in the preference file, and never written to the log. Behaves
/// like a PreferencesNotifier<QString> with the empty default and no validator.
///
/// A value that an earlier version left in the preference file is moved to the secure store
/// when the notifier is made; the preference copy is removed only once the secure store holds
/// the value, so a failed move keeps it (and uses it) until a later attempt succeeds.
class SecureOptionNotifier : public PreferencesNotifierBase, public InfraLogger {
  Q_OBJECT
 public:
  SecureOptionNotifier(QString key, std::shared_ptr<PreferenceStore> preferences,
                       std::shared_ptr<SecureStorage> secure, QObject* parent = nullptr);

  const QString& key() const { return key_; }
  const QString& state() const { return state_; }

  /// Stores `value` in the secure store, then publishes it; false (state unchanged) when the
  /// secure store refused it.
  QCoro::Task<bool> update(QString value);
  /// The same: the stored form is the value itself.
  QCoro::Task<> updateRaw(QString value);
  /// Removes the value from the secure store (and any preference copy); the state becomes empty.
  QCoro::Task<> reset();

 private:
  // The stored value, moving a preference copy into the secure store first.
  QString read();
  bool writeSecure(const QString& value);
  void warn(const QString& prefix);
  // Removes the preference copy; a failure leaves it for the next read.
  void removePreferenceCopy();
  void setState(QString value);

  QString key_;
  std::shared_ptr<PreferenceStore> preferences_;
  std::shared_ptr<SecureStorage> secure_;
  QString state_;
};

}  // namespace velmorin
