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
};

inline const auto currentUserProvider = AsyncNotifierProvider<CurrentUser>(
    "currentUserProvider", [] { return std::make_shared<CurrentUser>(); });

}  // namespace velmorin
