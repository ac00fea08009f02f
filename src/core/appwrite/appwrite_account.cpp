#include "core/appwrite/appwrite_account.h"

namespace velmorin {

QCoro::Task<AppwriteUser> UnconfiguredAppwriteAccount::get() {
  throw AppwriteException(0, QStringLiteral("the backend client is not configured"));
  co_return AppwriteUser{};
}

}  // namespace velmorin
