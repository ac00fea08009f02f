#include "core/auth/current_user.h"

namespace velmorin {

QCoro::Task<std::optional<AppwriteUser>> CurrentUser::build() { co_return std::nullopt; }

QCoro::Task<> CurrentUser::logout() {
  setState(AsyncValue<std::optional<AppwriteUser>>::data(std::nullopt));
  co_return;
}

}  // namespace velmorin
