#pragma once

#include "core/appwrite/appwrite_account.h"
#include "core/state/async_provider.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velmorin {

/// The signed-in backend user, or nothing when no user is signed in, and every account
/// operation. The first read restores the stored session. An operation's loading or error state
/// keeps the previous user as its value.
class CurrentUser : public AsyncNotifier<std::optional<AppwriteUser>>,
                    public std::enable_shared_from_this<CurrentUser> {
 public:
  QCoro::Task<std::optional<AppwriteUser>> build() override;

  /// Signs in; a failure is kept in the state and rethrown.
  QCoro::Task<> login(QString email, QString password);
  /// Creates the account, signs in and mails the verification link; a failure is kept in the
  /// state and rethrown.
  QCoro::Task<> registerUser(QString email, QString password, QString name);
  /// Disconnects the VPN, ends the session and forgets the endpoint; never throws, a failure is
  /// kept in the state.
  virtual QCoro::Task<> logout();
  /// Disconnects the VPN and deletes the account on the backend; never throws.
  virtual QCoro::Task<> deleteAccount();
  /// Never throws; a failure is kept in the state.
  virtual QCoro::Task<> updateName(QString name);
  /// A failure is kept in the state and rethrown.
  virtual QCoro::Task<> updatePassword(QString newPassword, QString oldPassword);
  /// A failure is rethrown; the state stays as it was.
  virtual QCoro::Task<> updateEmail(QString email, QString password);
  /// Mails the e-mail verification link; fails without sending while no client is connected.
  virtual QCoro::Task<> sendVerificationEmail();
  /// Mails the password-recovery link to `email`.
  QCoro::Task<> recoveryPassword(QString email);

 private:
  using State = AsyncValue<std::optional<AppwriteUser>>;
  void setLoading();
  void setFailed();
  /// After a sign-in or registration: remembers the endpoint, publishes the user, clears the
  /// notice, reloads the catalogue and binds the session to this device.
  void adoptSignedInUser(const AppwriteUser& user);
  void saveActiveEndpoint();
  void clearActiveEndpoint();
  /// The backend's client of the moment for the mail links; throws when none is held.
  AppwriteClient mailClient(bool lastProduced);
  QCoro::Task<QString> resolvePublicSiteHost();
  QCoro::Task<> disconnectVpn(QString failurePrefix);
  void startDeviceBinding();
};

inline const auto currentUserProvider = AsyncNotifierProvider<CurrentUser>(
    "currentUserProvider", [] { return std::make_shared<CurrentUser>(); });

/// The id of the user the current user's value holds (loading and failed operations keep the
/// previous one); empty when nobody is signed in. Changes only when the user does.
inline const auto currentUserIdProvider = Provider<QString>("currentUserIdProvider", [](Ref& ref) {
  const auto state = ref.watch(currentUserProvider);
  const auto* user = state.valueOrNull();
  return user && *user ? (*user)->id : QString();
});

/// The host part of the "domains"/"www_service" document's "host" value: without scheme, and
/// without anything from the first "/" on; empty when nothing is left.
QString publicSiteHostOf(const QString& value);

/// The page URL of an account mail: "https://" + host + path + "?origin=" + the endpoint.
QString accountMailUrl(const QString& host, const QString& path, const QString& origin);

}  // namespace velmorin
