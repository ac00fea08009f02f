#include "core/widget/dialog_key.h"

#include "core/logger/logger.h"
#include "core/widget/view_context.h"

namespace velmorin {

QCoro::Task<std::optional<int>> DialogKey::open(ViewContext& context, DialogRequest::Kind kind,
                                                std::optional<QString> title, QString message) {
  // The flag, not the key, is what the dialog's end resets: the key may be gone by then.
  const std::shared_ptr<bool> open = open_;
  if (*open) {
    Logger::named(loggerName_).warning(alreadyOpenWarning_);
    co_return std::nullopt;
  }
  *open = true;
  const int answer = co_await context.dialogs().open(kind, std::move(title), std::move(message));
  *open = false;
  co_return answer;
}

}  // namespace velmorin
