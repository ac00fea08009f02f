#include "core/widget/dialog_key.h"

#include "core/logger/logger.h"
#include "core/widget/view_context.h"

namespace velmorin {

QCoro::Task<std::optional<int>> DialogKey::open(ViewContext& context, DialogRequest::Kind kind,
                                                std::optional<QString> title, QString message) {
  return guard([&context, kind, title = std::move(title), message = std::move(message)]() mutable {
    return context.dialogs().open(kind, std::move(title), std::move(message));
  });
}

QCoro::Task<std::optional<int>> DialogKey::openCustom(ViewContext& context, QString view,
                                                      QString title, QString message,
                                                      std::any payload) {
  return guard([&context, view = std::move(view), title = std::move(title),
                message = std::move(message), payload = std::move(payload)]() mutable {
    return context.dialogs().openCustom(std::move(view), std::move(title), std::move(message),
                                        std::move(payload));
  });
}

QCoro::Task<std::optional<int>> DialogKey::guard(std::function<QCoro::Task<int>()> opening) {
  // The flag, not the key, is what the dialog's end resets: the key may be gone by then.
  const std::shared_ptr<bool> open = open_;
  if (*open) {
    Logger::named(loggerName_).warning(alreadyOpenWarning_);
    co_return std::nullopt;
  }
  *open = true;
  const int answer = co_await opening();
  *open = false;
  co_return answer;
}

}  // namespace velmorin
