#include "core/auth/current_user.h"

namespace velmorin {

QCoro::Task<std::optional<AppwriteUser>> CurrentUser::build() { co_return std::nullopt; }

QCoro::Task<> CurrentUser::logout() {
  setState(AsyncValue<std::optional<AppwriteUser>>::data(std::nullopt));
  co_return;
}

// Nobody is ever signed in here, so every account change fails as the backend would answer it.
namespace {
AppwriteException notSignedIn() {
  return AppwriteException(QStringLiteral("User (role: guests) missing scope (account)"),
                           QStringLiteral("general_unauthorized_scope"), 401);
}
}  // namespace

QCoro::Task<> CurrentUser::updateName(QString) {
  setState(AsyncValue<std::optional<AppwriteUser>>::error(AnyError::of(notSignedIn())).copyWithPrevious(state()));
  co_return;
}

QCoro::Task<> CurrentUser::updatePassword(QString, QString) {
  setState(AsyncValue<std::optional<AppwriteUser>>::error(AnyError::of(notSignedIn())).copyWithPrevious(state()));
  throw notSignedIn();
}

QCoro::Task<> CurrentUser::updateEmail(QString, QString) { throw notSignedIn(); }

QCoro::Task<> CurrentUser::sendVerificationEmail() { throw notSignedIn(); }

}  // namespace velmorin
