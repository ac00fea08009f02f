#pragma once

#include "core/appwrite/appwrite_account.h"
#include "core/state/async_provider.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velmorin {

/// The signed-in backend user, or nothing when no user is signed in. Loading while the user is
/// restored, reloaded or signed out.
///
/// Until the account subsystem restores stored sessions, no user is ever signed in; tests
/// override the provider with a fake.
class CurrentUser : public AsyncNotifier<std::optional<AppwriteUser>> {
 public:
  QCoro::Task<std::optional<AppwriteUser>> build() override;
  /// Signs the user out: the value goes to loading and ends with no user.
  virtual QCoro::Task<> logout();
  /// Changes the display name; never throws: a failure becomes the state's error (user kept).
  virtual QCoro::Task<> updateName(QString name);
  /// Changes the password; a failure becomes the state's error (user kept) and is thrown.
  virtual QCoro::Task<> updatePassword(QString newPassword, QString oldPassword);
  /// Changes the e-mail address and publishes the changed user; a failure is thrown, the state
  /// stays.
  virtual QCoro::Task<> updateEmail(QString email, QString password);
  /// Asks the backend to mail the verification link; a failure is thrown.
  virtual QCoro::Task<> sendVerificationEmail();
};

inline const auto currentUserProvider = AsyncNotifierProvider<CurrentUser>(
    "currentUserProvider", [] { return std::make_shared<CurrentUser>(); });

}  // namespace velmorin
