#include "features/config_option/data/secure_option_notifier.h"

#include "core/async/fire_and_forget.h"
#include "core/preferences/shared_preferences.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"

namespace velmorin {

SecureOptionNotifier::Provider SecureOptionNotifier::create(QString key) {
  return Provider(key, [key] { return std::make_shared<SecureOptionNotifier>(key); });
}

// Log lines name the key and the secure store's error, never a value.
void SecureOptionNotifier::warn(const QString& prefix) {
  const AnyError error = AnyError::current();
  logger().warning(prefix.arg(key_) + error.toString(), error, StackTrace::current());
}

QString SecureOptionNotifier::build() {
  preferences_ = ref().watch(sharedPreferencesProvider).requireValue();
  secure_ = ref().watch(secureStorageProvider);

  logger().debug(QStringLiteral("getting secure preference [%1]").arg(key_));
  std::optional<QString> secured;
  try {
    secured = secure_->read(key_);
  } catch (...) {
    warn(QStringLiteral("error getting secure preference[%1]: "));
  }

  std::optional<QString> legacy;
  try {
    legacy = preferences_->getString(key_);
  } catch (...) {
    // Not a text: nothing worth moving.
    removePreferenceCopy();
  }
  if (!legacy) return secured.value_or(QString());

  if (secured) {
    // An earlier move reached the secure store but could not remove the copy.
    removePreferenceCopy();
    return *secured;
  }
  logger().info(QStringLiteral("moving preference [%1] to the secure store").arg(key_));
  if (writeSecure(*legacy)) removePreferenceCopy();
  return *legacy;
}

bool SecureOptionNotifier::writeSecure(const QString& value) {
  try {
    secure_->write(key_, value);
    return true;
  } catch (...) {
    warn(QStringLiteral("error updating secure preference[%1]: "));
    return false;
  }
}

void SecureOptionNotifier::removePreferenceCopy() {
  if (!preferences_->containsKey(key_)) return;
  fireAndForget(
      [](std::shared_ptr<PreferenceStore> store, QString key, Logger* log) -> QCoro::Task<> {
        const bool removed = co_await store->remove(key);
        if (!removed) {
          log->warning(QStringLiteral("could not remove preference [%1] after moving it to the "
                                      "secure store; trying again at the next read")
                           .arg(key));
        }
      }(preferences_, key_, &logger()));
}

QCoro::Task<bool> SecureOptionNotifier::update(QString value) {
  state();  // builds first; rethrows a failed build
  logger().debug(QStringLiteral("updating secure preference [%1]").arg(key_));
  if (!writeSecure(value)) co_return false;
  removePreferenceCopy();
  setState(std::move(value));
  co_return true;
}

QCoro::Task<> SecureOptionNotifier::updateRaw(QString value) { co_await update(std::move(value)); }

QCoro::Task<> SecureOptionNotifier::reset() {
  state();
  return resetOf(shared_from_this());
}

// Static: the notifier is kept alive through `self` while the preference copy is removed.
QCoro::Task<> SecureOptionNotifier::resetOf(std::shared_ptr<SecureOptionNotifier> self) {
  try {
    self->secure_->deleteKey(self->key_);
  } catch (...) {
    self->warn(QStringLiteral("error removing secure preference[%1]: "));
  }
  const std::shared_ptr<PreferenceStore> preferences = self->preferences_;
  if (preferences->containsKey(self->key_)) co_await preferences->remove(self->key_);
  if (self->mounted()) self->ref().invalidateSelf();
}

}  // namespace velmorin
